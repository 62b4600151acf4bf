// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/command.hpp"

#include <chrono>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/command_line.hpp"
#include "server/class_service.hpp"
#include "server/http_server.hpp"
#include "server/secrets.hpp"
#include "server/teacher_export.hpp"
#include "server/teacher_views.hpp"
#include "server/storage.hpp"

namespace server {
namespace {

// Turns the program's arguments into one action on the class database and an exit code.
// run_command_line has parse collect options and operands without regard to the command, then
// checks which of them go together and converts the dates, the listen address and the limits. Only
// then does it open the storage and pass it to new_class, results, erase_pupil or serve, so a
// mistake found by those checks leaves the database untouched. A wrong argument is reported by
// throwing usage_error, which ends in one place as the reason, this text and exit code 2.
constexpr std::string_view usage = R"(Gebruik: klasserver [--database URL] nieuwe-klas NAAM [--zonder-live-controle]
         klasserver [--database URL] serve [--listen HOST:POORT] [--site MAP] [--trusted-proxy ADRES]
                                           [--header-timeout S] [--body-timeout S] [--idle-timeout S]
                                           [--max-connections N] [--max-per-address N]
         klasserver [--database URL] uitslagen KLASCODE [--csv | --vragen] [--van DATUM] [--tot DATUM]
         klasserver [--database URL] wis-leerling KLASCODE NAAM
De klasserver van Parabolaris: een gedeelde lijst van beste spelers voor een klas,
en voor de leraar de pagina /leraar met de uitslagen van de klas.

Opdrachten:
  nieuwe-klas NAAM       een klas maken; toont de klascode (voor de leerlingen) en
                         de sleutel (voor de leraar; alleen nu te zien, bewaar hem)
  serve                  de API onder /api/v1/ aanbieden, met --site ook de webversie;
                         stopt netjes op SIGTERM of Ctrl-C
  uitslagen KLASCODE     de toplijst, spellen, oefeningen, afleidingen en leerlingen
                         als JSON; met --csv de uitslagen als CSV voor een spreadsheet,
                         met --vragen de antwoorden per vraag als CSV
  wis-leerling KLASCODE NAAM
                         alles van deze leerling in de klas wissen: spellen, oefeningen,
                         afleidingen en plaatsen in de toplijst (hoofdletters en
                         spaties in de naam tellen niet)

Opties:
      --database URL       de database: sqlite:BESTAND (standaard: sqlite:klasserver.db in de
                           huidige map) of postgresql://GEBRUIKER@HOST/DATABASE, gedeeld door
                           meer klasservers tegelijk
      --listen HOST:POORT  waar serve luistert (standaard: 127.0.0.1:8150; poort 0: een vrije)
      --site MAP           de map van de webversie, als gewone bestanden aangeboden
      --trusted-proxy ADRES
                           het adres van de proxy ervoor; alleen van dat adres gelden
                           X-Forwarded-Proto en X-Forwarded-For (https: Secure-cookie); elke
                           route ziet dan het doorgegeven adres van de leerling
      --header-timeout S   bij serve: seconden voor de hele kop van een verzoek (standaard 10)
      --body-timeout S     bij serve: seconden voor de hele inhoud van een verzoek (standaard 30)
      --idle-timeout S     bij serve: seconden dat een open verbinding op een volgend verzoek
                           mag wachten (standaard 20)
      --max-connections N  bij serve: open verbindingen in totaal (standaard 4096)
      --max-per-address N  bij serve: open verbindingen van een adres (standaard 512; een school
                           achter een NAT deelt een adres)
      --csv                bij uitslagen: CSV (puntkomma's, UTF-8 met BOM) in plaats van JSON
      --zonder-live-controle
                           bij nieuwe-klas: "spellen zonder live-controle toelaten" staat
                           aan (spellen die de server niet live volgde, tellen zonder
                           goedkeuring van de leraar)
      --vragen             bij uitslagen: de antwoorden per vraag als CSV
      --van DATUM, --tot DATUM
                           bij uitslagen: alleen wat van DATUM tot en met DATUM is
                           ingeleverd (jjjj-mm-dd of dd-mm-jjjj)
      --help               deze hulp tonen en stoppen
      --version            de versie tonen en stoppen
)";

// Not derived from std::exception, so a handler for standard exceptions cannot take it;
// run_command_line catches it by its own type and prints the usage text after the reason.
struct usage_error {
    std::string why;
};

struct parsed {
    std::string database = "sqlite:klasserver.db";
    std::string command;
    std::vector<std::string> operands;
    // Unset means the option was not given; parse refuses empty values, so one that is set holds
    // text.
    std::optional<std::string> listen, site, trusted_proxy, from, to;
    // Kept as text because set_limit checks the values later, once the command is known to be
    // serve. They are applied in this order, so of an option given twice the later value wins.
    std::vector<std::pair<std::string, std::string>> limits;  // serve's limit options as given
    bool help = false, version = false, csv = false, questions = false, unwitnessed = false;
};

// serve's limits: the option, its largest value, and where it goes.
struct limit_option {
    std::string_view name;
    long long most;
    bool seconds;
};
// A new option needs a row here and a branch of its own in set_limit, where the last branch takes
// whatever name is left over. A largest value of more than seven digits would also need the length
// test there widened.
constexpr limit_option limit_options[] = {
    {"--header-timeout", 3600, true}, {"--body-timeout", 3600, true},       {"--idle-timeout", 3600, true},
    {"--max-connections", 1'000'000, false}, {"--max-per-address", 1'000'000, false},
};

bool is_limit_option(std::string_view name) {
    for (const limit_option& o : limit_options)
        if (o.name == name) return true;
    return false;
}

// Checks one value against its row in limit_options and stores it in l. For "--idle-timeout" with
// "20" the value lies within 1 to 3600 and idle_time becomes 20000 milliseconds.
void set_limit(http::limits& l, const std::string& name, const std::string& text) {
    for (const limit_option& o : limit_options) {
        if (o.name != name) continue;
        // The length is tested before std::stoll runs, so a long row of digits cannot overflow.
        // Text with a sign, a space or a letter counts as 0 and is refused by the same range test
        // as a real 0.
        const bool digits = !text.empty() && text.size() <= 7 && text.find_first_not_of("0123456789") == std::string::npos;
        const long long value = digits ? std::stoll(text) : 0;
        if (value < 1 || value > o.most)
            throw usage_error{name + " verwacht een geheel aantal " + (o.seconds ? "seconden" : "verbindingen") +
                              " van 1 tot " + std::to_string(o.most) + ", niet '" + text + "'"};
        const std::chrono::milliseconds time(value * 1000);
        if (name == "--header-timeout") l.header_time = time;
        else if (name == "--body-timeout") l.body_time = time;
        else if (name == "--idle-timeout") l.idle_time = time;
        else if (name == "--max-connections") l.max_connections = static_cast<std::size_t>(value);
        else l.max_per_address = static_cast<std::size_t>(value);
    }
}

// Walks the arguments once. The first word that is not an option becomes the command and later
// ones its operands, so options may stand before, between or after them.
parsed parse(int argc, char** argv) {
    parsed p;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A lone "-" counts as a word, and after "--" everything does, so a name with a leading
        // dash can be given: in "nieuwe-klas -- -4a" the operand is "-4a".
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
        // Without an equals sign this is npos and substr takes the whole argument. Only the first
        // one splits: "--database=sqlite:a=b" has the value "sqlite:a=b".
        const std::size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        if (name == "--help" || name == "--version" || name == "--csv" || name == "--vragen" ||
            name == "--zonder-live-controle") {
            if (equals != std::string::npos) throw usage_error{"bij de optie '" + name + "' hoort geen waarde"};
            (name == "--help"                   ? p.help
             : name == "--csv"                  ? p.csv
             : name == "--vragen"               ? p.questions
             : name == "--zonder-live-controle" ? p.unwitnessed
                                                : p.version) = true;
            continue;
        }
        std::string* value_of = name == "--database" ? &p.database : nullptr;
        std::optional<std::string>* optional_value_of = name == "--listen"          ? &p.listen
                                                        : name == "--site"          ? &p.site
                                                        : name == "--trusted-proxy" ? &p.trusted_proxy
                                                        : name == "--van"           ? &p.from
                                                        : name == "--tot"           ? &p.to
                                                                                    : nullptr;
        const bool limit = is_limit_option(name);
        if (!value_of && !optional_value_of && !limit) throw usage_error{"onbekende optie '" + arg + "'"};
        std::string value;
        if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
        } else {
            if (i + 1 >= argc) throw usage_error{"bij de optie '" + name + "' hoort een waarde"};
            // Taken as it is, even with a leading dash; the increment keeps the loop from reading
            // the value again as an argument.
            value = argv[++i];
        }
        if (value.empty()) throw usage_error{"de optie '" + name + "' heeft een lege waarde"};
        if (limit)
            p.limits.emplace_back(name, value);
        else if (value_of)
            *value_of = value;
        else
            *optional_value_of = value;
    }
    return p;
}

