// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/http/static_files.hpp"

#include <fstream>
#include <iterator>
#include <optional>
#include <utility>
#include <string_view>

namespace server::http {
namespace {

// Only the last extension counts, and case matters: "a.min.js" gives ".js", while "A.HTML" matches
// nothing and goes out as application/octet-stream.
std::string type_of(const std::filesystem::path& file) {
    static const std::pair<std::string_view, std::string_view> types[] = {
        {".html", "text/html"},           {".htm", "text/html"},
        {".css", "text/css"},             {".js", "text/javascript"},
        {".mjs", "text/javascript"},      {".json", "application/json"},
        {".map", "application/json"},     {".wasm", "application/wasm"},
        {".webmanifest", "application/manifest+json"},
        {".woff2", "font/woff2"},         {".woff", "font/woff"},
        {".ttf", "font/ttf"},             {".svg", "image/svg+xml"},
        {".png", "image/png"},            {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},          {".gif", "image/gif"},
        {".ico", "image/x-icon"},         {".webp", "image/webp"},
        {".txt", "text/plain"},           {".xml", "application/xml"},
        {".pdf", "application/pdf"},      {".LICENSE", "text/plain"},
    };
    const std::string extension = file.extension().string();
    for (const auto& [ending, type] : types)
        if (extension == ending) return std::string(type);
    return "application/octet-stream";
}

// The result is a view into the caller's text, so it lives no longer than that text. Text of only
// blanks gives an empty view.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The weight Accept-Encoding gives a coding, in thousandths: 0 when refused or not named
// (nor by "*"). A weight that cannot be read counts as a refusal.
int weight_of(std::string_view accepted, std::string_view coding) {
    // Kept apart so that a coding's own entry beats "*" in either order: "*;q=1, br;q=0" gives 0
    // for br. When an entry is repeated, the last one counts.
    std::optional<int> named, any;
    while (!accepted.empty()) {
        const std::size_t comma = std::min(accepted.find(','), accepted.size());
        std::string_view item = accepted.substr(0, comma);
        // The last item has no comma after it, and removing more than is left would be undefined,
        // hence the min.
        accepted.remove_prefix(std::min(comma + 1, accepted.size()));
        const std::size_t semicolon = std::min(item.find(';'), item.size());
        const std::string_view name = trimmed(item.substr(0, semicolon));
        int weight = 1000;
        for (std::string_view rest = item.substr(semicolon); !rest.empty();) {
            rest.remove_prefix(1);  // the ';'
            const std::size_t next = std::min(rest.find(';'), rest.size());
            const std::string_view parameter = trimmed(rest.substr(0, next));
            rest.remove_prefix(next);
            // Parameters other than q are passed over; rest has already moved on, so the loop
            // still ends.
            if (parameter.size() < 2 || (parameter[0] != 'q' && parameter[0] != 'Q') || parameter[1] != '=') continue;
            // 0, 0.5, 1.000: at most three decimals, never above 1.
            const std::string_view value = trimmed(parameter.substr(2));
            // Stays -1 if any check below breaks off, and becomes 0 after the loop.
            weight = -1;
            if (value.empty() || (value[0] != '0' && value[0] != '1')) break;
            int whole = value[0] - '0', thousandths = 0, digits = 0;
            bool ok = value.size() == 1 || value[1] == '.';
            // Starts past the digit and the dot. A fourth decimal or a non-digit clears ok; "0."
            // has no decimals and counts as 0.
            for (std::size_t i = 2; ok && i < value.size(); ++i, ++digits) {
                ok = digits < 3 && value[i] >= '0' && value[i] <= '9';
                if (ok) thousandths = thousandths * 10 + (value[i] - '0');
            }
            if (!ok) break;
            // Scales to thousandths: "0.5" leaves 5 with one digit, then 50, then 500.
            for (; digits < 3; ++digits) thousandths *= 10;
            weight = whole * 1000 + thousandths;
            // "1.001" comes to 1001 and is refused; "1.000" is exactly 1000.
            if (weight > 1000) weight = -1;
        }
        if (weight < 0) weight = 0;
        if (same_name(name, coding)) named = weight;
        else if (name == "*") any = weight;
    }
    return named ? *named : any ? *any : 0;
}

bool read_file(const std::filesystem::path& file, std::string& bytes) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return false;
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

// Sets nothing on res until the bytes have been read, so after false the caller can still build
// its own refusal.
bool static_site::serve(const request& req, response& res) const {
    if (req.method != "GET" && req.method != "HEAD") return false;
    if (req.path.empty() || req.path[0] != '/') return false;
    // Every part a plain name: no "..", no empty part but a final one, no NUL or backslash.
    std::filesystem::path file = root_;
    // Starts after the leading slash. The <= lets a final empty part through: "/" and "/a/" each
    // end in one and get index.html, while "/a//b" has one in the middle and is refused.
    std::size_t at = 1;
    while (at <= req.path.size()) {
        const std::size_t end = std::min(req.path.find('/', at), req.path.size());
        const std::string_view part(req.path.data() + at, end - at);
        if (part.empty()) {
            if (end != req.path.size()) return false;
            file /= "index.html";
        } else {
            if (part == "." || part == ".." || part.find('\0') != std::string_view::npos ||
                part.find('\\') != std::string_view::npos)
                return false;
            // A part holds no slash, so on POSIX it cannot be an absolute path, which would
            // replace root_ instead of extending it.
            file /= std::string(part);
        }
        at = end + 1;
    }
    std::error_code error;
    // A folder asked for without its final slash stops here, as only the slash adds index.html.
    if (!std::filesystem::is_regular_file(file, error)) return false;
    // The copies the site build puts beside a file: brotli, else gzip, whichever the browser
    // weighs higher. A copy is only ever the encoding of the file beside it, so a request for
    // "x.js.br" itself gets those bytes as they are, without a Content-Encoding.
    const std::string accepted = req.header_value("Accept-Encoding");
    // Set by any copy on disk, even one the browser refuses: the plain answer also depends on
    // Accept-Encoding, and a shared cache must know that.
    bool has_copy = false;
    std::string bytes;
    const char* encoding = nullptr;
    struct copy_kind { const char* coding; const char* ending; int weight; };
    copy_kind kinds[] = {{"br", ".br", weight_of(accepted, "br")}, {"gzip", ".gz", weight_of(accepted, "gzip")}};
    // Strictly greater, so a tie keeps brotli: "gzip, br" weighs both 1000, while "br;q=0.5, gzip"
    // puts gzip first.
    if (kinds[1].weight > kinds[0].weight) std::swap(kinds[0], kinds[1]);
    for (const copy_kind& kind : kinds) {
        std::filesystem::path copy = file;
        // Appends to the name itself, "app.js" to "app.js.br"; /= would look inside a folder.
        copy += kind.ending;
        if (!std::filesystem::is_regular_file(copy, error)) continue;
        has_copy = true;
        // A copy that cannot be read leaves encoding null, so the next kind is tried and then the
        // plain file.
        if (!encoding && kind.weight > 0 && read_file(copy, bytes)) encoding = kind.coding;
    }
    if (!encoding && !read_file(file, bytes)) return false;
    res.status = 200;
    // The type comes from the plain file's name; the copy's ".br" or ".gz" would give
    // application/octet-stream.
    res.set_content(std::move(bytes), type_of(file));
    if (encoding) res.set_header("Content-Encoding", encoding);
    if (has_copy) res.set_header("Vary", "Accept-Encoding");
    return true;
}

}  // namespace server::http
