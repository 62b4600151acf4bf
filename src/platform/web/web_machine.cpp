// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/web/web_machine.hpp"

#include <emscripten.h>

#include "platform/pc.hpp"

// The page object `parabolaris_page` (web/page.js) does the work; these are its doors.
// clang-format off
EM_JS(void, page_present, (const std::uint8_t* cells, int count, int col, int row, int visible, int start, int end), {
    parabolaris_page.present(HEAPU8.subarray(cells, cells + count), col, row, visible !== 0, start, end);
});
// Suspends the program until the page delivers a key, so it may only be called where suspending is
// possible.
EM_ASYNC_JS(int, page_wait_key, (), { return await parabolaris_page.waitKey(); });
// Does not suspend; a negative result means that no key was queued.
EM_JS(int, page_take_key, (), { return parabolaris_page.takeKey(); });
// The 32 bytes are copied, so the page may keep them after the caller's array is gone.
EM_JS(void, page_expect_keys, (const std::uint8_t* allowed, int extended), {
    parabolaris_page.expectKeys(HEAPU8.slice(allowed, allowed + 32), extended !== 0);
});
EM_JS(int, page_key_waiting, (), { return parabolaris_page.keyWaiting() ? 1 : 0; });
EM_JS(int, page_should_yield, (), { return parabolaris_page.shouldYield() ? 1 : 0; });
EM_ASYNC_JS(void, page_yield, (), { await parabolaris_page.yieldToPage(); });
EM_JS(void, page_speaker, (unsigned tone_hz), { parabolaris_page.speaker(tone_hz); });
EM_ASYNC_JS(void, page_sleep, (unsigned wait_ms), { await parabolaris_page.sleep(wait_ms); });
EM_JS(void, page_bell, (), { parabolaris_page.bell(); });
// The address is divided by four to index HEAP32; the caller must provide room for seven ints.
EM_JS(void, page_now, (int* fields), {
    const f = parabolaris_page.now();
    for (let i = 0; i < 7; ++i) HEAP32[(fields >> 2) + i] = f[i];
});
EM_JS(int, page_print, (const std::uint8_t* bytes, std::size_t count), {
    return parabolaris_page.printerWrite(HEAPU8.slice(bytes, bytes + count));
});
EM_JS(int, page_print_end, (), { return parabolaris_page.printerEndJob(); });
EM_JS(void, page_work_under_way, (int under_way), { parabolaris_page.workUnderWay(under_way !== 0); });
// clang-format on

namespace web {
namespace {
// A key code from the page: the character, or 256 + the scan code of an extended key.
pc::key_event decode(int code) {
    // For example 315 becomes extended key 59, while 65 is the plain character 'A'.
    if (code >= 256) return {true, static_cast<std::uint8_t>(code - 256)};
    return {false, static_cast<std::uint8_t>(code)};
}
}  // namespace

// The cursor's shape is not part of the view, so it is asked for at every call. The page gets a
// window on the program's own memory instead of a copy: the cells hold this picture only until the
// program writes there again.
void web_machine::present(const pc::screen_view& view) {
    const pc::cursor_shape shape = pc::get_cursor_shape();
    page_present(view.cells, pc::video_bytes, view.cursor_col, view.cursor_row, view.cursor_visible ? 1 : 0,
                 shape.start, shape.end);
}

void web_machine::do_first_key_work() {
    if (!first_key_work_) return;
    // Taken out and cleared before it runs: if the work itself looks for a key, it comes back here
    // and must find nothing left to do. The explicit nullptr is needed because a moved-from
    // std::function may still hold something.
    const std::function<void()> work = std::move(first_key_work_);
    first_key_work_ = nullptr;
    work();
}

pc::key_event web_machine::wait_key() {
    do_first_key_work();
    // A key already queued is taken at once; only with an empty queue does the program suspend.
    const int queued = page_take_key();
    return decode(queued >= 0 ? queued : page_wait_key());
}

bool web_machine::key_ready() {
    do_first_key_work();
    // Keys arrive only while the page has its turn: a program that keeps testing for
    // a key between short waits would otherwise never see one, nor get painted.
    if (page_should_yield() != 0) page_yield();
    // Asked after the yield, so a key that arrived during it is seen now. The key stays queued for
    // wait_key().
    return page_key_waiting() != 0;
}

void web_machine::expect_keys(const std::uint8_t (&allowed)[32], bool extended) {
    page_expect_keys(allowed, extended ? 1 : 0);
}

void web_machine::speaker(unsigned tone_hz) { page_speaker(tone_hz); }

// The program is suspended rather than spinning, so the page can paint and take keys meanwhile.
void web_machine::sleep_ms(unsigned wait_ms) { page_sleep(wait_ms); }

void web_machine::bell() { page_bell(); }

pc::clock_reading web_machine::now() {
    int f[7] = {};
    page_now(f);
    // Filled by position: the page's now() must give its seven values in the order of
    // clock_reading's members.
    return {f[0], f[1], f[2], f[3], f[4], f[5], f[6]};
}

// The page's result goes back to the caller unchanged; the bytes are copied, so the buffer may be
// reused at once.
int web_machine::printer_write(const std::uint8_t* bytes, std::size_t count) { return page_print(bytes, count); }

int web_machine::printer_end_job() { return page_print_end(); }

void web_machine::work_under_way(bool under_way) { page_work_under_way(under_way ? 1 : 0); }

}  // namespace web