// "HOST:PORT", "[IPv6]:PORT", or a bare port.
serve_options parse_listen(const std::string& text) {
    serve_options options;
    // For a bare port the host stays the default of serve_options.
    std::string host = options.host, port_text = text;
    if (text.starts_with("[")) {
        // In "[::1]:8150" the bracket closes at index 4, so the host is the 3 characters from
        // index 1, "::1", and the port starts at index 6.
        const std::size_t close = text.find("]:");
        if (close == std::string::npos) throw usage_error{"--listen verwacht HOST:POORT, niet '" + text + "'"};
        host = text.substr(1, close - 1);
        port_text = text.substr(close + 2);
    } else if (const std::size_t colon = text.rfind(':'); colon != std::string::npos) {
        host = text.substr(0, colon);
        port_text = text.substr(colon + 1);
    }
    // The order matters: std::stoi is reached only with one to five digits, which fit an int.
    // "localhost" without a port arrives here as port text and is refused, ":8150" for its empty
    // host.
    if (host.empty() || port_text.empty() || port_text.size() > 5 ||
        port_text.find_first_not_of("0123456789") != std::string::npos || std::stoi(port_text) > 65535)
        throw usage_error{"--listen verwacht HOST:POORT met een poort van 0 tot 65535, niet '" + text + "'"};
    options.host = host;
    options.port = std::stoi(port_text);
    return options;
}

