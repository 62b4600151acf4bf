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
# section its name ends in; klasserver's only with klasserver.
find_program(GZIP_PROGRAM gzip REQUIRED)
file(GLOB man_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/doc/*.[1-8])
set(man_pages)
if(NOT TARGET klasserver)
  list(FILTER man_sources EXCLUDE REGEX "/klasserver\\.[1-8]$")
endif()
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
# The menu entry and the class server's unit name the programs by their installed place. They are
# written when installing, from the prefix of that install (`cmake --install --prefix` included),
# not the one configured; DESTDIR stays out of them.
set(installed_dir ${CMAKE_BINARY_DIR}/installed)
# installed_file(TEMPLATE): TEMPLATE (in the source, NAME.in) as ${installed_dir}/NAME, @BINDIR@ and
# @MENU_START@ filled in.
function(installed_file template)
  get_filename_component(name ${template} NAME)
  string(REGEX REPLACE "\\.in$" "" name ${name})
  install(CODE "
    set(dir \"${CMAKE_INSTALL_BINDIR}\")
    if(NOT IS_ABSOLUTE \"\${dir}\")
      set(dir \"\${CMAKE_INSTALL_PREFIX}/\${dir}\")
    endif()
    set(BINDIR \"\${dir}\")
    set(MENU_START \"\${CMAKE_INSTALL_PREFIX}/lib/parabolaris/parabolaris-menu\")
    configure_file(\"${template}\" \"${installed_dir}/${name}\" @ONLY)")
endfunction()

# The class server and its unit (the Debian package moves the unit to /lib/systemd/system).
if(TARGET klasserver)
  install(TARGETS klasserver RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  installed_file(${PROJECT_SOURCE_DIR}/packaging/klasserver.service.in)
  install(FILES ${installed_dir}/klasserver.service DESTINATION lib/systemd/system)
endif()
# A menu entry that opens the program in a terminal, through a start that keeps a failure's report
# on the screen until Enter.
install(PROGRAMS ${PROJECT_SOURCE_DIR}/data/parabolaris-menu DESTINATION lib/parabolaris)
installed_file(${PROJECT_SOURCE_DIR}/data/parabolaris.desktop.in)
install(FILES ${installed_dir}/parabolaris.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/data/parabolaris.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
