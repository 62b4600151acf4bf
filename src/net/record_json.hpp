// SPDX-License-Identifier: GPL-3.0-or-later
// A game's record and the list of best players as JSON, as they cross the network between
// the programs and the class server. Names cross as UTF-8; inside they are CP437.
#pragma once
#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "game/game_record.hpp"
#include "game/score_file.hpp"

// How far untrusted JSON may reach before anything builds or walks a value of it.
struct json_bounds {
    std::size_t depth = 3;             // objects and arrays inside one another, the outermost counting as 1
    std::size_t array_values = 65536;  // values in any one array
    std::size_t object_fields = 16;    // fields in any one object
};
// A hand-in: {"naam", "score", "opname": {..., "toetsen": [...], ...}}. A game lasts at most
// three hours and a body at most 256 kB; no record comes near either bound.
inline constexpr json_bounds record_bounds{};

// One pass over the bytes, without recursion and without building anything: false, with a
// Dutch reason, when the text nests deeper or holds a longer array or object than allowed.
// Broken JSON within the bounds passes; the parser refuses it afterwards.
bool json_within(std::string_view text, const json_bounds& bounds, std::string& dutch_reason);

// {"formaat":1,"zaad":N,"geluid":0|1,"wortel":251|86,"toetsen":[...],"klaar":[...],"klok":[...]}
std::string record_to_json(const game_record& record);

// Refuses (false, a Dutch reason, `record` untouched) broken JSON, unknown or missing fields,
// wrong types and values no machine gives: keys outside 0-511, key tests other than 0 and 1,
// clock readings outside the years a game can name, and JSON outside record_bounds.
bool record_from_json(std::string_view json, game_record& record, std::string& dutch_reason);
// The same for a value already parsed from text that passed json_within.
bool record_from_value(const nlohmann::json& value, game_record& record, std::string& dutch_reason);

// A CP437 name as UTF-8 for JSON.
std::string name_to_json(std::string_view cp437_name);
// A UTF-8 name from JSON in CP437; refused (false, a Dutch reason) when it is no valid UTF-8
// or the game's name entry could not have produced it.
bool name_from_json(std::string_view utf8_name, std::string& cp437_name, std::string& dutch_reason);

// The list as {"naam": ..., "score": ...} entries, best first, inside the object given.
std::string list_to_json(const high_score_list& list);
// An array of exactly ten {"naam": string, "score": 0-65535} objects, best first. Names of
// a list are not held to the name entry's alphabet (the default list is not typed), only to UTF-8.
bool list_from_json(std::string_view json_array, high_score_list& list, std::string& dutch_reason);
