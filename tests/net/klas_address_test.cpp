// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>

#include "net/klas_address.hpp"
#include "platform/command_line.hpp"

namespace {

// Tests the two steps by which a class address enters the program. parse_klas_address splits a URL
// into a server and a class code, or returns nothing and fills in a Dutch reason.
// pc::answer_command_line passes the text after --klas on as it is and does not judge it, so a
// value like "b" is fine there. Both tests walk through a table in which one field marks whether
// the input is accepted.
TEST(klas_address_test, a_server_and_a_class_code_or_a_reason) {
    const struct {
        const char* url;
        const char* server;  // nullptr: refused
        const char* code_or_reason;
    } cases[] = {
        {"http://server:8150/ABCD2345", "http://server:8150", "ABCD2345"},
        {"http://127.0.0.1:8150/abcd2345/", "http://127.0.0.1:8150", "ABCD2345"},
        {"https://klas.school.nl/XYZW9876", "https://klas.school.nl", "XYZW9876"},
        {"http://[::1]:8150/ABCD2345", "http://[::1]:8150", "ABCD2345"},
        {"server:8150/ABCD2345", nullptr, "ongeldig klasadres 'server:8150/ABCD2345': verwacht http://server:poort/KLASCODE"},
        {"http://server:8150", nullptr, "ongeldig klasadres 'http://server:8150': de klascode ontbreekt; verwacht http://server:poort/KLASCODE"},
        {"http://server:8150/ABCD234", nullptr,
         "ongeldig klasadres 'http://server:8150/ABCD234': een klascode is 8 tekens uit 23456789ABCDEFGHJKMNPQRSTUVWXYZ"},
        {"http://server:8150/ABCD2340", nullptr,
         "ongeldig klasadres 'http://server:8150/ABCD2340': een klascode is 8 tekens uit 23456789ABCDEFGHJKMNPQRSTUVWXYZ"},
        {"http://server:8150/ABCDOIL2", nullptr,
         "ongeldig klasadres 'http://server:8150/ABCDOIL2': een klascode is 8 tekens uit 23456789ABCDEFGHJKMNPQRSTUVWXYZ"},
        {"http://server:8150/ABCD2345/x", nullptr,
         "ongeldig klasadres 'http://server:8150/ABCD2345/x': een klascode is 8 tekens uit 23456789ABCDEFGHJKMNPQRSTUVWXYZ"},
        {"http://server:0/ABCD2345", nullptr, "ongeldig klasadres 'http://server:0/ABCD2345': de poort moet een getal van 1 tot 65535 zijn"},
        {"http://server:99999/ABCD2345", nullptr,
         "ongeldig klasadres 'http://server:99999/ABCD2345': de poort moet een getal van 1 tot 65535 zijn"},
        {"http://ser ver/ABCD2345", nullptr, "ongeldig klasadres 'http://ser ver/ABCD2345': de servernaam bevat een ongeldig teken"},
        {"http:///ABCD2345", nullptr, "ongeldig klasadres 'http:///ABCD2345': de server ontbreekt; verwacht http://server:poort/KLASCODE"},
    };
    for (const auto& c : cases) {
        std::string reason;
        const auto address = parse_klas_address(c.url, reason);
        if (c.server) {
            // Fatal on failure, since the next lines dereference the address.
            ASSERT_TRUE(address) << c.url << ": " << reason;
            EXPECT_EQ(address->server, c.server);
            EXPECT_EQ(address->code, c.code_or_reason);
        } else {
            EXPECT_FALSE(address) << c.url;
            // The whole sentence is compared, including the address as it was typed, which the
            // message quotes back.
            EXPECT_EQ(reason, c.code_or_reason);
        }
    }
}

TEST(klas_address_test, the_command_line_takes_the_class_as_a_value) {
    // The third text names the option that takes a value; without it the program knows no such
    // option.
    const pc::program_texts program{"parabolaris", "Gebruik\n", "klas"};
    const struct {
        std::vector<std::string_view> args;
        int exit_code;  // -1: the program starts
        // The value handed over when the program starts, otherwise the exact error text. The value
        // may follow as its own argument or after '=', --kl works as a short form, and of two
        // values the last one counts. An empty value is refused like a missing one, and --help
        // wins over a --klas before it with exit code 0 and no error text.
        std::string value_or_error;
    } cases[] = {
        {{"--klas", "http://s/ABCD2345"}, -1, "http://s/ABCD2345"},
        {{"--klas=http://s/ABCD2345"}, -1, "http://s/ABCD2345"},
        {{"--kl", "a", "--klas", "b"}, -1, "b"},
        {{"--klas"}, 2, "parabolaris: bij de optie '--klas' hoort een waarde\nGebruik\n"},
        {{"--klas="}, 2, "parabolaris: bij de optie '--klas' hoort een waarde\nGebruik\n"},
        {{"--klas", "x", "--help"}, 0, ""},
        {{"--klas", "x", "extra"}, 2, "parabolaris: onverwacht argument 'extra'\nGebruik\n"},
    };
    for (const auto& c : cases) {
        // Fresh for each case, so that a value from the case before cannot pass for the answer.
        std::optional<std::string> value;
        const auto answer = pc::answer_command_line(program, c.args, &value);
        if (c.exit_code < 0) {
            // No answer means that there is nothing to print and the program goes on.
            EXPECT_FALSE(answer) << c.args[0];
            EXPECT_EQ(value, c.value_or_error);
        } else {
            ASSERT_TRUE(answer) << c.args[0];
            EXPECT_EQ(answer->exit_code, c.exit_code);
            EXPECT_EQ(answer->err, c.value_or_error);
        }
    }
    // The other programs take no value.
    const pc::program_texts plain{"schoonmaker", "Gebruik\n"};
    const std::vector<std::string_view> klas{"--klas", "x"};
    EXPECT_EQ(pc::answer_command_line(plain, klas)->err, "schoonmaker: onbekende optie '--klas'\nGebruik\n");
}

}  // namespace
