// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/terminal/cups_printer.hpp"

#include <cups/cups.h>
#include <dlfcn.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/cp437.hpp"
#include "platform/machine.hpp"

namespace term {

namespace {

// Every exchange with the scheduler gives up after this long, so a hung or vanished
// scheduler holds the screen for a few seconds at most: about 4 s for the ready check
// and for the end of a printout (the library first waits a second for an early answer,
// then the answer's time), never more than 10 s.
constexpr double connect_timeout_s = 2.0;
constexpr double answer_timeout_s = 3.0;
constexpr double end_job_limit_s = 10.0;

// A printout is a few kilobytes; a channel asked to hold more than this is misused.
constexpr std::size_t printout_limit = 1 << 20;

// CUPS's text filter prints 10 characters an inch and 6 lines by default: the 81
// asterisks would wrap on A4 and the derivation take a second page.
constexpr const char* text_cpi = "12";
constexpr const char* text_lpi = "7";

// The libcups calls, looked up when the first printout starts: a program that never
// prints does not load the print client and what it pulls in (TLS, Kerberos, ...).
struct cups_library {
    decltype(&::cupsSetPasswordCB2) cupsSetPasswordCB2;
    decltype(&::httpConnect2) httpConnect2;
    decltype(&::cupsServer) cupsServer;
    decltype(&::ippPort) ippPort;
    decltype(&::cupsEncryption) cupsEncryption;
    decltype(&::httpSetTimeout) httpSetTimeout;
    decltype(&::cupsGetNamedDest) cupsGetNamedDest;
    decltype(&::cupsGetOption) cupsGetOption;
    decltype(&::cupsCopyDestInfo) cupsCopyDestInfo;
    decltype(&::cupsFindDestSupported) cupsFindDestSupported;
    decltype(&::ippGetCount) ippGetCount;
    decltype(&::ippGetString) ippGetString;
    decltype(&::ippNewRequest) ippNewRequest;
    decltype(&::ippAddString) ippAddString;
    decltype(&::cupsEncodeOptions2) cupsEncodeOptions2;
    decltype(&::cupsUser) cupsUser;
    decltype(&::httpSeparateURI) httpSeparateURI;
    decltype(&::cupsSendRequest) cupsSendRequest;
    decltype(&::ippLength) ippLength;
    decltype(&::httpClose) httpClose;
    decltype(&::cupsFreeDestInfo) cupsFreeDestInfo;
    decltype(&::cupsFreeDests) cupsFreeDests;
    decltype(&::cupsWriteRequestData) cupsWriteRequestData;
    decltype(&::cupsGetResponse) cupsGetResponse;
    decltype(&::ippGetStatusCode) ippGetStatusCode;
    decltype(&::ippDelete) ippDelete;
};

template <typename F>
bool find(void* handle, const char* name, F& function) {
    function = reinterpret_cast<F>(dlsym(handle, name));
    return function != nullptr;
}

// Loaded once and kept; null when the library is missing.
const cups_library* load_cups() {
    static const cups_library* loaded = []() -> const cups_library* {
        void* handle = dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) return nullptr;
        static cups_library lib{};
        const bool found = find(handle, "cupsSetPasswordCB2", lib.cupsSetPasswordCB2) &&
                           find(handle, "httpConnect2", lib.httpConnect2) &&
                           find(handle, "cupsServer", lib.cupsServer) &&
                           find(handle, "ippPort", lib.ippPort) &&
                           find(handle, "cupsEncryption", lib.cupsEncryption) &&
                           find(handle, "httpSetTimeout", lib.httpSetTimeout) &&
                           find(handle, "cupsGetNamedDest", lib.cupsGetNamedDest) &&
                           find(handle, "cupsGetOption", lib.cupsGetOption) &&
                           find(handle, "cupsCopyDestInfo", lib.cupsCopyDestInfo) &&
                           find(handle, "cupsFindDestSupported", lib.cupsFindDestSupported) &&
                           find(handle, "ippGetCount", lib.ippGetCount) &&
                           find(handle, "ippGetString", lib.ippGetString) &&
                           find(handle, "ippNewRequest", lib.ippNewRequest) &&
                           find(handle, "ippAddString", lib.ippAddString) &&
                           find(handle, "cupsEncodeOptions2", lib.cupsEncodeOptions2) &&
                           find(handle, "cupsUser", lib.cupsUser) &&
                           find(handle, "httpSeparateURI", lib.httpSeparateURI) &&
                           find(handle, "cupsSendRequest", lib.cupsSendRequest) &&
                           find(handle, "ippLength", lib.ippLength) &&
                           find(handle, "httpClose", lib.httpClose) &&
                           find(handle, "cupsFreeDestInfo", lib.cupsFreeDestInfo) &&
                           find(handle, "cupsFreeDests", lib.cupsFreeDests) &&
                           find(handle, "cupsWriteRequestData", lib.cupsWriteRequestData) &&
                           find(handle, "cupsGetResponse", lib.cupsGetResponse) &&
                           find(handle, "ippGetStatusCode", lib.ippGetStatusCode) &&
                           find(handle, "ippDelete", lib.ippDelete);
        return found ? &lib : nullptr;
    }();
    return loaded;
}

int give_up(http_t*, void*) { return 0; }

// The pupil is never asked for a password on the program's screen.
const char* no_password(const char*, http_t*, const char*, const char*, void*) { return nullptr; }

// A scheduler that closes the connection while we write would raise SIGPIPE and end the
// program without its terminal restored; the failed write is reported instead.
class sigpipe_blocked {
public:
    sigpipe_blocked() {
        sigset_t pipe_only;
        sigemptyset(&pipe_only);
        sigaddset(&pipe_only, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_only, &old_);
    }
    ~sigpipe_blocked() {
        sigset_t pipe_only;
        sigemptyset(&pipe_only);
        sigaddset(&pipe_only, SIGPIPE);
        const timespec now{0, 0};
        while (sigtimedwait(&pipe_only, nullptr, &now) == SIGPIPE) {
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    sigpipe_blocked(const sigpipe_blocked&) = delete;
    sigpipe_blocked& operator=(const sigpipe_blocked&) = delete;

private:
    sigset_t old_;
};

bool option_is(const cups_dest_t* dest, const char* name, const char* value) {
    const cups_library* cups = load_cups();
    const char* set = cups->cupsGetOption(name, dest->num_options, dest->options);
    return set != nullptr && std::strcmp(set, value) == 0;
}

double seconds_now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// How long an answer may take: its usual time, never past `until` (and not so little that
// the library would take it for "not set" and wait a minute).
double answer_wait(double until) { return std::clamp(until - seconds_now(), 0.1, answer_timeout_s); }

// A fresh connection whose connect and answers each wait at most their usual time, and
// never past `until` (a monotonic time); null when there is no time left or no scheduler.
http_t* connect_to_scheduler(double until) {
    const double left = until - seconds_now();
    if (left < 0.1) return nullptr;
    const cups_library* cups = load_cups();
    http_t* http =
        cups->httpConnect2(cups->cupsServer(), cups->ippPort(), nullptr, AF_UNSPEC, cups->cupsEncryption(), 1,
                           static_cast<int>(std::min(connect_timeout_s, left) * 1000), nullptr);
    if (http != nullptr) cups->httpSetTimeout(http, answer_wait(until), give_up, nullptr);
    return http;
}

// A raw queue passes a job to the printer unchanged: made as one ("Local Raw Printer"),
// or one that cannot take text, gets the printer bytes; every other queue has filters
// that render text for its printer.
bool takes_raw(http_t* http, cups_dest_t* dest, cups_dinfo_t* info) {
    if (option_is(dest, "printer-make-and-model", "Local Raw Printer")) return true;
    const cups_library* cups = load_cups();
    ipp_attribute_t* formats = cups->cupsFindDestSupported(http, dest, info, "document-format");
    if (formats == nullptr) return false;
    for (int i = 0; i < cups->ippGetCount(formats); ++i) {
        const char* format = cups->ippGetString(formats, i, nullptr);
        if (format != nullptr && std::strcmp(format, "text/plain") == 0) return false;
    }
    return true;
}

}  // namespace

bool print_format_setting(print_format& format, std::string& message) {
    const char* set = std::getenv("PARABOLARIS_PRINTFORMAT");
    format = print_format::automatic;
    if (set == nullptr || *set == '\0') return true;
    if (std::strcmp(set, "raw") == 0) {
        format = print_format::raw;
        return true;
    }
    if (std::strcmp(set, "text") == 0) {
        format = print_format::text;
        return true;
    }
    message = std::string("PARABOLARIS_PRINTFORMAT=") + set +
              " wordt niet begrepen: kies raw (de printerbytes ongewijzigd) of text (tekst die de printer"
              "service omzet), of laat de variabele weg.";
    return false;
}

std::string printer_text(const std::uint8_t* bytes, std::size_t count) {
    std::string text;
    text.reserve(count + count / 2);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t byte = bytes[i];
        if (byte == '\n' || byte == '\t' || byte == '\f') {
            text += static_cast<char>(byte);
        } else if (byte >= 32 && byte != 127) {
            text += pc::from_cp437(std::string(1, static_cast<char>(byte)));
        }
    }
    return text;
}

namespace {

// The connection and the default destination for one exchange; closed and freed at the end.
struct scheduler_link {
    http_t* http = nullptr;
    cups_dest_t* dest = nullptr;
    cups_dinfo_t* info = nullptr;

