// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/command.hpp"

#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/command_line.hpp"
#include "server/class_service.hpp"
#include "server/http_server.hpp"
#include "server/storage.hpp"

namespace server {
namespace {

constexpr std::string_view usage = R"(Gebruik: klasserver [--database URL] nieuwe-klas NAAM
         klasserver [--database URL] serve [--listen HOST:POORT] [--site MAP]
De klasserver van Parabolaris: een gedeelde lijst van beste spelers voor een klas.

Opdrachten:
  nieuwe-klas NAAM       een klas maken; toont de klascode (voor de leerlingen) en
                         de sleutel (voor de leraar; alleen nu te zien, bewaar hem)
  serve                  de API onder /api/v1/ aanbieden, met --site ook de webversie;
                         stopt netjes op SIGTERM of Ctrl-C

Opties:
      --database URL       de database (standaard: sqlite:klasserver.db in de huidige map)
      --listen HOST:POORT  waar serve luistert (standaard: 127.0.0.1:8150; poort 0: een vrije)
      --site MAP           de map van de webversie, als gewone bestanden aangeboden
      --help               deze hulp tonen en stoppen
      --version            de versie tonen en stoppen
)";

struct usage_error {
    std::string why;
};

struct parsed {
    std::string database = "sqlite:klasserver.db";
    std::string command;
    std::vector<std::string> operands;
    std::optional<std::string> listen, site;
    bool help = false, version = false;
};

parsed parse(int argc, char** argv) {
    parsed p;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (options_ended || arg == "-" || !arg.starts_with("-")) {
            if (p.command.empty())
                p.command = arg;
            else
                p.operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_ended = true;
            continue;
        }
        const std::size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        if (name == "--help" || name == "--version") {
            if (equals != std::string::npos) throw usage_error{"bij de optie '" + name + "' hoort geen waarde"};
            (name == "--help" ? p.help : p.version) = true;
            continue;
        }
        std::string* value_of = name == "--database" ? &p.database : nullptr;
        std::optional<std::string>* optional_value_of = name == "--listen" ? &p.listen
                                                        : name == "--site" ? &p.site
                                                                           : nullptr;
        if (!value_of && !optional_value_of) throw usage_error{"onbekende optie '" + arg + "'"};
        std::string value;
        if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
        } else {
            if (i + 1 >= argc) throw usage_error{"bij de optie '" + name + "' hoort een waarde"};
            value = argv[++i];
        }
        if (value.empty()) throw usage_error{"de optie '" + name + "' heeft een lege waarde"};
        if (value_of)
            *value_of = value;
        else
            *optional_value_of = value;
    }
    return p;
}

// "HOST:PORT", "[IPv6]:PORT", or a bare port.
serve_options parse_listen(const std::string& text) {
    serve_options options;
    std::string host = options.host, port_text = text;
    if (text.starts_with("[")) {
        const std::size_t close = text.find("]:");
        if (close == std::string::npos) throw usage_error{"--listen verwacht HOST:POORT, niet '" + text + "'"};
        host = text.substr(1, close - 1);
        port_text = text.substr(close + 2);
    } else if (const std::size_t colon = text.rfind(':'); colon != std::string::npos) {
        host = text.substr(0, colon);
        port_text = text.substr(colon + 1);
    }
    if (host.empty() || port_text.empty() || port_text.size() > 5 ||
        port_text.find_first_not_of("0123456789") != std::string::npos || std::stoi(port_text) > 65535)
        throw usage_error{"--listen verwacht HOST:POORT met een poort van 0 tot 65535, niet '" + text + "'"};
    options.host = host;
    options.port = std::stoi(port_text);
    return options;
}

int new_class(storage& store, const std::string& name) {
    class_service service(store);
    const auto made = service.create_class(name);
    std::cout << "klascode: " << made.code << "\nsleutel: " << made.key << '\n' << std::flush;
    return std::cout ? 0 : 1;
}

}  // namespace

int run_command_line(int argc, char** argv) {
    try {
        const parsed p = parse(argc, argv);
        if (p.help || p.version) {
            const std::string_view option[] = {p.help ? "--help" : "--version"};
            const auto answer = pc::answer_command_line({"klasserver", usage}, option);
            std::cout << answer->out << std::flush;
            return std::cout ? answer->exit_code : 1;
        }
        if (p.command.empty()) throw usage_error{"geef een opdracht: nieuwe-klas of serve"};
        if (p.command == "nieuwe-klas") {
            if (p.operands.size() != 1)
                throw usage_error{
                    "nieuwe-klas verwacht precies een NAAM (tussen aanhalingstekens als er spaties in staan)"};
            if (p.listen || p.site) throw usage_error{"--listen en --site horen bij serve"};
            if (!usable_class_name(p.operands.front())) throw usage_error{std::string(class_name_rule)};
        } else if (p.command == "serve") {
            if (!p.operands.empty()) throw usage_error{"onverwacht argument '" + p.operands.front() + "'"};
        } else {
            throw usage_error{"onbekende opdracht '" + p.command + "'"};
        }
        serve_options options = p.listen ? parse_listen(*p.listen) : serve_options{};
        if (p.site) {
            std::error_code ignored;
            if (!std::filesystem::is_directory(*p.site, ignored))
                throw usage_error{"de map '" + *p.site + "' voor --site bestaat niet"};
            options.site = *p.site;
        }

        std::unique_ptr<storage> store;
        try {
            store = open_storage(p.database);
        } catch (const std::invalid_argument& wrong) {
            throw usage_error{wrong.what()};
        }
        if (p.command == "nieuwe-klas") return new_class(*store, p.operands.front());
        return serve(*store, options);
    } catch (const usage_error& wrong) {
        std::cerr << "klasserver: " << wrong.why << '\n' << usage;
        return 2;
    } catch (const std::invalid_argument& wrong) {
        std::cerr << "klasserver: " << wrong.what() << '\n';
        return 2;
    } catch (const std::exception& failed) {
        std::cerr << "klasserver: " << failed.what() << '\n';
        return 1;
    }
}

}  // namespace server
