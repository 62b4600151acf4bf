# SPDX-License-Identifier: GPL-3.0-or-later
# What `cmake --install` puts where, and the Debian package made of the same files
# (`cpack -G DEB` in the build folder).
if(NOT PARABOLARIS_TERMINAL)
  return()
endif()
include(GNUInstallDirs)

install(TARGETS parabolaris schoonmaker standaardlijst RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The class mode's HTTP module, found from the program's own place: ../lib/parabolaris/modules/ from
# bin/ (one folder down, so that the package needs no ldconfig for a module nobody links).
install(TARGETS parabolaris_http LIBRARY DESTINATION lib/parabolaris/modules
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# Man pages (Dutch, like the programs), compressed as Debian keeps them, each in the section
# its name ends in.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(man_pages)
foreach(page parabolaris.6 schoonmaker.6 standaardlijst.1)
  set(compressed ${CMAKE_BINARY_DIR}/man/${page}.gz)
  add_custom_command(
    OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/doc/${page} ${CMAKE_BINARY_DIR}/man/${page}
    COMMAND ${GZIP_PROGRAM} -9 -n -f ${CMAKE_BINARY_DIR}/man/${page}
    DEPENDS ${PROJECT_SOURCE_DIR}/doc/${page}
    VERBATIM)
  list(APPEND man_pages ${compressed})
  string(REGEX REPLACE "^.*\\." "" section ${page})
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${man_pages})
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME parabolaris)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Kwadratix Leermiddelen <info@kwadratix.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "text-mode trainer for solving quadratic equations (in Dutch)")
set(CPACK_PACKAGE_DESCRIPTION "Parabolaris teaches secondary-school pupils to solve quadratic equations
with the abc formula and the discriminant: instructions, theory pages with
a quiz and a guided derivation, three exercises, and a timed game with a
list of the ten best players. A full-screen program for an 80 x 25
terminal, in Dutch. Also contains schoonmaker, which resets the list of
best players, and standaardlijst, which creates it.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_STRIP_FILES ON)
# The libraries the programs link; libraries loaded only at run time must be named in
# PARABOLARIS_DEB_DEPENDS (a list of Debian dependencies) before this file is read.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(PARABOLARIS_DEB_DEPENDS)
  list(JOIN PARABOLARIS_DEB_DEPENDS ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
endif()
include(CPack)
