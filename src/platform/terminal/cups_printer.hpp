// SPDX-License-Identifier: GPL-3.0-or-later
// The printer channel on the system's print service: each printout is one raw job
// on the default destination (lpoptions, LPDEST and PRINTER are honoured as usual).
#pragma once
#include <cstddef>
#include <cstdint>

namespace term {

class cups_printer {
public:
    cups_printer() = default;
    ~cups_printer();  // a job still under way is cancelled: a broken printout is never printed
    cups_printer(const cups_printer&) = delete;
    cups_printer& operator=(const cups_printer&) = delete;

    // The first write opens a job on the default destination; a missing, stopped or
    // refusing destination, or a scheduler that does not answer, gives the not-ready result.
    int write(const std::uint8_t* bytes, std::size_t count);
    // Hands the job over; 0 only when the scheduler has taken the whole document.
    int end_job();

private:
    bool open_job();
    void drop_job(bool cancel);

    struct session;
    session* job_ = nullptr;
    bool broken_ = false;  // a write of this job failed: the rest of it fails too, until end_job
};

}  // namespace term
