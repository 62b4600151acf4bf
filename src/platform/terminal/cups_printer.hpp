// SPDX-License-Identifier: GPL-3.0-or-later
// The printer channel on the system's print service: each printout is one job on the
// default destination (lpoptions, LPDEST and PRINTER are honoured as usual). A raw queue
// gets the printer bytes unchanged; any other queue gets them as UTF-8 text, which the
// service's own filters render for whatever printer is behind it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace term {

enum class print_format { automatic, raw, text };

// The teacher's choice in PARABOLARIS_PRINTFORMAT: unset or empty is automatic, else
// "raw" or "text". False, with a Dutch message, for any other value.
bool print_format_setting(print_format& format, std::string& message);

// Printer bytes (CP437, CR LF) as a text document: UTF-8, LF line ends, and without the
// control bytes a line printer does not print (tab and form feed are kept).
std::string printer_text(const std::uint8_t* bytes, std::size_t count);

// A printout is kept here until it is complete and then sent as one job: the scheduler
// is never held waiting while the pupil types a name, and a printout that breaks off
// leaves no job behind.
class cups_printer {
public:
    cups_printer() = default;
    ~cups_printer();
    cups_printer(const cups_printer&) = delete;
    cups_printer& operator=(const cups_printer&) = delete;

    // The first write of a printout is the printer check: a missing, stopped or refusing
    // default destination, or a scheduler that does not answer, gives the not-ready result.
    // Its bytes and those of later writes are kept for the job.
    int write(const std::uint8_t* bytes, std::size_t count);
    // Sends the printout as one job; 0 only when the scheduler has taken the whole document.
    int end_job();

private:
    static bool ready();
    static bool send(const std::string& printout);

    std::string printout_;    // the printer bytes so far
    bool under_way_ = false;  // the check was passed: the printout is being written
    bool broken_ = false;     // a write of this printout failed: the rest of it fails too, until end_job
};

}  // namespace term
