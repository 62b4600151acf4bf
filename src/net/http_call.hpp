// SPDX-License-Identifier: GPL-3.0-or-later
// One HTTP request to the class server. The HTTP library lives in the module
// parabolaris-http.so, loaded at the first call: beside the program (the build folder),
// else in lib/parabolaris/modules/ beside the program's bin/ folder.
#pragma once
#include <string>

struct http_reply {
    int status = 0;    // 0: no answer (server not reached, or the module missing)
    std::string body;  // the answer's body; without an answer, why not (English, for no one but a log)
};

// method "GET" or "POST" (body as JSON).
http_reply http_call(const std::string& server, const std::string& method, const std::string& path,
                     const std::string& body, int connect_seconds, int answer_seconds);

// Whether the module could be loaded; false with the loader's reason.
bool http_module_loaded(std::string& why_not);
