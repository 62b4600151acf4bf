// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "net/record_json.hpp"
#include "platform/cp437.hpp"

namespace {

// Checks the JSON forms in which a game record, a pupil's name and a high score list travel, and
// the bounds test that goes before parsing. sample() builds one valid record at the edges of what
// is allowed: the highest 32-bit seed and two keys above 255. The refusal test turns that record
// into JSON and breaks it in one place per case. Readers under test return a bool, fill an output
// argument and give a Dutch reason; the tests hold them to leaving the output as it was when they
// refuse.
game_record sample() {
    game_record r;
    r.seed = 4294967295u;
    r.sound = 1;
    r.root = 'V';
    r.keys = {13, 'A', 'n', 'n', 13, 256 + 80, 256 + 72, 13};
    r.ready = {0, 1};
    r.clock = {encode_clock({2026, 3, 1, 10, 0, 0, 0}), encode_clock({2026, 3, 2, 0, 0, 1, 99})};
    return r;
}

TEST(record_json_test, a_record_comes_back_as_it_went) {
    const game_record r = sample();
    const std::string text = record_to_json(r);
    EXPECT_EQ(text, R"({"formaat":1,"geluid":1,"klaar":[0,1],"klok":[177235920000,177240960199],)"
                    R"("toetsen":[13,65,110,110,13,336,328,13],"wortel":86,"zaad":4294967295})");
    // back starts as a default record, so equality with r means that the reader filled in what the
    // text carries.
    game_record back;
    std::string reason;
    ASSERT_TRUE(record_from_json(text, back, reason)) << reason;
    EXPECT_EQ(back, r);
    // The server keeps a handed-in record as its JSON reads back, spaced or not: the same text.
    EXPECT_EQ(nlohmann::json::parse(nlohmann::json::parse(text).dump(2)).dump(), text);
    // The readings mean what they say: a day on, one second and 99 hundredths past midnight.
    const auto reading = decode_clock(back.clock[1]);
    ASSERT_TRUE(reading);
    // The extra parentheses are needed: the preprocessor does not group by braces, so the commas
    // inside the arrays would otherwise split the macro's arguments.
    EXPECT_EQ((std::array{reading->year, reading->month, reading->day, reading->hour, reading->minute, reading->second,
                          reading->hundredths}),
              (std::array{2026, 3, 2, 0, 0, 1, 99}));
}

// The bounds are 3 levels, 4 values in a list and 2 fields in an object. An unclosed "[[[[" is
// already refused for its depth, while a row of loose closing brackets passes: whether the text is
// valid JSON is left to the parser. Brackets and commas within strings do not count, not even
// after an escaped quote, and each list has its own count, so four lists of four are fine.
TEST(record_json_test, nesting_and_lengths_are_bounded_in_one_pass_before_any_parse) {
    const json_bounds small{3, 4, 2};
    const struct {
        std::string json;
        std::string reason;  // empty: within the bounds
    } cases[] = {
        {"[[[1]]]", ""},
        {"[[[[1]]]]", "Het verzoek is te diep genest (hoogstens 3 niveaus, zoals bij een opname)."},
        {"[[[[", "Het verzoek is te diep genest (hoogstens 3 niveaus, zoals bij een opname)."},
        {std::string(70'000, '[') + std::string(70'000, ']'), "Het verzoek is te diep genest (hoogstens 3 niveaus, zoals bij een opname)."},
        {R"(["[[[[{{", "\"[[[[,,,,,", "\\", "]]]]"])", ""},
        {"]]]]]]", ""},
        {"[1,2,3,4]", ""},
        {"[1,2,3,4,5]", "Een lijst in het verzoek is te lang (hoogstens 4 waarden)."},
        {"[[1,2,3,4],[1,2,3,4],[1,2,3,4],[1,2,3,4]]", ""},
        {R"({"a":1,"b":2})", ""},
        {R"({"a":"x,y,z","b":[1,2,3,4]})", ""},
        {R"({"a":1,"b":2,"c":3})", "Een object in het verzoek heeft te veel velden (hoogstens 2)."},
    };
    // An accepted text must also leave the reason empty. The messages show 40 characters at most,
    // since one case is 140,000 long.
    for (const auto& c : cases) {
        std::string reason;
        EXPECT_EQ(json_within(c.json, small, reason), c.reason.empty()) << c.json.substr(0, 40);
        EXPECT_EQ(reason, c.reason) << c.json.substr(0, 40);
    }
}

TEST(record_json_test, broken_or_foreign_records_are_refused_and_leave_the_record_alone) {
    const std::string good = record_to_json(sample());
    // Replaces the first occurrence of from in the good text. It must occur there: with npos as
    // the position, replace throws std::out_of_range.
    const auto with = [&](const std::string& from, const std::string& to) {
        std::string s = good;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    // Each row expects one exact reason. 1.0 is refused where the integer 1 is accepted, and
    // 4294967296 is one past the highest seed. The row that makes "toetsen" an object also adds a
    // field "x"; the unknown field is the one reported.
    const struct {
        std::string json;
        std::string reason;
    } cases[] = {
        {"{\"formaat\":1,", "De opname is geen geldige JSON."},
        {"[1,2]", "De opname is ongeldig: een opname is een object."},
        {with("\"geluid\":1,", "\"geluid\":1,\"extra\":0,"), "De opname is ongeldig: onbekend veld \"extra\" in de opname."},
        {with("\"geluid\":1,", ""), "De opname is ongeldig: het veld \"geluid\" ontbreekt."},
        {with("\"formaat\":1", "\"formaat\":2"), "De opname is ongeldig: onbekend formaat 2 (dit programma kent formaat 1)."},
        {with("\"zaad\":4294967295", "\"zaad\":4294967296"),
         "De opname is ongeldig: het veld \"zaad\" moet een geheel getal van 0 tot 4294967295 zijn."},
        {with("\"zaad\":4294967295", "\"zaad\":-1"),
         "De opname is ongeldig: het veld \"zaad\" moet een geheel getal van 0 tot 4294967295 zijn."},
        {with("\"zaad\":4294967295", "\"zaad\":\"7\""),
         "De opname is ongeldig: het veld \"zaad\" moet een geheel getal van 0 tot 4294967295 zijn."},
        {with("\"geluid\":1", "\"geluid\":1.0"), "De opname is ongeldig: het veld \"geluid\" moet een geheel getal van 0 tot 1 zijn."},
        {with("\"wortel\":86", "\"wortel\":87"), "De opname is ongeldig: het wortelteken moet 251 of 86 zijn."},
        {with("[13,65", "[512,65"), "De opname is ongeldig: een toets moet een geheel getal van 0 tot 511 zijn."},
        {with("[13,65", "[\"x\",65"), "De opname is ongeldig: een toets moet een geheel getal van 0 tot 511 zijn."},
        {with("\"toetsen\":[13", "\"toetsen\":{\"a\":13}, \"x\":[13"), "De opname is ongeldig: onbekend veld \"x\" in de opname."},
        {with("[0,1]", "[0,2]"), "De opname is ongeldig: \"klaar\" bevat alleen 0 en 1."},
        {with("[177235920000", "[-1"),
         "De opname is ongeldig: een klokstand moet een tijd tussen 1980 en 2999 zijn, in honderdsten sinds 1970."},
        {with("\"klaar\":[0,1]", "\"klaar\":0"), "De opname is ongeldig: het veld \"klaar\" moet een lijst zijn."},
    };
    for (const auto& c : cases) {
        // The seed becomes 1 because most of the broken texts still carry 4294967295: a reader
        // that stored the seed before finding the fault would show up below.
        game_record r = sample();
        r.seed = 1;
        std::string reason;
        EXPECT_FALSE(record_from_json(c.json, r, reason)) << c.json;
        EXPECT_EQ(reason, c.reason) << c.json;
        EXPECT_EQ(r.seed, 1u) << c.json;
    }
}

// The input is the bare UTF-8 text of the name, without JSON quotes. The length runs from 1 to 23,
// and a single blank is enough.
TEST(record_json_test, only_names_the_name_entry_can_type_come_in) {
    const struct {
        std::string utf8;
        bool typable;
    } cases[] = {
        {"Anna", true},        {"Jan de Vries 2b", true}, {" ", true},
        {std::string(23, 'x'), true},
        {"", false},           {std::string(24, 'x'), false},
        {"Zoë", false},        // a CP437 letter, but the name entry takes only A-Z, a-z, digits and blanks
        {"Anna\n", false},     {"Ann\xC3", false},  // a control character; a broken UTF-8 sequence
        {"a\"b", false},       {"日本", false},
    };
    for (const auto& c : cases) {
        // A refused name must leave "voor" in place, while an accepted one replaces it unchanged.
        std::string name = "voor";
        std::string reason;
        EXPECT_EQ(name_from_json(c.utf8, name, reason), c.typable) << c.utf8;
        EXPECT_EQ(name, c.typable ? c.utf8 : "voor") << c.utf8;
        if (!c.typable) {
            EXPECT_EQ(reason, "De naam kan zo niet in het spel worden ingetikt: 1 tot 23 letters, cijfers of spaties.");
        }
    }
}

TEST(record_json_test, a_list_crosses_as_utf8_and_comes_back_in_cp437) {
    high_score_list list = default_high_scores();
    // The hex escape ends at the blank that follows it; a hex digit there would be read as part of
    // the escape. That blank must also survive the trip, as the text searched for below shows.
    list[2] = {777, "Zo\x89 "};  // CP437 ë
    const std::string text = list_to_json(list);
    EXPECT_NE(text.find(R"({"naam":"Zoë ","score":777})"), std::string::npos) << text;
    high_score_list back;
    std::string reason;
    ASSERT_TRUE(list_from_json(text, back, reason)) << reason;
    EXPECT_EQ(back, list);

    // Five texts to refuse: an array instead of an object, a text without its last character, an
    // object without the list, a score of 70000 and a misspelt field name. The lambdas run on the
    // spot, each on its own copy of the good text.
    for (const std::string& bad : {std::string("[]"), text.substr(0, text.size() - 1), std::string("{}"),
                                   [&] { std::string s = text; s.replace(s.find("777"), 3, "70000"); return s; }(),
                                   [&] { std::string s = text; s.replace(s.find("\"naam\""), 6, "\"name\""); return s; }()}) {
        high_score_list untouched = default_high_scores();
        EXPECT_FALSE(list_from_json(bad, untouched, reason)) << bad;
        EXPECT_EQ(untouched, default_high_scores());
        EXPECT_FALSE(reason.empty());
    }
}

}  // namespace
