# SPDX-License-Identifier: GPL-3.0-or-later
# Run by CPack on the staged files before it packs them
# (CPACK_PRE_BUILD_SCRIPTS): the programs stripped as Debian strips them,
# debugging symbols and the compiler's notes (.comment, .note) removed.
file(GLOB programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/bin/*")
if(NOT programs)
  message(FATAL_ERROR "Aucun programme à réduire dans ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/bin.")
endif()
foreach(program IN LISTS programs)
  execute_process(COMMAND strip --remove-section=.comment --remove-section=.note "${program}"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "strip n'a pas pu réduire ${program}.")
  endif()
endforeach()