// The setting has to follow create_class, because it is stored under the code which that call
// returns.
int new_class(storage& store, const std::string& name, bool allow_unwitnessed) {
    class_service service(store);
    const auto made = service.create_class(name);
    if (allow_unwitnessed) store.set_allow_unwitnessed(made.code, true);
    // The key in groups of four, to write down; it is taken with or without the dashes.
    std::cout << "klascode: " << made.code << "\nsleutel: " << grouped_key(made.key) << '\n' << std::flush;
    // The flush brings a failed write to light in the stream's state, so a code or key that could
    // not be written gives exit code 1, although the class is stored by then.
    return std::cout ? 0 : 1;
}

// Text that is no class code and a code without a class end in the same exception, which gives
// exit code 2 without the usage text. The row is kept in the caller's found, so the returned
// reference is good only while that optional lives and is not assigned again.
const class_row& known_class(storage& store, const std::string& typed, std::optional<class_row>& found) {
    if (const auto code = normalise_class_code(typed)) found = store.find_class(*code);
    if (!found) throw std::invalid_argument("onbekende klascode '" + typed + "'");
    return *found;
}

// An option that was not given leaves its side of the range unset. The end is the start of the day
// after --tot, not the start of that day itself.
date_range range_of(const parsed& p) {
    date_range range;
    if (p.from) {
        range.from = parse_day(*p.from);
        if (!range.from) throw usage_error{"--van verwacht een datum als jjjj-mm-dd of dd-mm-jjjj, niet '" + *p.from + "'"};
    }
    if (p.to) {
        // 36 hours after a day's start fall inside the next day whether the day lasts 23, 24 or 25
        // hours: at 13:00, 12:00 or 11:00. Writing that moment as a date and parsing it again
        // gives the next day's start, which adding 24 hours would miss when the clock changes.
        const auto day = parse_day(*p.to);
        if (!day) throw usage_error{"--tot verwacht een datum als jjjj-mm-dd of dd-mm-jjjj, niet '" + *p.to + "'"};
        // Up to and including that day.
        range.to = parse_day(dutch_date(*day + 36LL * 3600 * 1000));
    }
    return range;
}

int results(storage& store, const std::string& code, const parsed& p) {
    // Declared here because known_class returns a reference into it, which load_overview then
    // reads.
    std::optional<class_row> found;
    const class_overview overview = load_overview(store, known_class(store, code, found), range_of(p));
    std::cout << (p.csv ? overview_csv(overview) : p.questions ? answers_csv(overview) : overview_json(overview) + "\n")
              << std::flush;
    return std::cout ? 0 : 1;
}

int erase_pupil(storage& store, const std::string& code, const std::string& name) {
    std::optional<class_row> found;
    // An unknown class throws here, before anything is erased.
    const class_row& cls = known_class(store, code, found);
    const erased_counts erased = store.erase_pupil(cls.code, name, refill_list);
    std::cout << erased_text(erased, name) << '\n' << std::flush;
    return std::cout ? 0 : 1;
}

}  // namespace

