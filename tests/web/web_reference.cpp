// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the program on the scripted machine with the keys given as arguments and prints,
// as JSON, what the browser test compares with the page: the screen as it stood when the
// program took each key and at its first request after the last one (or when it ended),
// the tones with their lengths, and the printouts.
// The clock stands still at 2026-03-01 10:00:00.00, as the page's test clock does.
// With --asks=N0,N1,... the test for a key finds none N0 times before the first key is
// there, N1 times before the second, and so on: the pace at which the page's program met
// its keys, so animations that run until a key comes draw as often as they did there.
// Keys: one character each, or a name: Enter Escape Backspace Tab F1..F10 ArrowUp
// ArrowDown ArrowLeft ArrowRight PageUp PageDown Home End Insert Delete.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "game/score_file.hpp"
#include "platform/cp437.hpp"
#include "platform/pc.hpp"
#include "menu/main_loop.hpp"
#include "support/scripted_machine.hpp"

namespace {

struct snapshot {
    int consumed;
    std::string cells;  // the video memory as it was presented
    int cursor_col, cursor_row;
    bool cursor_visible;
};

class reference_machine : public test::scripted_machine {
public:
    pc::key_event wait_key() override {
        // The screen as it stood when the program took each key; after the last, at its
        // next request for one.
        if (keys_left() > 0) take_snapshot();
        else last_request();
        const pc::key_event key = scripted_machine::wait_key();
        ++consumed_;
        return key;
    }
    bool key_ready() override {
        if (keys_left() == 0) last_request();
        const auto k = static_cast<std::size_t>(consumed_);
        if (k < asks.size() && asks[k] > 0) {
            --asks[k];
            return false;
        }
        return scripted_machine::key_ready();
    }
    void speaker(unsigned tone_hz) override {
        tones_.push_back({now_ms(), tone_hz, consumed_});
        scripted_machine::speaker(tone_hz);
    }
    pc::clock_reading now() override { return {2026, 3, 1, 10, 0, 0, 0}; }

    struct tone_event {
        std::uint64_t at_ms;
        unsigned hz;
        int consumed;
    };
    std::vector<snapshot> snapshots;
    std::vector<tone_event> tones_;
    std::vector<int> asks;

private:
    void take_snapshot() {
        const pc::screen_view& view = last_view();
        snapshots.push_back({consumed_, std::string(reinterpret_cast<const char*>(view.cells), pc::video_bytes),
                             view.cursor_col, view.cursor_row, view.cursor_visible});
    }
    void last_request() {
        if (snapshots.empty() || snapshots.back().consumed != consumed_) take_snapshot();
    }
    int consumed_ = 0;
};

std::string json_string(const std::string& utf8) {
    std::string out = "\"";
    for (unsigned char c : utf8) {
        if (c == '"' || c == '\\') out += '\\', out += static_cast<char>(c);
        else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else out += static_cast<char>(c);
    }
    return out + "\"";
}

void add_key(reference_machine& m, const std::string& name) {
    static const std::map<std::string, int> keys = {
        {"Enter", 13}, {"Escape", 27}, {"Backspace", 8}, {"Tab", 9},
        {"F1", 256 + 59}, {"F2", 256 + 60}, {"F3", 256 + 61}, {"F4", 256 + 62}, {"F5", 256 + 63},
        {"F6", 256 + 64}, {"F7", 256 + 65}, {"F8", 256 + 66}, {"F9", 256 + 67}, {"F10", 256 + 68},
        {"Home", 256 + 71}, {"ArrowUp", 256 + 72}, {"PageUp", 256 + 73}, {"ArrowLeft", 256 + 75},
        {"ArrowRight", 256 + 77}, {"End", 256 + 79}, {"ArrowDown", 256 + 80}, {"PageDown", 256 + 81},
        {"Insert", 256 + 82}, {"Delete", 256 + 83},
    };
    if (const auto found = keys.find(name); found != keys.end()) {
        if (found->second >= 256) m.press(static_cast<test::ext>(found->second - 256));
        else m.key(static_cast<std::uint8_t>(found->second));
        return;
    }
    const std::string byte = pc::to_cp437(name);
    if (byte.size() != 1) {
        std::cerr << "web_reference: unknown key " << name << '\n';
        std::exit(2);
    }
    m.key(static_cast<std::uint8_t>(byte[0]));
}

}  // namespace

int main(int argc, char** argv) {
    // A fresh folder, so the score list is the default one, as in a new browser.
    char folder[] = "/tmp/web-reference-XXXXXX";
    if (mkdtemp(folder) == nullptr || chdir(folder) != 0) return 2;

    reference_machine m;
    // The page can always print (the browser's print dialog).
    m.printer_ready_state(test::scripted_machine::printer_mode::ready);
    int first_key = 1;
    if (argc > 1 && std::string(argv[1]).starts_with("--asks=")) {
        std::istringstream list(std::string(argv[1]).substr(7));
        for (std::string n; std::getline(list, n, ',');) m.asks.push_back(n.empty() ? 0 : std::stoi(n));
        first_key = 2;
    }
    for (int i = first_key; i < argc; ++i) add_key(m, argv[i]);
    pc::install(&m);
    const int code = m.run([] {
        create_default_score_file();
        run_main_loop();
    });
    const std::string final_cells(reinterpret_cast<const char*>(pc::video_memory().data()), pc::video_bytes);
    pc::install(nullptr);
    std::filesystem::remove_all(folder);

    // The screen after the program ended, as the page leaves it.
    m.snapshots.push_back({-1, final_cells, 1, 1, false});
    std::ostringstream out;
    out << "{\"exit\":" << code << ",\"snapshots\":[";
    for (std::size_t i = 0; i < m.snapshots.size(); ++i) {
        const snapshot& s = m.snapshots[i];
        out << (i ? "," : "") << "{\"consumed\":" << s.consumed << ",\"rows\":[";
        for (int row = 0; row < pc::screen_rows; ++row) {
            std::string text;
            for (int col = 0; col < pc::screen_cols; ++col) text += s.cells[(row * pc::screen_cols + col) * 2];
            out << (row ? "," : "") << json_string(pc::from_cp437(text));
        }
        out << "],\"attrs\":[";
        for (int cell = 0; cell < pc::screen_rows * pc::screen_cols; ++cell)
            out << (cell ? "," : "") << static_cast<int>(static_cast<unsigned char>(s.cells[cell * 2 + 1]));
        out << "],\"cursor\":[" << s.cursor_col << "," << s.cursor_row << "," << (s.cursor_visible ? "true" : "false")
            << "]}";
    }
    out << "],\"tones\":[";
    for (std::size_t i = 0; i < m.tones_.size(); ++i) {
        const auto& t = m.tones_[i];
        out << (i ? "," : "") << "[" << t.at_ms << "," << t.hz << "," << t.consumed << "]";
    }
    // Each printout as the page shows it for printing: its lines, bytes as glyphs, the
    // control bytes (CR, the closing line's 1s) left out.
    out << "],\"printouts\":[";
    for (std::size_t i = 0; i < m.printer_jobs().size(); ++i) {
        std::string text;
        for (const char byte : m.printer_jobs()[i].bytes) {
            const auto code = static_cast<unsigned char>(byte);
            if (byte == '\n' || byte == '\f') text += byte;
            else if (code >= 32 && code != 127) text += pc::from_cp437(std::string(1, byte));
        }
        if (text.ends_with('\n')) text.pop_back();
        out << (i ? "," : "") << json_string(text);
    }
    out << "]}\n";
    std::cout << out.str();
    return 0;
}
