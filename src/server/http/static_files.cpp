// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/http/static_files.hpp"

#include <fstream>
#include <iterator>
#include <string_view>

namespace server::http {
namespace {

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

}  // namespace

bool static_site::serve(const request& req, response& res) const {
    if (req.method != "GET" && req.method != "HEAD") return false;
    if (req.path.empty() || req.path[0] != '/') return false;
    // Every part a plain name: no "..", no empty part but a final one, no NUL or backslash.
    std::filesystem::path file = root_;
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
            file /= std::string(part);
        }
        at = end + 1;
    }
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return false;
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return false;
    res.status = 200;
    res.set_content(std::move(bytes), type_of(file));
    return true;
}

}  // namespace server::http
