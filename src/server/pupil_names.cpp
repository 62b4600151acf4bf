// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/pupil_names.hpp"

namespace server {

// Folds in one pass, holding a run of blanks back until another character follows it.
std::string pupil_key(std::string_view name) {
    std::string key;
    bool blank = false;
    for (const char c : name) {
        if (c == ' ' || c == '\t') {
            blank = true;
            continue;
        }
        // Blanks before the first character find key empty and are dropped; trailing ones never
        // get here.
        if (blank && !key.empty()) key += ' ';
        blank = false;
        key += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return key;
}

}  // namespace server
