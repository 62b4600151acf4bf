// SPDX-License-Identifier: GPL-3.0-or-later
#include "drill/entry.hpp"

#include <algorithm>

#include "drill/tones.hpp"
#include "platform/pc.hpp"
#include "shell/kit.hpp"
#include "shell/state.hpp"

namespace {

const key_set digits = key_set::range('0', '9');

struct field_keys {
    key_set first;         // first character, and whenever the text is empty again
    key_set whole;         // after the first character of a whole number
    key_set before_comma;  // a decimal without a comma yet
    key_set after_comma;   // a decimal with its comma
};

field_keys keys_of(const entry_field& field) {
    key_set f1;
    if (field.help) f1.add(keys::f1);
    const key_set edit = digits | key_set{keys::backspace, keys::enter} | f1;
    return {digits | key_set{'-'} | f1, edit, edit | key_set{','}, edit};
}

// One key of the set; F1 opens the help and the key is read again. Empty on Esc.
std::optional<std::uint8_t> field_key(const key_set& allowed, const entry_field& field) {
    for (;;) {
        const std::uint8_t key = read_key(allowed);
        if (key == keys::esc && escape_pressed == 1) return std::nullopt;
        if (key == keys::f1 && field.help) {
            field.help();
            continue;
        }
        return key;
    }
}

bool escaped(const entry_field& field) {
    if (field.on_escape) field.on_escape();
    return false;
}

// Both fields: the same loop, the decimal one with its comma.
bool read_field(std::string& result, const entry_field& field, bool decimal) {
    if (escape_pressed == 1) return escaped(field);
    if (field.cursor_on.value_or(!decimal)) show_cursor();
    const int origin_col = pc::where_col();
    const int origin_row = pc::where_row();
    const field_keys sets = keys_of(field);
    const std::size_t length = static_cast<std::size_t>(std::max(field.length, 0));
    // Wider fields than the drills use get a repaint that covers them.
    const std::size_t blanks =
        decimal ? std::max<std::size_t>(7, length) : (length <= 2 ? 2 : std::max<std::size_t>(4, length));

    auto first = field_key(sets.first, field);
    if (!first) return escaped(field);
    std::string text(1, static_cast<char>(*first));
    pc::put_char(*first);
    bool comma = false;

    for (;;) {
        const key_set& allowed =
            text.empty() ? sets.first : !decimal ? sets.whole : comma ? sets.after_comma : sets.before_comma;
        const auto key = field_key(allowed, field);
        if (!key) return escaped(field);
        const bool editing = *key == keys::enter || *key == keys::backspace;
        if (decimal && *key == ',' && text.size() < length) comma = true;
        if (!editing && text.size() >= length && field.full_field_beep) full_field_beep();
        if (!editing && text.size() < length) {
            text += static_cast<char>(*key);
            pc::put_char(*key);
        }
        if (*key == keys::backspace && !text.empty()) {
            const char removed = text.back();
            text.pop_back();
            pc::go_to(origin_col, origin_row);
            pc::put(std::string(blanks, ' '));
            pc::go_to(origin_col, origin_row);
            pc::put(text);
            if (removed == ',') comma = false;
        }
        if (*key == keys::enter && !text.empty() && text != "-") break;
    }
    result = field.text_cap > 0 ? text.substr(0, field.text_cap) : text;
    return true;
}

}  // namespace

bool read_integer(std::string& text, const entry_field& field) { return read_field(text, field, false); }

bool read_decimal(std::string& text, const entry_field& field) { return read_field(text, field, true); }
