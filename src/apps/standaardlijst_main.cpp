// Puts the default list of best players in ./toplijst.dat when there is none yet,
// so that a first game can be finished. Leaves an existing list alone.
#include <iostream>

#include "game/score_file.hpp"
#include "platform/pc.hpp"

int main() {
    try {
        create_default_score_file();
    } catch (const pc::program_exit& stop) {
        if (!stop.report.empty()) std::cerr << stop.report << '\n';
        return stop.code;
    }
    return 0;
}
