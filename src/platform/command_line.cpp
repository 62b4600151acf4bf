// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/command_line.hpp"

#include <cstdio>
#include <vector>

namespace pc {
namespace {

enum class option { help, version };

// The long option an argument names, allowing any unambiguous start ("--vers").
std::optional<option> long_option(std::string_view arg) {
    const std::string_view name = arg.substr(2);
    if (name.empty()) return std::nullopt;
    if (std::string_view("help").starts_with(name)) return option::help;
    if (std::string_view("version").starts_with(name)) return option::version;
    return std::nullopt;
}

command_line_answer refuse(const program_texts& program, const std::string& why) {
    return {2, {}, std::string(program.name) + ": " + why + "\n" + std::string(program.usage)};
}

std::string version_text(const program_texts& program) {
    std::string text(program.name);
    // A program other than the package's own names its package, GNU style.
    if (program.name != "parabolaris") text += " (Parabolaris)";
    return text + " " + std::string(version()) +
           "\n(c) Kwadratix Leermiddelen\n"
           "Licentie GPLv3+: GNU GPL versie 3 of later <https://gnu.org/licenses/gpl.html>.\n"
           "Dit is vrije software: u mag het vrij wijzigen en verder verspreiden.\n"
           "Er is GEEN GARANTIE, voor zover de wet dit toestaat.\n";
}

}  // namespace

std::string_view version() { return PARABOLARIS_VERSION; }

std::optional<command_line_answer> answer_command_line(const program_texts& program,
                                                       std::span<const std::string_view> args) {
    bool options_ended = false;
    std::optional<option> answer;
    // Every argument is checked first: one that does not belong is a usage error also after
    // --help or --version. Of two good options, the first one answers.
    for (const std::string_view arg : args) {
        if (options_ended || arg == "-" || !arg.starts_with("-"))
            return refuse(program, "onverwacht argument '" + std::string(arg) + "'");
        if (arg == "--") {
            options_ended = true;
            continue;
        }
        const std::size_t equals = arg.find('=');
        const std::string_view bare = arg.substr(0, equals);
        const auto which = arg.starts_with("--") ? long_option(bare) : std::nullopt;
        if (!which) return refuse(program, "onbekende optie '" + std::string(arg) + "'");
        const std::string full = which == option::help ? "--help" : "--version";
        if (equals != std::string_view::npos) return refuse(program, "bij de optie '" + full + "' hoort geen waarde");
        if (!answer) answer = which;
    }
    if (answer == option::help) return command_line_answer{0, std::string(program.usage), {}};
    if (answer == option::version) return command_line_answer{0, version_text(program), {}};
    return std::nullopt;
}

std::optional<int> handle_command_line(const program_texts& program, int argc, char** argv) {
    const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const auto answer = answer_command_line(program, args);
    if (!answer) return std::nullopt;
    std::fputs(answer->err.c_str(), stderr);
    std::fputs(answer->out.c_str(), stdout);
    // --help > /dev/full must not report success.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "%.*s: schrijven naar de standaarduitvoer is mislukt\n", static_cast<int>(program.name.size()),
                     program.name.data());
        return 1;
    }
    return answer->exit_code;
}

}  // namespace pc
