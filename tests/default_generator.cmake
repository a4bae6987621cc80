# SPDX-License-Identifier: GPL-3.0-or-later
# cmake -DSOURCE=dir -DBUILD=dir -P default_generator.cmake: configures the
# station with CMake's default generator, as a packager or a developer who
# builds the usual way does, and builds what the package holds beside the
# programs (its changelog, the manual pages): Ninja makes the folders of a
# command's outputs, other generators do not.
file(REMOVE_RECURSE "${BUILD}")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${BUILD}" -DNAVTEX_GUI=OFF -DNAVTEX_TESTS=OFF
                RESULT_VARIABLE configured OUTPUT_QUIET)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "configuration with the default generator failed")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BUILD}" --target package-changelog man-pages
                RESULT_VARIABLE built)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "the package's changelog and pages do not build with the default generator")
endif()
if(NOT EXISTS "${BUILD}/packaging/changelog.gz")
  message(FATAL_ERROR "no changelog.gz")
endif()
file(REMOVE_RECURSE "${BUILD}")
