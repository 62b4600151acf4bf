// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/http_call.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <mutex>

namespace {

using call_function = int (*)(const char*, const char*, const char*, const char*, std::size_t, int, int, char**,
                              std::size_t*);
using free_function = void (*)(char*);

// Filled once by loaded() and only read afterwards. A null call is the sign that there is no
// module, and only then does error count: it can still hold the first place's failure when the
// second one loaded.
struct module {
    call_function call = nullptr;
    free_function release = nullptr;
    std::string error;
};

std::string program_folder() {
    char path[PATH_MAX];
    // readlink writes no closing zero, so the string is built from the length n.
    // "/opt/p/bin/parabolaris" gives "/opt/p/bin".
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    std::string exe(path, static_cast<std::size_t>(n));
    return exe.substr(0, exe.rfind('/'));
}

const module& loaded() {
    static module m;
    static std::once_flag once;
    // Threads that arrive together wait for one load. A failed load is remembered too: later calls
    // get the same reason without a new try.
    std::call_once(once, [] {
        const std::string folder = program_folder();
        void* handle = nullptr;
        // By the program's own place only: no search path or variable decides which code runs.
        for (const std::string& candidate :
             {folder + "/parabolaris-http.so", folder + "/../lib/parabolaris/modules/parabolaris-http.so"}) {
            // RTLD_NOW makes an unresolved function fail here, with a reason, and not halfway
            // through a request. The handle is never closed, so the two pointers stay valid.
            handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (handle) break;
            const char* why = ::dlerror();
            m.error = why ? why : candidate + ": not loaded";
        }
        if (!handle) return;
        m.call = reinterpret_cast<call_function>(::dlsym(handle, "parabolaris_http_call"));
        m.release = reinterpret_cast<free_function>(::dlsym(handle, "parabolaris_http_free"));
        if (!m.call || !m.release) {
            // Clearing call is enough, since callers test nothing else.
            m.call = nullptr;
            m.error = "parabolaris-http.so lacks its functions";
        }
    });
    return m;
}

}  // namespace

bool http_module_loaded(std::string& why_not) {
    const module& m = loaded();
    if (!m.call) why_not = m.error;
    return m.call != nullptr;
}

http_reply http_call(const std::string& server, const std::string& method, const std::string& path,
                     const std::string& body, int connect_seconds, int answer_seconds) {
    const module& m = loaded();
    if (!m.call) return {0, m.error};
    char* reply = nullptr;
    std::size_t length = 0;
    http_reply out;
    out.status = m.call(server.c_str(), method.c_str(), path.c_str(), body.data(), body.size(), connect_seconds,
                        answer_seconds, &reply, &length);
    if (reply) {
        out.body.assign(reply, length);
        // The module allocated the reply, so its own function frees it, after the copy.
        m.release(reply);
    }
    return out;
}
