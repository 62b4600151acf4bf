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
// scheduler holds the screen for a few seconds at most: about 3 s for the ready check
// and for a printout that breaks off, and the end of a printout never more than 10 s.
constexpr double connect_timeout_s = 2.0;
constexpr double answer_timeout_s = 3.0;
constexpr double end_job_limit_s = 10.0;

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
    decltype(&::cupsCreateDestJob) cupsCreateDestJob;
    decltype(&::cupsStartDestDocument) cupsStartDestDocument;
    decltype(&::cupsCancelDestJob) cupsCancelDestJob;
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
                           find(handle, "cupsCreateDestJob", lib.cupsCreateDestJob) &&
                           find(handle, "cupsStartDestDocument", lib.cupsStartDestDocument) &&
                           find(handle, "cupsCancelDestJob", lib.cupsCancelDestJob) &&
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

double no_limit() { return seconds_now() + 3600; }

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

struct cups_printer::session {
    http_t* http = nullptr;
    cups_dest_t* dest = nullptr;
    cups_dinfo_t* info = nullptr;
    int job_id = 0;
    bool text = false;
};

cups_printer::~cups_printer() { drop_job(true, no_limit()); }

bool cups_printer::open_job() {
    const cups_library* cups = load_cups();
    if (cups == nullptr) return false;  // no print client installed: no printer either
    print_format format;
    std::string unused;
    if (!print_format_setting(format, unused)) return false;  // refused at start already
    const sigpipe_blocked guard;
    cups->cupsSetPasswordCB2(no_password, nullptr);
    job_ = new session;
    job_->http = connect_to_scheduler(no_limit());
    if (job_->http == nullptr) return false;
    job_->dest = cups->cupsGetNamedDest(job_->http, nullptr, nullptr);
    if (job_->dest == nullptr) return false;
    // 5 is "stopped"; a queue that refuses jobs would only fail later.
    if (option_is(job_->dest, "printer-state", "5") || option_is(job_->dest, "printer-is-accepting-jobs", "false"))
        return false;
    job_->info = cups->cupsCopyDestInfo(job_->http, job_->dest);
    if (job_->info == nullptr) return false;
    job_->text = format == print_format::text ||
                 (format == print_format::automatic && !takes_raw(job_->http, job_->dest, job_->info));
    cups_option_t text_options[] = {{const_cast<char*>("cpi"), const_cast<char*>(text_cpi)},
                                    {const_cast<char*>("lpi"), const_cast<char*>(text_lpi)}};
    const int option_count = job_->text ? 2 : 0;
    if (cups->cupsCreateDestJob(job_->http, job_->dest, job_->info, &job_->job_id, "Parabolaris", option_count,
                                text_options) != IPP_STATUS_OK ||
        job_->job_id <= 0)
        return false;
    return cups->cupsStartDestDocument(job_->http, job_->dest, job_->info, job_->job_id, "Parabolaris",
                                       job_->text ? "text/plain; charset=utf-8" : CUPS_FORMAT_RAW, 0, nullptr,
                                       1) == HTTP_STATUS_CONTINUE;
}

void cups_printer::drop_job(bool cancel, double until) {
    if (job_ == nullptr) return;
    const cups_library* cups = load_cups();  // loaded: a job was opened
    {
        const sigpipe_blocked guard;
        if (cancel && job_->job_id > 0) {
            // The document request is still open on this connection; cancel on a fresh one.
            if (http_t* other = connect_to_scheduler(until)) {
                cups->cupsCancelDestJob(other, job_->dest, job_->job_id);
                cups->httpClose(other);
            }
        }
        if (job_->info != nullptr) cups->cupsFreeDestInfo(job_->info);
        if (job_->dest != nullptr) cups->cupsFreeDests(1, job_->dest);
        // Closed before the document's end was sent, the connection leaves the scheduler
        // a broken upload, which it discards: nothing of this job is printed.
        if (job_->http != nullptr) cups->httpClose(job_->http);
    }
    delete job_;
    job_ = nullptr;
}

int cups_printer::write(const std::uint8_t* bytes, std::size_t count) {
    if (broken_) return pc::machine::printer_not_ready;
    if (job_ == nullptr && !open_job()) {
        // Nothing was sent: the next printout may find the printer ready.
        drop_job(true, no_limit());
        return pc::machine::printer_not_ready;
    }
    const cups_library* cups = load_cups();
    bool sent = true;
    {
        const sigpipe_blocked guard;
        if (job_->text) {
            const std::string text = printer_text(bytes, count);
            sent = text.empty() || cups->cupsWriteRequestData(job_->http, text.data(), text.size()) ==
                                       HTTP_STATUS_CONTINUE;
        } else if (count > 0) {
            sent = cups->cupsWriteRequestData(job_->http, reinterpret_cast<const char*>(bytes), count) ==
                   HTTP_STATUS_CONTINUE;
        }
    }
    if (!sent) {
        drop_job(true, no_limit());
        broken_ = true;
        return pc::machine::printer_not_ready;
    }
    return 0;
}

int cups_printer::end_job() {
    if (broken_) {
        broken_ = false;
        return pc::machine::printer_not_ready;
    }
    if (job_ == nullptr) return 0;
    const cups_library* cups = load_cups();
    const double until = seconds_now() + end_job_limit_s;
    bool taken = false;
    {
        const sigpipe_blocked guard;
        // The end of the document goes out only to a scheduler that still answers: one
        // that stopped would read the whole upload when it runs again and print it, long
        // after the pupil was told it failed. Without that end it discards the upload.
        // (Asked by name, the library would search the network for a while when there is no answer.)
        http_t* other = connect_to_scheduler(until);
        cups_dest_t* still = other != nullptr ? cups->cupsGetNamedDest(other, nullptr, nullptr) : nullptr;
        if (still != nullptr) cups->cupsFreeDests(1, still);
        if (other != nullptr) cups->httpClose(other);
        if (still == nullptr) {
            drop_job(false, until);  // it did not answer: a cancel would only wait as long again
            return pc::machine::printer_not_ready;
        }
        // The response itself, not cupsLastError: after a time-out the library can leave
        // the status of the previous request there.
        cups->httpSetTimeout(job_->http, answer_wait(until), give_up, nullptr);
        ipp_t* response = cups->cupsGetResponse(job_->http, "/");
        taken = response != nullptr && cups->ippGetStatusCode(response) <= IPP_STATUS_OK_EVENTS_COMPLETE;
        if (response != nullptr) cups->ippDelete(response);
    }
    drop_job(!taken, until);
    return taken ? 0 : pc::machine::printer_not_ready;
}

}  // namespace term
