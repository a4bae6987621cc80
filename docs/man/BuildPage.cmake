# SPDX-License-Identifier: GPL-3.0-or-later
# Builds one manual page from its scdoc source, gzipped as Debian installs
# them:
#   cmake -DSCDOC=/usr/bin/scdoc -DSOURCE=x.1.scd -DPAGE=x.1 -P BuildPage.cmake
# writes x.1 and x.1.gz.
execute_process(COMMAND "${SCDOC}" INPUT_FILE "${SOURCE}" OUTPUT_VARIABLE roff ERROR_VARIABLE error
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "scdoc refuse ${SOURCE} : ${error}")
endif()
# French words cut by English hyphenation rules read badly, and the .TH
# macro turns hyphenation back on after scdoc's .nh: off again after it.
# Nor are lines broken after a hyphen, which would cut navtex-send or
# --wav-dir in two.
string(REGEX REPLACE "\n(\\.TH [^\n]*)\n" "\n\\1\n.nh\n.cflags 0 -\\\\[hy]\n" roff "${roff}")
# The sources keep French typography with no-break spaces (before : ; ? !,
# inside « », in 3 000); groff's own no-break space also holds on a
# terminal without UTF-8, where the character would be dropped.
string(ASCII 194 160 no_break_space) # U+00A0 in UTF-8
string(REPLACE "${no_break_space}" "\\~" roff "${roff}")
file(WRITE "${PAGE}" "${roff}")
# -n: no name nor time in the header, so that the package is reproducible.
execute_process(COMMAND gzip -9 -n -c "${PAGE}" OUTPUT_FILE "${PAGE}.gz" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip n'a pas pu compresser ${PAGE}.")
endif()
