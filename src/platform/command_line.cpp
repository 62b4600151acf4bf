// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/command_line.hpp"

#include <cstdio>
#include <vector>

namespace pc {
namespace {

// What long_option can recognise; `value` stands for the one option a program may name in
// value_option, so its text comes from program_texts.
enum class option { help, version, value };

// The long option an argument names, allowing any unambiguous start ("--vers").
std::optional<option> long_option(std::string_view arg, std::string_view value_option) {
    // The caller has already seen the leading "--", so "--vers" leaves "vers".
    const std::string_view name = arg.substr(2);
    // Every name starts with the empty string, so without this "--=x" would count as --help.
    if (name.empty()) return std::nullopt;
    // The three names start with different letters, so any start that fits one is unambiguous.
    if (std::string_view("help").starts_with(name)) return option::help;
    if (std::string_view("version").starts_with(name)) return option::version;
    // Tried last: a value option starting with h or v would lose its shortest forms to the two
    // above.
    if (!value_option.empty() && value_option.starts_with(name)) return option::value;
    return std::nullopt;
}

// Fills only `err`; the usage brings its own final newline.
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

// `value` is written while the arguments are read, so it may already be set when a later argument
// is refused or --help answers.
std::optional<command_line_answer> answer_command_line(const program_texts& program,
                                                       std::span<const std::string_view> args,
                                                       std::optional<std::string>* value) {
    bool options_ended = false;
    std::optional<option> answer;
    // Every argument is checked first: one that does not belong is a usage error also after
    // --help or --version. Of two good options, the first one answers.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // No program takes plain arguments, so anything after "--" is refused, even a second "--".
        // A lone "-" counts as plain too.
        if (options_ended || arg == "-" || !arg.starts_with("-"))
            return refuse(program, "onverwacht argument '" + std::string(arg) + "'");
        if (arg == "--") {
            options_ended = true;
            continue;
        }
        // "--klas=URL" gives the bare "--klas"; without '=' find returns npos and substr keeps the
        // whole argument.
        const std::size_t equals = arg.find('=');
        const std::string_view bare = arg.substr(0, equals);
        const auto which = arg.starts_with("--") ? long_option(bare, program.value_option) : std::nullopt;
        if (!which) return refuse(program, "onbekende optie '" + std::string(arg) + "'");
        if (which == option::value) {
            const std::string full = "--" + std::string(program.value_option);
            std::string given;
            // The next argument is taken as it stands, even one with dashes: "--klas --help" gives
            // the value "--help". The ++i keeps the loop from reading it again. "--klas=" does not
            // look further and is refused as empty.
            if (equals != std::string_view::npos) given = std::string(arg.substr(equals + 1));
            else if (i + 1 < args.size()) given = std::string(args[++i]);
            if (given.empty()) return refuse(program, "bij de optie '" + full + "' hoort een waarde");
            if (value) *value = std::move(given);
            continue;
        }
        const std::string full = which == option::help ? "--help" : "--version";
        // `full` names the option in full, also when a shortened form such as "--he=1" was typed.
        if (equals != std::string_view::npos) return refuse(program, "bij de optie '" + full + "' hoort geen waarde");
        if (!answer) answer = which;
    }
    if (answer == option::help) return command_line_answer{0, std::string(program.usage), {}};
    if (answer == option::version) return command_line_answer{0, version_text(program), {}};
    return std::nullopt;
}

std::optional<int> handle_command_line(const program_texts& program, int argc, char** argv,
                                       std::optional<std::string>* value) {
    // With argc 0 there is no program name to skip; adding 1 would start the range past its end.
    const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const auto answer = answer_command_line(program, args, value);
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
