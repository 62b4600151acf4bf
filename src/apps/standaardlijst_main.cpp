// SPDX-License-Identifier: GPL-3.0-or-later
// Puts the default list of best players in ./toplijst.dat when there is none yet,
// so that a first game can be finished. Leaves an existing list alone.
#include <iostream>

#include "game/score_file.hpp"
#include "platform/command_line.hpp"
#include "platform/pc.hpp"
#include "platform/record_file.hpp"

namespace {

constexpr pc::program_texts program{"standaardlijst", R"(Gebruik: standaardlijst [OPTIE]
Zet de standaardlijst van beste spelers van parabolaris in toplijst.dat in de
huidige map, als daar nog geen lijst is. Een bestaande lijst blijft zoals hij
is; standaardlijst vraagt niets (schoonmaker zet een lijst terug).

      --help      deze hulp tonen en stoppen
      --version   de versie tonen en stoppen
)"};

}  // namespace

int main(int argc, char** argv) {
    if (const auto answered = pc::handle_command_line(program, argc, argv)) return *answered;
    pc::discard_rewrites_on_fatal_signals();
    try {
        create_default_score_file();
    } catch (const pc::program_exit& stop) {
        if (!stop.report.empty()) std::cerr << stop.report << '\n';
        return stop.code;
    }
    return 0;
}
