// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/terminal/cups_printer.hpp"

#include <cups/cups.h>
#include <dlfcn.h>
#include <signal.h>
#include <time.h>

#include <cstring>

#include "platform/machine.hpp"

namespace term {

namespace {

// Every exchange with the scheduler gives up after this long, so a hung or vanished
// scheduler holds the screen for a few seconds at most.
constexpr int connect_timeout_ms = 2000;
constexpr double answer_timeout_s = 3.0;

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
    decltype(&::cupsCreateDestJob) cupsCreateDestJob;
    decltype(&::cupsStartDestDocument) cupsStartDestDocument;
    decltype(&::cupsCancelDestJob) cupsCancelDestJob;
    decltype(&::httpClose) httpClose;
    decltype(&::cupsFreeDestInfo) cupsFreeDestInfo;
    decltype(&::cupsFreeDests) cupsFreeDests;
    decltype(&::cupsWriteRequestData) cupsWriteRequestData;
    decltype(&::cupsFinishDestDocument) cupsFinishDestDocument;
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
                           find(handle, "cupsCreateDestJob", lib.cupsCreateDestJob) &&
                           find(handle, "cupsStartDestDocument", lib.cupsStartDestDocument) &&
                           find(handle, "cupsCancelDestJob", lib.cupsCancelDestJob) &&
                           find(handle, "httpClose", lib.httpClose) &&
                           find(handle, "cupsFreeDestInfo", lib.cupsFreeDestInfo) &&
                           find(handle, "cupsFreeDests", lib.cupsFreeDests) &&
                           find(handle, "cupsWriteRequestData", lib.cupsWriteRequestData) &&
                           find(handle, "cupsFinishDestDocument", lib.cupsFinishDestDocument);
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

}  // namespace

struct cups_printer::session {
    http_t* http = nullptr;
    cups_dest_t* dest = nullptr;
    cups_dinfo_t* info = nullptr;
    int job_id = 0;
};

cups_printer::~cups_printer() { drop_job(true); }

bool cups_printer::open_job() {
    const cups_library* cups = load_cups();
    if (cups == nullptr) return false;  // no print client installed: no printer either
    const sigpipe_blocked guard;
    cups->cupsSetPasswordCB2(no_password, nullptr);
    job_ = new session;
    job_->http = cups->httpConnect2(cups->cupsServer(), cups->ippPort(), nullptr, AF_UNSPEC, cups->cupsEncryption(), 1,
                                    connect_timeout_ms, nullptr);
    if (job_->http == nullptr) return false;
    cups->httpSetTimeout(job_->http, answer_timeout_s, give_up, nullptr);
    job_->dest = cups->cupsGetNamedDest(job_->http, nullptr, nullptr);
    if (job_->dest == nullptr) return false;
    // 5 is "stopped"; a queue that refuses jobs would only fail later.
    if (option_is(job_->dest, "printer-state", "5") || option_is(job_->dest, "printer-is-accepting-jobs", "false"))
        return false;
    job_->info = cups->cupsCopyDestInfo(job_->http, job_->dest);
    if (job_->info == nullptr) return false;
    if (cups->cupsCreateDestJob(job_->http, job_->dest, job_->info, &job_->job_id, "Parabolaris", 0, nullptr) !=
            IPP_STATUS_OK ||
        job_->job_id <= 0)
        return false;
    return cups->cupsStartDestDocument(job_->http, job_->dest, job_->info, job_->job_id, "Parabolaris",
                                       CUPS_FORMAT_RAW, 0, nullptr, 1) == HTTP_STATUS_CONTINUE;
}

void cups_printer::drop_job(bool cancel) {
    if (job_ == nullptr) return;
    const cups_library* cups = load_cups();  // loaded: a job was opened
    {
        const sigpipe_blocked guard;
        if (cancel && job_->job_id > 0) {
            // The document request is still open on this connection; cancel on a fresh one.
            http_t* other = cups->httpConnect2(cups->cupsServer(), cups->ippPort(), nullptr, AF_UNSPEC,
                                               cups->cupsEncryption(), 1, connect_timeout_ms, nullptr);
            if (other != nullptr) {
                cups->httpSetTimeout(other, answer_timeout_s, give_up, nullptr);
                cups->cupsCancelDestJob(other, job_->dest, job_->job_id);
                cups->httpClose(other);
            }
        }
        if (job_->info != nullptr) cups->cupsFreeDestInfo(job_->info);
        if (job_->dest != nullptr) cups->cupsFreeDests(1, job_->dest);
        if (job_->http != nullptr) cups->httpClose(job_->http);
    }
    delete job_;
    job_ = nullptr;
}

int cups_printer::write(const std::uint8_t* bytes, std::size_t count) {
    if (broken_) return pc::machine::printer_not_ready;
    if (job_ == nullptr && !open_job()) {
        // Nothing was sent: the next printout may find the printer ready.
        drop_job(true);
        return pc::machine::printer_not_ready;
    }
    const cups_library* cups = load_cups();
    bool sent;
    {
        const sigpipe_blocked guard;
        sent = count == 0 ||
               cups->cupsWriteRequestData(job_->http, reinterpret_cast<const char*>(bytes), count) ==
                   HTTP_STATUS_CONTINUE;
    }
    if (!sent) {
        drop_job(true);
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
    ipp_status_t status;
    {
        const sigpipe_blocked guard;
        status = cups->cupsFinishDestDocument(job_->http, job_->dest, job_->info);
    }
    const bool taken = status <= IPP_STATUS_OK_EVENTS_COMPLETE;
    drop_job(!taken);
    return taken ? 0 : pc::machine::printer_not_ready;
}

}  // namespace term
