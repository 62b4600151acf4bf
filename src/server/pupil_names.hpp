// SPDX-License-Identifier: GPL-3.0-or-later
// One pupil, one name: names that differ only in upper and lower case, in blanks at the ends
// or in doubled blanks inside are one pupil. The list keeps each entry as typed; everything
// the teacher sees and erases goes by the folded name.
#pragma once
#include <string>
#include <string_view>

namespace server {

// "  Anna   de Vries " -> "anna de vries" (ASCII letters lowered; other bytes as they are).
std::string pupil_key(std::string_view name);

}  // namespace server
