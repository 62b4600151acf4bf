# SPDX-License-Identifier: GPL-3.0-or-later
# Warnings: -Wall -Wextra for everyone; errors only where we check ourselves
# (scripts/setup.sh, scripts/test.sh, CI), so a newer compiler's new warning does not
# stop a teacher or a packager building a release.
option(PARABOLARIS_WERROR "Treat compiler warnings as errors" OFF)

add_compile_options(-Wall -Wextra)
if(PARABOLARIS_WERROR)
  add_compile_options(-Werror)
endif()

# g++ 12 and 13 at -O3 report overlapping copies inside std::string's own inlined code
# ("literal" + string, assigning a one-character literal) that cannot happen, a known
# false positive of those versions. Our code calls no restrict-qualified function itself,
# so switching the check off there loses nothing.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 14)
  add_compile_options(-Wno-restrict)
endif()
