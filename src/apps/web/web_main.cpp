// SPDX-License-Identifier: GPL-3.0-or-later
// The program in the page: the default score list on first use, then the main loop.
// How it ended (exit code, report) goes to the page, which offers a fresh start.
#include <emscripten.h>
#include <sys/stat.h>

#include <exception>
#include <string>
#include <vector>

#include "apps/web/web_derivation.hpp"
#include "apps/web/web_klas.hpp"
#include "game/game_record.hpp"
#include "game/list_store.hpp"
#include "game/score_file.hpp"
#include "menu/main_loop.hpp"
#include "platform/cp437.hpp"
#include "platform/pc.hpp"
#include "platform/web/web_machine.hpp"

// clang-format off
EM_JS(void, page_default_list, (const std::uint8_t* bytes, std::size_t count), {
    parabolaris_page.setDefaultList(HEAPU8.slice(bytes, bytes + count));
});
EM_JS(void, page_glyphs, (const char32_t* table), {
    parabolaris_page.setGlyphs(HEAPU32.slice(table >> 2, (table >> 2) + 256));
});
EM_ASYNC_JS(void, page_storage_loaded, (), { await parabolaris_page.storageLoaded(); });
EM_ASYNC_JS(void, page_ended, (int code, const char* report), {
    await parabolaris_page.ended(code, UTF8ToString(report));
});
// clang-format on

int main() {
    // The web runtime starts with a umask that takes every permission away, so new files
    // (the score list) would be unreadable once stored; a shell's usual mask instead.
    umask(022);

    char32_t glyphs[256];
    for (int byte = 0; byte < 256; ++byte) glyphs[byte] = pc::cp437_to_unicode(static_cast<std::uint8_t>(byte));
    page_glyphs(glyphs);

    // The page's reset writes these bytes, the list that a reset gives.
    std::vector<std::uint8_t> defaults;
    for (const score_record& entry : default_high_scores()) {
        const score_record_bytes bytes = encode_score_record(entry);
        defaults.insert(defaults.end(), bytes.begin(), bytes.end());
    }
    page_default_list(defaults.data(), defaults.size());

    web::web_machine machine;
    // For a class every game is recorded and goes to the class server; the browser's own list stays as it is.
    recording_machine recorder(machine);
    const bool for_class = web::klas_active();
    pc::install(for_class ? static_cast<pc::machine*>(&recorder) : &machine);
    class_pupil pupil;
    web::web_klas_store class_list(recorder, pupil);
    if (for_class) install_list_store(&class_list);
    web::web_klas_practice practice(recorder, pupil);
    if (for_class) install_practice_listener(&practice);
    class_derivation derivation(recorder, web::klas_code(), web::klas_derivation_sender());
    if (for_class) install_derivation_hand_in(&derivation);
    // The browser's storage loads beside the first screen; the program's folder is needed
    // only from the first key on (a new database takes the browser tens of milliseconds).
    machine.before_first_key([for_class] {
        page_storage_loaded();
        if (!for_class) create_default_score_file();
    });
    int code = 0;
    std::string report;
    try {
        run_main_loop();
    } catch (const pc::program_exit& e) {
        code = e.code;
        report = e.report;
    } catch (const std::exception& e) {
        code = 1;
        report = std::string("Onverwachte fout: ") + e.what();
    }
    // The last picture the program drew (its closing clear) stays on the page.
    machine.present({pc::video_memory().data(), 1, 1, false});
    pc::install(nullptr);
    install_list_store(nullptr);
    install_derivation_hand_in(nullptr);
    install_practice_listener(nullptr);
    page_ended(code, pc::from_cp437(report, true).c_str());
    return code;
}
