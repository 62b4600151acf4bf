// SPDX-License-Identifier: GPL-3.0-or-later
// Text for a path segment or a query value: the class client's tickets in its paths, and the
// class server's messages on its redirects. Here, below both, so that neither copies it.
#pragma once
#include <string>
#include <string_view>

// Letters, digits and -._~ as they are, every other byte %XX (upper-case hex).
std::string percent_encoded(std::string_view text);