    scheduler_link() = default;
    scheduler_link(const scheduler_link&) = delete;
    scheduler_link& operator=(const scheduler_link&) = delete;
    ~scheduler_link() {
        const cups_library* cups = load_cups();
        if (info != nullptr) cups->cupsFreeDestInfo(info);
        if (dest != nullptr) cups->cupsFreeDests(1, dest);
        // Closed before the whole request was sent, the connection leaves the scheduler a
        // broken upload, which it discards: nothing of it is printed.
        if (http != nullptr) cups->httpClose(http);
    }

    // The default destination, when it is there, not stopped and accepting jobs.
    bool find_ready_destination(double until) {
        const cups_library* cups = load_cups();
        cups->cupsSetPasswordCB2(no_password, nullptr);
        http = connect_to_scheduler(until);
        if (http == nullptr) return false;
        dest = cups->cupsGetNamedDest(http, nullptr, nullptr);
        if (dest == nullptr) return false;
        // 5 is "stopped"; a queue that refuses jobs would only fail later.
        return !option_is(dest, "printer-state", "5") && !option_is(dest, "printer-is-accepting-jobs", "false");
    }
};

// The queue's own address and the resource to post to, from what the scheduler says of it.
void queue_address(const cups_dest_t* dest, std::string& uri, std::string& resource) {
    const cups_library* cups = load_cups();
    const char* supported = cups->cupsGetOption("printer-uri-supported", dest->num_options, dest->options);
    char scheme[32], user[256], host[256], path[1024];
    int port = 0;
    if (supported != nullptr &&
        cups->httpSeparateURI(HTTP_URI_CODING_ALL, supported, scheme, sizeof scheme, user, sizeof user, host,
                              sizeof host, &port, path, sizeof path) >= HTTP_URI_STATUS_OK) {
        uri = supported;
        resource = path;
        return;
    }
    resource = std::string("/printers/") + dest->name;
    uri = std::string("ipp://localhost") + resource;
}

}  // namespace

cups_printer::~cups_printer() = default;  // a printout never completed was never sent

bool cups_printer::ready() {
    const cups_library* cups = load_cups();
    if (cups == nullptr) return false;  // no print client installed: no printer either
    print_format format;
    std::string unused;
    if (!print_format_setting(format, unused)) return false;  // refused at start already
    const sigpipe_blocked guard;
    scheduler_link link;
    return link.find_ready_destination(seconds_now() + connect_timeout_s + answer_timeout_s);
}

int cups_printer::write(const std::uint8_t* bytes, std::size_t count) {
    if (broken_) return pc::machine::printer_not_ready;
    if (!under_way_) {
        // The printer check: nothing is sent yet, so the next printout may find it ready.
        if (!ready()) return pc::machine::printer_not_ready;
        under_way_ = true;
        printout_.clear();
    }
    if (count > printout_limit - printout_.size()) {
        broken_ = true;
        printout_.clear();
        return pc::machine::printer_not_ready;
    }
    printout_.append(reinterpret_cast<const char*>(bytes), count);
    return 0;
}

int cups_printer::end_job() {
    const bool failed = broken_;
    const bool started = under_way_;
    broken_ = false;
    under_way_ = false;
    std::string document;
    document.swap(printout_);
    if (failed) return pc::machine::printer_not_ready;
    if (!started) return 0;
    return send(document) ? 0 : pc::machine::printer_not_ready;
}

bool cups_printer::send(const std::string& printout) {
    const cups_library* cups = load_cups();  // loaded: the printer check found a printer
    print_format format;
    std::string unused;
    print_format_setting(format, unused);
    const double until = seconds_now() + end_job_limit_s;
    const sigpipe_blocked guard;
    scheduler_link link;
    if (!link.find_ready_destination(until)) return false;
    cups->httpSetTimeout(link.http, answer_wait(until), give_up, nullptr);
    link.info = cups->cupsCopyDestInfo(link.http, link.dest);
    if (link.info == nullptr) return false;
    const bool text =
        format == print_format::text || (format == print_format::automatic && !takes_raw(link.http, link.dest, link.info));
    const std::string document =
        text ? printer_text(reinterpret_cast<const std::uint8_t*>(printout.data()), printout.size()) : printout;

    // One Print-Job request with the whole document: the scheduler makes a job of it only
    // once it has read all of it, so a printout that breaks off leaves no job behind, not
    // even an empty one, whether the scheduler is reached again or not.
    std::string uri, resource;
    queue_address(link.dest, uri, resource);
    ipp_t* request = cups->ippNewRequest(IPP_OP_PRINT_JOB);
    cups->ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    cups->ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cups->cupsUser());
    cups->ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, "Parabolaris");
    cups->ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                       text ? "text/plain; charset=utf-8" : CUPS_FORMAT_RAW);
    cups_option_t text_options[] = {{const_cast<char*>("cpi"), const_cast<char*>(text_cpi)},
                                    {const_cast<char*>("lpi"), const_cast<char*>(text_lpi)}};
    if (text) cups->cupsEncodeOptions2(request, 2, text_options, IPP_TAG_JOB);
    cups->httpSetTimeout(link.http, answer_wait(until), give_up, nullptr);
    bool sent = cups->cupsSendRequest(link.http, request, resource.c_str(),
                                                  cups->ippLength(request) + document.size()) == HTTP_STATUS_CONTINUE;
    cups->ippDelete(request);
    sent = sent && (document.empty() || cups->cupsWriteRequestData(link.http, document.data(), document.size()) ==
                                            HTTP_STATUS_CONTINUE);
    if (!sent) return false;
    // The response itself, not cupsLastError: after a time-out the library can leave the
    // status of the previous request there.
    cups->httpSetTimeout(link.http, answer_wait(until), give_up, nullptr);
    ipp_t* response = cups->cupsGetResponse(link.http, resource.c_str());
    const bool taken = response != nullptr && cups->ippGetStatusCode(response) <= IPP_STATUS_OK_EVENTS_COMPLETE;
    if (response != nullptr) cups->ippDelete(response);
    return taken;
}

}  // namespace term
