// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "game/game_record.hpp"
#include "game/list_store.hpp"
#include "net/hand_in_queue.hpp"
#include "net/http_call.hpp"
#include "net/klas_address.hpp"
#include "net/klas_derivation.hpp"
#include "net/klas_practice.hpp"
#include "net/klas_store.hpp"
#include "platform/command_line.hpp"
#include "platform/pc.hpp"
#include "platform/terminal/cups_printer.hpp"
#include "platform/terminal/terminal_app.hpp"
#include "menu/main_loop.hpp"

namespace {

constexpr pc::program_texts program{"parabolaris", R"(Gebruik: parabolaris [OPTIE]
Leer tweedegraadsvergelijkingen oplossen met de abc-formule: uitleg, theorie,
drie oefeningen en een spel op tijd, in een terminal van minstens 80 x 25 tekens.

      --klas URL  spelen voor de lijst van een klas op een klasserver, zoals
                  --klas http://server:8150/ABCD2345 (ook: PARABOLARIS_KLAS)
      --help      deze hulp tonen en stoppen
      --version   de versie tonen en stoppen

Zonder opties start het programma. De lijst van beste spelers is toplijst.dat
in de huidige map; schoonmaker maakt een nieuwe. Met een klas gaat elk spel
naar de klasserver en staat daar de lijst; een spel dat de server niet bereikt,
wacht in ~/.local/state/parabolaris/ tot de volgende start. Meer in: man parabolaris
)", "klas"};

// The class mode: every game recorded from its start and handed in at its end, every practice
// run from its start to its menu.
void play_for_class(const klas_address& address, std::optional<hand_in_queue> queue,
                    const std::vector<std::vector<std::string>>& waiting) {
    recording_machine recorder(pc::hardware());
    pc::machine* const terminal = pc::swap_hardware(&recorder);
    class_pupil pupil;
    klas_practice practice(address, queue, recorder, pupil);
    install_practice_listener(&practice);
    klas_store store(address, std::move(queue), recorder, pupil);
    install_list_store(&store);
    class_derivation derivation(recorder, address.code, klas_derivation_sender(address));
    install_derivation_hand_in(&derivation);
    struct put_back {
        pc::machine* terminal;
        ~put_back() {
            install_practice_listener(nullptr);
            install_derivation_hand_in(nullptr);
            install_list_store(nullptr);
            pc::swap_hardware(terminal);
        }
    } restore{terminal};
    // Queued games handed in at the start that wait for the teacher, said as at a hand-in.
    show_waiting_boxes(waiting);
    run_main_loop();
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::string> klas;
    if (const auto answered = pc::handle_command_line(program, argc, argv, &klas)) return *answered;
    // A print setting the program cannot follow is refused before a pupil is at work.
    term::print_format format;
    std::string message;
    if (!term::print_format_setting(format, message)) {
        std::fprintf(stderr, "parabolaris: %s\n", message.c_str());
        return 2;
    }
    if (!klas) {
        const char* from_environment = std::getenv("PARABOLARIS_KLAS");
        if (from_environment && *from_environment) klas = from_environment;
    }
    if (!klas) return run_on_terminal(run_main_loop);

    std::string reason;
    const auto address = parse_klas_address(*klas, reason);
    if (!address) {
        std::fprintf(stderr, "parabolaris: %s\n", reason.c_str());
        return 2;
    }
    // Without its HTTP module the class mode cannot reach any server: say so rather than blame the server.
    if (std::string why; !http_module_loaded(why)) {
        std::fprintf(stderr, "parabolaris: de klasmodus kan niet starten: %s\n", why.c_str());
        return 1;
    }
    std::optional<hand_in_queue> queue;
    if (const auto folder = hand_in_queue::default_folder()) queue.emplace(*folder);
    // Games a server did not take last time go first, before the screen is taken.
    std::vector<std::vector<std::string>> waiting;
    if (queue) hand_in_queued(*queue, &waiting);
    return run_on_terminal([&] { play_for_class(*address, queue, waiting); });
}
