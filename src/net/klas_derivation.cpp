// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/klas_derivation.hpp"

#include <nlohmann/json.hpp>

#include "net/record_json.hpp"
#include "platform/cp437.hpp"
#include "shell/kit.hpp"
#include "shell/state.hpp"

namespace {

constexpr pc::rect box_window{13, 5, 68, 18};

void show_box(bool sent, const std::vector<std::string>& lines) {
    fill_background();
    open_framed_window(box_window, sent ? colour::blue : colour::red, sent ? colour::yellow : colour::black);
    int row = 4;
    for (const std::string& line : lines) write_at(5, row++, pc::to_cp437(line).substr(0, 48));
    write_at(5, 11, "Druk op een toets.");
    hide_cursor();
    wait_any_key();
}

}  // namespace

void klas_derivation::faultless() {
    fill_background();
    ask_name(derivation_name);
    const game_record record = recorder_.stop();
    if (!typable_name(derivation_name)) {
        show_box(false, {"Zonder naam gaat de afleiding niet", "naar de leraar."});
        return;
    }
    const nlohmann::json body = {{"naam", name_to_json(derivation_name)},
                                 {"opname", nlohmann::json::parse(record_to_json(record))}};
    const server_answer a = client_.hand_in_derivation(body.dump());
    if (a.ok() || a.status == 409) {
        show_box(true, {"Je afleiding is naar de leraar gestuurd", "(klas " + address_.code + ")."});
        return;
    }
    // Up to 48 characters a line: the reason is cut into lines of the box.
    std::vector<std::string> lines{"De afleiding kon niet naar de leraar:"};
    std::string rest = a.reason;
    while (!rest.empty() && lines.size() < 5) {
        std::size_t cut = rest.size() <= 46 ? rest.size() : rest.rfind(' ', 46);
        if (cut == std::string::npos || cut == 0) cut = std::min<std::size_t>(rest.size(), 46);
        lines.push_back(rest.substr(0, cut));
        rest = rest.substr(std::min(rest.size(), cut + 1));
    }
    show_box(false, lines);
}
