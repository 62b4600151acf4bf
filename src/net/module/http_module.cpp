// SPDX-License-Identifier: GPL-3.0-or-later
// parabolaris-http.so: the class mode's HTTP calls on cpp-httplib, loaded by parabolaris
// only when it plays for a class (net/http_call.cpp). The library, its TLS and the shared
// C++ runtime it is built on are then mapped only by the programs that need them. Only C
// types cross: the program may carry a C++ runtime of its own.
#include <httplib.h>

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" {

// One request; the answer's status (0: no answer) and a malloc'd copy of its body, or of
// the library's error text when there was no answer.
__attribute__((visibility("default"))) int parabolaris_http_call(const char* server, const char* method,
                                                                 const char* path, const char* body,
                                                                 std::size_t body_length, int connect_seconds,
                                                                 int answer_seconds, char** reply,
                                                                 std::size_t* reply_length) {
    std::string text;
    int status = 0;
    try {
        httplib::Client client(server);
        client.set_connection_timeout(connect_seconds, 0);
        client.set_read_timeout(answer_seconds, 0);
        client.set_write_timeout(answer_seconds, 0);
        const httplib::Result result = std::strcmp(method, "GET") == 0
                                           ? client.Get(path)
                                           : client.Post(path, body, body_length, "application/json");
        if (result) {
            status = result->status;
            text = result->body;
        } else {
            text = httplib::to_string(result.error());
        }
    } catch (const std::exception& e) {
        text = e.what();
    }
    *reply_length = text.size();
    *reply = static_cast<char*>(std::malloc(text.size() + 1));
    if (*reply == nullptr) {
        *reply_length = 0;
        return 0;
    }
    std::memcpy(*reply, text.c_str(), text.size() + 1);
    return status;
}

__attribute__((visibility("default"))) void parabolaris_http_free(char* reply) { std::free(reply); }

}  // extern "C"
