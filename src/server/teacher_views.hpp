// SPDX-License-Identifier: GPL-3.0-or-later
// The teacher's pages as HTML, built from what teacher_export gathered: each function takes
// the data and gives the page, apart from HTTP. Tables sort by links in their headings
// (?sorteer=TABEL-KOLOM-op|af), so the pages need no script.
#pragma once
#include <string>
#include <string_view>

#include "server/teacher_export.hpp"

namespace server {

std::string html_escape(std::string_view text);
// A whole page around the body, with the site's style sheet.
std::string html_page(const std::string& title, const std::string& body);
extern const char* const teacher_style_sheet;

// 32 hex characters in groups of four: "3f9d-0c5e-...".
std::string grouped_key(const std::string& key);
// A key as typed, without blanks and dashes and in lower case.
std::string typed_key(std::string_view text);

// What a page needs to know of its request: the session's form token, the sort asked for,
// and a notice to show at the top.
struct view_context {
    std::string csrf;
    std::string sort;    // TABEL-KOLOM-op|af, or empty
    std::string notice;  // plain text
};

std::string overview_page(const class_overview& o, const view_context& c);
std::string pupil_page(const class_overview& pupil, const view_context& c);
// One game's answers; empty when the index is out of range.
std::string game_page(const class_overview& o, std::size_t game, const view_context& c);
std::string sign_in_page_html(const std::string& error, const std::string& class_code);
// A confirmation of a destructive action: what goes, and a red button that does it.
std::string confirm_page(const view_context& c, const std::string& title, const std::string& what_html,
                         const std::string& action, const std::string& name, const std::string& button_text);

// The link to a pupil's page.
std::string pupil_link(const std::string& name);

}  // namespace server