int run_command_line(int argc, char** argv) {
    try {
        const parsed p = parse(argc, argv);
        // Answered before a command is required, so both work without one, and help wins when both
        // are given. parse has already run, so an unknown option beside --help is still an error.
        if (p.help || p.version) {
            const std::string_view option[] = {p.help ? "--help" : "--version"};
            const auto answer = pc::answer_command_line({"klasserver", usage}, option);
            std::cout << answer->out << std::flush;
            return std::cout ? answer->exit_code : 1;
        }
        if (p.command.empty()) throw usage_error{"geef een opdracht: nieuwe-klas, serve, uitslagen of wis-leerling"};
        if (p.csv && p.command != "uitslagen") throw usage_error{"--csv hoort bij uitslagen"};
        if ((p.questions || p.from || p.to) && p.command != "uitslagen")
            throw usage_error{"--vragen, --van en --tot horen bij uitslagen"};
        if (p.csv && p.questions) throw usage_error{"kies --csv of --vragen, niet allebei"};
        // results works out the same range again; doing it here too refuses a bad date before the
        // database is opened.
        const date_range range = range_of(p);
        // The same day for both passes, since the end is then the next day's start. With --tot one
        // day before --van the end equals the start, so equality has to be refused too.
        if (range.from && range.to && *range.to <= *range.from) throw usage_error{"--tot ligt voor --van"};
        if (p.trusted_proxy && p.command != "serve") throw usage_error{"--trusted-proxy hoort bij serve"};
        if (!p.limits.empty() && p.command != "serve") throw usage_error{p.limits.front().first + " hoort bij serve"};
        if (p.command == "nieuwe-klas") {
            if (p.operands.size() != 1)
                throw usage_error{
                    "nieuwe-klas verwacht precies een NAAM (tussen aanhalingstekens als er spaties in staan)"};
            if (p.listen || p.site) throw usage_error{"--listen en --site horen bij serve"};
            if (!usable_class_name(p.operands.front())) throw usage_error{std::string(class_name_rule)};
        } else if (p.command == "serve") {
            if (!p.operands.empty()) throw usage_error{"onverwacht argument '" + p.operands.front() + "'"};
        } else if (p.command == "uitslagen" || p.command == "wis-leerling") {
            const std::size_t wanted = p.command == "uitslagen" ? 1 : 2;
            if (p.operands.size() != wanted)
                throw usage_error{p.command == "uitslagen" ? "uitslagen verwacht precies een KLASCODE"
                                                           : "wis-leerling verwacht een KLASCODE en een NAAM"};
            if (p.listen || p.site) throw usage_error{"--listen en --site horen bij serve"};
        } else {
            throw usage_error{"onbekende opdracht '" + p.command + "'"};
        }
        serve_options options = p.listen ? parse_listen(*p.listen) : serve_options{};
        if (p.site) {
            std::error_code ignored;
            // This overload returns false instead of throwing, so a directory that cannot be
            // examined gives the same message as a missing one.
            if (!std::filesystem::is_directory(*p.site, ignored))
                throw usage_error{"de map '" + *p.site + "' voor --site bestaat niet"};
            options.site = *p.site;
        }
        if (p.trusted_proxy) options.trusted_proxy = *p.trusted_proxy;
        for (const auto& [name, value] : p.limits) set_limit(options.limits, name, value);

        // Owned here until the command returns, so the commands can work with a plain reference
        // for their whole run.
        std::unique_ptr<storage> store;
        try {
            store = open_storage(p.database);
        } catch (const std::invalid_argument& wrong) {
            // Changed into usage_error so that the usage text follows. The same exception type
            // thrown by a command reaches the outer handler, which prints only its message.
            throw usage_error{wrong.what()};
        }
        if (p.command == "nieuwe-klas") return new_class(*store, p.operands.front(), p.unwitnessed);
        if (p.command == "uitslagen") return results(*store, p.operands.front(), p);
        if (p.command == "wis-leerling") return erase_pupil(*store, p.operands[0], p.operands[1]);
        return serve(*store, options);
    } catch (const usage_error& wrong) {
        std::cerr << "klasserver: " << wrong.why << '\n' << usage;
        return 2;
    } catch (const std::invalid_argument& wrong) {
        // This handler has to stand before the one for std::exception, its base class, or an
        // unknown class code would give exit code 1.
        std::cerr << "klasserver: " << wrong.what() << '\n';
        return 2;
    } catch (const std::exception& failed) {
        std::cerr << "klasserver: " << failed.what() << '\n';
        return 1;
    }
}

}  // namespace server
