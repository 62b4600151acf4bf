// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/record_json.hpp"

#include <nlohmann/json.hpp>

#include <limits>
#include <set>
#include <vector>

#include "platform/cp437.hpp"

namespace {

using json = nlohmann::json;

// Fails with a Dutch reason; the callers stop at the first.
struct refused {
    // A clause without capital or full stop: the catch blocks put their own opening before it and
    // a full stop after it.
    std::string reason;
};

// The result lies in 0..most, which is what makes the narrowing casts at the calls lossless.
std::uint64_t unsigned_field(const json& object, const char* name, std::uint64_t most) {
    const auto it = object.find(name);
    if (it == object.end()) throw refused{std::string("het veld \"") + name + "\" ontbreekt"};
    // The parser stores only integers without a minus sign as unsigned, so -1, 1.0 and "1" all
    // fail the type test before get runs.
    if (!it->is_number_unsigned() || it->get<std::uint64_t>() > most)
        throw refused{std::string("het veld \"") + name + "\" moet een geheel getal van 0 tot " + std::to_string(most) + " zijn"};
    return it->get<std::uint64_t>();
}

// The reference points into `object`, which must outlive the caller's loop over it.
const json& array_field(const json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end()) throw refused{std::string("het veld \"") + name + "\" ontbreekt"};
    if (!it->is_array()) throw refused{std::string("het veld \"") + name + "\" moet een lijst zijn"};
    return *it;
}

// Finds surplus fields only; a missing one is noticed when its own reader looks for it.
void only_fields(const json& object, const std::set<std::string>& known, const char* what) {
    for (const auto& [key, value] : object.items())
        if (!known.contains(key)) throw refused{std::string("onbekend veld \"") + key + "\" in " + what};
}

// Lossless both ways: every character has a CP437 glyph, and none is a control character.
bool cp437_of(std::string_view utf8, std::string& cp437) {
    std::string converted = pc::to_cp437(utf8);
    // to_cp437 turns an unknown character into '?' and lets a newline through, but neither
    // converts back to what came in: '?' is not the euro sign, and byte 10 returns as a glyph. A
    // real '?' survives.
    if (pc::from_cp437(converted) != utf8) return false;
    cp437 = std::move(converted);
    return true;
}

}  // namespace

// Keeps a stack with one entry per open bracket and counts commas on the innermost. The stack
// never outgrows bounds.depth, whatever the length of the text.
bool json_within(std::string_view text, const json_bounds& bounds, std::string& dutch_reason) {
    struct open_value {
        bool array;
        std::size_t commas;
    };
    std::vector<open_value> open;
    open.reserve(bounds.depth);
    bool in_string = false, escaped = false;
    for (const char c : text) {
        if (in_string) {
            // The character after a backslash is passed over whatever it is, so \" does not end
            // the string, while in \\" the second backslash is used up and the quote does.
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
            // Brackets and commas inside a string are text and must not reach the counting below.
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // Tested before the push: at depth 3 the third bracket finds two entries and is taken,
            // a fourth finds three and is refused.
            if (open.size() >= bounds.depth) {
                dutch_reason = "Het verzoek is te diep genest (hoogstens " + std::to_string(bounds.depth) +
                               " niveaus, zoals bij een opname).";
                return false;
            }
            open.push_back({c == '[', 0});
        } else if (c == ']' || c == '}') {
            // Neither the kind of bracket nor a surplus one matters here; the parser rejects both.
            if (!open.empty()) open.pop_back();
        } else if (c == ',' && !open.empty()) {
            // With 16 fields allowed, 15 commas pass and the 16th, which announces a 17th field,
            // is refused.
            open_value& v = open.back();
            // Values are one more than the commas between them.
            if (++v.commas >= (v.array ? bounds.array_values : bounds.object_fields)) {
                dutch_reason = v.array ? "Een lijst in het verzoek is te lang (hoogstens " +
                                             std::to_string(bounds.array_values) + " waarden)."
                                       : "Een object in het verzoek heeft te veel velden (hoogstens " +
                                             std::to_string(bounds.object_fields) + ").";
                return false;
            }
        }
    }
    return true;
}

std::string record_to_json(const game_record& record) {
    // Explicit arrays, because a default json is null: an empty list would be written as null,
    // which array_field refuses.
    json keys = json::array(), ready = json::array(), clock = json::array();
    for (const auto k : record.keys) keys.push_back(k);
    for (const auto r : record.ready) ready.push_back(r);
    for (const auto c : record.clock) clock.push_back(c);
    const json out = {
        {"formaat", record.format}, {"zaad", record.seed},  {"geluid", record.sound}, {"wortel", record.root},
        {"toetsen", std::move(keys)}, {"klaar", std::move(ready)}, {"klok", std::move(clock)},
    };
    return out.dump();
}

bool record_from_json(std::string_view text, game_record& record, std::string& dutch_reason) {
    // Must come before the parse, which builds the whole tree in memory.
    if (!json_within(text, record_bounds, dutch_reason)) return false;
    // The last argument turns exceptions off; a syntax error gives a discarded value instead.
    const json in = json::parse(text.begin(), text.end(), nullptr, false);
    if (in.is_discarded()) {
        dutch_reason = "De opname is geen geldige JSON.";
        return false;
    }
    return record_from_value(in, record, dutch_reason);
}

