// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/command_line.hpp"
#include "platform/terminal/terminal_app.hpp"
#include "reset/schoonmaker.hpp"

namespace {

// Gives the shared option handler the first say over the arguments and starts the terminal program
// only when it leaves them unanswered; the exit code comes from whichever of the two ended the
// run.
constexpr pc::program_texts program{"schoonmaker", R"(Gebruik: schoonmaker [OPTIE]
Zet de lijst van beste spelers van parabolaris (toplijst.dat in de huidige map)
terug op de tien standaardnamen, nadat je dat met J hebt bevestigd. Is er nog
geen lijst, dan maakt schoonmaker hem aan.

      --help      deze hulp tonen en stoppen
      --version   de versie tonen en stoppen

Zonder opties start het programma in de terminal. Meer in: man schoonmaker
)"};

}  // namespace

int main(int argc, char** argv) {
    // An answered option ends the run even with code 0, because the test is on the optional and
    // not on the number in it.
    if (const auto answered = pc::handle_command_line(program, argc, argv)) return *answered;
    return run_on_terminal(run_schoonmaker);
}
