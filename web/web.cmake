# SPDX-License-Identifier: GPL-3.0-or-later
# The static page in ${CMAKE_BINARY_DIR}/site: index.html, page.js, page.css, the
# compiled program (parabolaris.js, parabolaris.wasm) and the font. Any web server can serve it.
set(site_dir ${CMAKE_BINARY_DIR}/site)

# Exceptions end the program (exit by unwinding); JavaScript-based ones work together
# with Asyncify, which suspends the program in its key and timer waits.
target_compile_options(parabolaris_core PUBLIC -fexceptions)
# Optimised across the whole program at link time: a fifth less to download.
target_compile_options(parabolaris_core PUBLIC -flto)
target_compile_options(parabolaris_core PRIVATE
  -include ${PROJECT_SOURCE_DIR}/src/platform/web/charconv_compat.hpp)

# The web machine (platform/web) and, above the core, the page's main and its class-mode glue (apps/web).
parabolaris_sources(web_sources platform/web apps/web)
add_executable(parabolaris ${web_sources})
target_link_libraries(parabolaris PRIVATE parabolaris_core)
target_link_options(parabolaris PRIVATE
  -fexceptions
  -flto
  -sASYNCIFY
  -sASYNCIFY_STACK_SIZE=65536
  -sENVIRONMENT=web
  -sALLOW_MEMORY_GROWTH
  -sEXIT_RUNTIME=0
  -lidbfs.js
  "-sEXPORTED_RUNTIME_METHODS=['FS','IDBFS','addRunDependency','removeRunDependency']")
set_target_properties(parabolaris PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${site_dir}
  SUFFIX ".js")

# The font: DejaVu Sans Mono from Debian's fonts-dejavu-core, cut down to the glyphs
# of code page 437 when fontTools is there (a tenth of the size), else shipped whole.
set(font_source /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf)
set(font_file ${site_dir}/dejavu-sans-mono.woff2)
add_custom_command(OUTPUT ${font_file}
  COMMAND bash ${PROJECT_SOURCE_DIR}/web/make_font.sh ${font_source} ${font_file}
  DEPENDS ${PROJECT_SOURCE_DIR}/web/make_font.sh ${font_source}
  VERBATIM)

# The font's own licence travels beside it. The scripts are make_site.py's (below): it writes
# load.js and the one page.js that the page's scripts are joined into.
set(page_files index.html page.css dejavu-sans-mono.LICENSE)
set(page_outputs)
foreach(page_file ${page_files})
  add_custom_command(OUTPUT ${site_dir}/${page_file}
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/web/${page_file} ${site_dir}/${page_file}
    DEPENDS ${PROJECT_SOURCE_DIR}/web/${page_file}
    VERBATIM)
  list(APPEND page_outputs ${site_dir}/${page_file})
endforeach()
add_custom_target(site ALL DEPENDS ${page_outputs} ${font_file})
add_dependencies(parabolaris site)

# The two finished sites (site/ for schools, test-site/ with the tests' hooks), each with its
# service worker and precompressed copies; rerun on every build, it takes a second or two.
# Debian's python3, which has the brotli module, whichever python3 is first on PATH.
set(test_site_dir ${CMAKE_BINARY_DIR}/test-site)
add_custom_target(web_sites ALL
  COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/web/make_site.py ${PROJECT_SOURCE_DIR}/web ${site_dir} ${test_site_dir}
  DEPENDS ${PROJECT_SOURCE_DIR}/web/make_site.py ${PROJECT_SOURCE_DIR}/web/sw.js
          ${PROJECT_SOURCE_DIR}/web/load.js ${PROJECT_SOURCE_DIR}/web/grid.js ${PROJECT_SOURCE_DIR}/web/touch.js
          ${PROJECT_SOURCE_DIR}/web/page.js ${PROJECT_SOURCE_DIR}/web/klas.js
          ${PROJECT_SOURCE_DIR}/web/manifest.webmanifest ${PROJECT_SOURCE_DIR}/web/favicon.svg
  VERBATIM)
add_dependencies(web_sites parabolaris site)
