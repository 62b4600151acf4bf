// SPDX-License-Identifier: GPL-3.0-or-later
// The class list's rules, shared by every storage engine.
#pragma once
#include <vector>

#include "server/storage.hpp"

namespace server {

// A new class's list: the default list of the score file, names in UTF-8.
std::vector<list_entry> default_list();

// Places the entry in the ten-entry list as the game does: before the first listed score it
// beats strictly (an equal score goes below, 0 never enters), the last entry dropping out.
// Returns the place 1..10, or 0 when it did not enter and the list is unchanged.
int enter_in_list(std::vector<list_entry>& list, const list_entry& entry);

}  // namespace server
