#include "platform/terminal/cups_printer.hpp"

#include <cups/cups.h>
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
    const char* set = cupsGetOption(name, dest->num_options, dest->options);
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
    const sigpipe_blocked guard;
    cupsSetPasswordCB2(no_password, nullptr);
    job_ = new session;
    job_->http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, connect_timeout_ms,
                              nullptr);
    if (job_->http == nullptr) return false;
    httpSetTimeout(job_->http, answer_timeout_s, give_up, nullptr);
    job_->dest = cupsGetNamedDest(job_->http, nullptr, nullptr);
    if (job_->dest == nullptr) return false;
    // 5 is "stopped"; a queue that refuses jobs would only fail later.
    if (option_is(job_->dest, "printer-state", "5") || option_is(job_->dest, "printer-is-accepting-jobs", "false"))
        return false;
    job_->info = cupsCopyDestInfo(job_->http, job_->dest);
    if (job_->info == nullptr) return false;
    if (cupsCreateDestJob(job_->http, job_->dest, job_->info, &job_->job_id, "Parabolaris", 0, nullptr) !=
            IPP_STATUS_OK ||
        job_->job_id <= 0)
        return false;
    return cupsStartDestDocument(job_->http, job_->dest, job_->info, job_->job_id, "Parabolaris", CUPS_FORMAT_RAW, 0,
                                 nullptr, 1) == HTTP_STATUS_CONTINUE;
}

void cups_printer::drop_job(bool cancel) {
    if (job_ == nullptr) return;
    {
        const sigpipe_blocked guard;
        if (cancel && job_->job_id > 0) {
            // The document request is still open on this connection; cancel on a fresh one.
            http_t* other = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                         connect_timeout_ms, nullptr);
            if (other != nullptr) {
                httpSetTimeout(other, answer_timeout_s, give_up, nullptr);
                cupsCancelDestJob(other, job_->dest, job_->job_id);
                httpClose(other);
            }
        }
        if (job_->info != nullptr) cupsFreeDestInfo(job_->info);
        if (job_->dest != nullptr) cupsFreeDests(1, job_->dest);
        if (job_->http != nullptr) httpClose(job_->http);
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
    bool sent;
    {
        const sigpipe_blocked guard;
        sent = count == 0 ||
               cupsWriteRequestData(job_->http, reinterpret_cast<const char*>(bytes), count) == HTTP_STATUS_CONTINUE;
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
    ipp_status_t status;
    {
        const sigpipe_blocked guard;
        status = cupsFinishDestDocument(job_->http, job_->dest, job_->info);
    }
    const bool taken = status <= IPP_STATUS_OK_EVENTS_COMPLETE;
    drop_job(!taken);
    return taken ? 0 : pc::machine::printer_not_ready;
}

}  // namespace term