bool record_from_value(const json& in, game_record& record, std::string& dutch_reason) {
    try {
        if (!in.is_object()) throw refused{"een opname is een object"};
        only_fields(in, {"formaat", "zaad", "geluid", "wortel", "toetsen", "klaar", "klok"}, "de opname");
        // Filled aside and moved to `record` after the last check, so a refusal halfway leaves
        // nothing behind.
        game_record r;
        // The limit only keeps the cast to int in range; a wrong format below it gets the clearer
        // message that follows.
        r.format = static_cast<int>(unsigned_field(in, "formaat", 1000));
        if (r.format != game_record::current_format)
            throw refused{"onbekend formaat " + std::to_string(r.format) + " (dit programma kent formaat " +
                          std::to_string(game_record::current_format) + ")"};
        r.seed = static_cast<std::uint32_t>(unsigned_field(in, "zaad", std::numeric_limits<std::uint32_t>::max()));
        r.sound = static_cast<std::uint8_t>(unsigned_field(in, "geluid", 1));
        r.root = static_cast<std::uint8_t>(unsigned_field(in, "wortel", 255));
        // 251 is the CP437 root sign, 86 the letter V.
        if (r.root != 251 && r.root != 'V') throw refused{"het wortelteken moet 251 of 86 zijn"};
        for (const json& k : array_field(in, "toetsen")) {
            // The type test has to come first: get on a string throws a json exception, and the
            // reason would then blame the syntax.
            if (!k.is_number_unsigned() || k.get<std::uint64_t>() >= 2 * extended_key_base)
                throw refused{"een toets moet een geheel getal van 0 tot 511 zijn"};
            r.keys.push_back(static_cast<std::uint16_t>(k.get<std::uint64_t>()));
        }
        for (const json& k : array_field(in, "klaar")) {
            if (!k.is_number_unsigned() || k.get<std::uint64_t>() > 1) throw refused{"\"klaar\" bevat alleen 0 en 1"};
            r.ready.push_back(static_cast<std::uint8_t>(k.get<std::uint64_t>()));
        }
        for (const json& c : array_field(in, "klok")) {
            // Signed integers are let in too, unlike in the other lists; decode_clock decides
            // whether the reading falls within the years.
            if (!c.is_number_integer() || !decode_clock(c.get<std::int64_t>()))
                throw refused{"een klokstand moet een tijd tussen " + std::to_string(first_clock_year) + " en " +
                              std::to_string(last_clock_year) + " zijn, in honderdsten sinds 1970"};
            r.clock.push_back(c.get<std::int64_t>());
        }
        record = std::move(r);
        return true;
    } catch (const refused& e) {
        dutch_reason = "De opname is ongeldig: " + e.reason + ".";
    } catch (const json::exception&) {
        dutch_reason = "De opname is geen geldige JSON.";
    }
    return false;
}

// keep_controls stays off, so a byte below 32 crosses as its printable glyph.
std::string name_to_json(std::string_view cp437_name) { return pc::from_cp437(cp437_name); }

bool name_from_json(std::string_view utf8_name, std::string& cp437_name, std::string& dutch_reason) {
    std::string converted;
    // typable_name judges CP437 bytes, so it runs only once the conversion has succeeded;
    // `cp437_name` is written after both.
    if (!cp437_of(utf8_name, converted) || !typable_name(converted)) {
        dutch_reason = "De naam kan zo niet in het spel worden ingetikt: 1 tot 23 letters, cijfers of spaties.";
        return false;
    }
    cp437_name = std::move(converted);
    return true;
}

std::string list_to_json(const high_score_list& list) {
    json out = json::array();
    // Names are converted first because dump throws on a string that is not valid UTF-8.
    for (const score_record& entry : list) out.push_back({{"naam", name_to_json(entry.name)}, {"score", entry.score}});
    return out.dump();
}

bool list_from_json(std::string_view text, high_score_list& list, std::string& dutch_reason) {
    if (!json_within(text, record_bounds, dutch_reason)) return false;
    try {
        // Parsed with exceptions on, unlike in record_from_json: a syntax error lands in the
        // json::exception handler below.
        const json in = json::parse(text.begin(), text.end());
        // The exact size also keeps in[i] within the array in the loop.
        if (!in.is_array() || in.size() != list.size()) throw refused{"een toplijst heeft tien plaatsen"};
        high_score_list out;
        for (std::size_t i = 0; i < out.size(); ++i) {
            const json& entry = in[i];
            if (!entry.is_object()) throw refused{"een plaats is een object"};
            only_fields(entry, {"naam", "score"}, "een plaats");
            out[i].score = static_cast<std::uint16_t>(unsigned_field(entry, "score", 65535));
            const auto name = entry.find("naam");
            if (name == entry.end() || !name->is_string()) throw refused{"een plaats heeft een naam"};
            // The length is measured after conversion, in CP437 bytes: an é counts as one, though
            // it is two bytes in UTF-8. cp437_of must therefore stand first.
            if (!cp437_of(name->get<std::string>(), out[i].name) || out[i].name.size() > score_name_capacity)
                throw refused{"een naam bevat een teken dat het programma niet kan tonen"};
        }
        list = std::move(out);
        return true;
    } catch (const refused& e) {
        dutch_reason = "De toplijst is ongeldig: " + e.reason + ".";
    } catch (const json::exception&) {
        dutch_reason = "De toplijst is geen geldige JSON.";
    }
    return false;
}
