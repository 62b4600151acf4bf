# SPDX-License-Identifier: GPL-3.0-or-later
# What `cmake --install` puts where; the Debian package (debian/) is made of the same files.
if(NOT PARABOLARIS_TERMINAL)
  return()
endif()
include(GNUInstallDirs)

install(TARGETS parabolaris schoonmaker standaardlijst RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The class mode's HTTP module, found from the program's own place: ../lib/parabolaris/modules/ from
# bin/ (one folder down, so that the package needs no ldconfig for a module nobody links).
install(TARGETS parabolaris_http LIBRARY DESTINATION lib/parabolaris/modules
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# Every man page in doc/ (Dutch, like the programs), compressed as Debian keeps them, each in the
# section its name ends in.
find_program(GZIP_PROGRAM gzip REQUIRED)
file(GLOB man_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/doc/*.[1-8])
set(man_pages)
foreach(source ${man_sources})
  get_filename_component(page ${source} NAME)
  set(compressed ${CMAKE_BINARY_DIR}/man/${page}.gz)
  add_custom_command(
    OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${CMAKE_BINARY_DIR}/man/${page}
    COMMAND ${GZIP_PROGRAM} -9 -n -f ${CMAKE_BINARY_DIR}/man/${page}
    DEPENDS ${source}
    VERBATIM)
  list(APPEND man_pages ${compressed})
  string(REGEX REPLACE "^.*\\." "" section ${page})
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${man_pages})
# A menu entry that opens the program in a terminal.
install(FILES ${PROJECT_SOURCE_DIR}/data/parabolaris.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/data/parabolaris.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
