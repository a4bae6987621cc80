# SPDX-License-Identifier: GPL-3.0-or-later
# cmake -DIN=file -DOUT=file.gz -P Gzip.cmake: compresses as Debian wants,
# at most, with neither the file's name nor its time in the header (-n), so
# that two builds of one source give the same package.
# Its folder made first: not every generator makes it for the command.
get_filename_component(folder "${OUT}" DIRECTORY)
file(MAKE_DIRECTORY "${folder}")
execute_process(COMMAND gzip -9 -n -c "${IN}" OUTPUT_FILE "${OUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip n'a pas pu compresser ${IN}.")
endif()
