// SPDX-License-Identifier: GPL-3.0-or-later
// The programs' command line, read before the terminal is touched. GNU style: --help
// and --version (or any unambiguous start of them, such as --he) answer on standard
// output with exit code 0; any other argument is refused with a one-line message and
// the usage on standard error, exit code 2. Without arguments the program starts.
#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pc {

struct program_texts {
    std::string_view name;          // as it is typed: "parabolaris"
    std::string_view usage;         // the --help text, ending in a newline
    std::string_view value_option = {};  // one long option with a value ("klas": --klas URL, --klas=URL), or none
};

struct command_line_answer {
    int exit_code;
    std::string out;  // for standard output
    std::string err;  // for standard error
};

// The package's version, as --version gives it ("1.01").
std::string_view version();

// nullopt when the arguments (argv without the program name) ask for nothing: start. The
// value option's value, when given (the last one counts), goes to `value`.
std::optional<command_line_answer> answer_command_line(const program_texts& program,
                                                       std::span<const std::string_view> args,
                                                       std::optional<std::string>* value = nullptr);

// For main(): prints the answer and returns its exit code (1 when standard output cannot
// be written), or nullopt when the program is to start.
std::optional<int> handle_command_line(const program_texts& program, int argc, char** argv,
                                       std::optional<std::string>* value = nullptr);

}  // namespace pc
