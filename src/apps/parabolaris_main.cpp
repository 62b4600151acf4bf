// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/command_line.hpp"
#include "platform/terminal/terminal_app.hpp"
#include "menu/main_loop.hpp"

namespace {

constexpr pc::program_texts program{"parabolaris", R"(Gebruik: parabolaris [OPTIE]
Leer tweedegraadsvergelijkingen oplossen met de abc-formule: uitleg, theorie,
drie oefeningen en een spel op tijd, in een terminal van minstens 80 x 25 tekens.

      --help      deze hulp tonen en stoppen
      --version   de versie tonen en stoppen

Zonder opties start het programma. De lijst van beste spelers is toplijst.dat
in de huidige map; schoonmaker maakt een nieuwe. Meer in: man parabolaris
)"};

}  // namespace

int main(int argc, char** argv) {
    if (const auto answered = pc::handle_command_line(program, argc, argv)) return *answered;
    return run_on_terminal(run_main_loop);
}
