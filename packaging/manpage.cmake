# SPDX-License-Identifier: GPL-3.0-or-later
# One manual page from a program's --help, run as cmake -P with HELP2MAN,
# PROGRAM, SUMMARY, VERSION, INCLUDE (may be empty) and OUTPUT set.
#
# help2man reads the help in the locale of its --locale option (C by default,
# whatever the environment says), which turns every accented letter into "??";
# C.UTF-8 keeps them. The page then says it is UTF-8, so that man shows them.
#
# help2man finds a SYNOPSIS only after "Usage:"; the tools' help starts with
# "uso:" instead, so that usage is moved here from the description into a
# SYNOPSIS section given to help2man.

foreach(variable HELP2MAN PROGRAM SUMMARY VERSION OUTPUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "manpage.cmake needs -D${variable}=...")
  endif()
endforeach()

set(ENV{LC_ALL} C.UTF-8)
set(ENV{QT_QPA_PLATFORM} offscreen)
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help ended with ${status}")
endif()

set(sections "")
set(usage_found FALSE)
if(help MATCHES "^uso: ")
  set(usage_found TRUE)
  # The usage runs to the first empty line; its continuation lines are indented.
  string(FIND "${help}" "\n\n" end)
  math(EXPR length "${end} - 5")
  string(SUBSTRING "${help}" 5 ${length} usage)
  string(REGEX REPLACE "[ \t\n]+" " " usage "${usage}")
  string(STRIP "${usage}" usage)
  string(REGEX REPLACE "^([^ ]+) ?(.*)$" "\\1" program_name "${usage}")
  string(REGEX REPLACE "^([^ ]+) ?(.*)$" "\\2" arguments "${usage}")
  foreach(part program_name arguments)
    string(REPLACE "\\" "\\e" ${part} "${${part}}")
    string(REPLACE "-" "\\-" ${part} "${${part}}")
  endforeach()
  string(APPEND sections "[SYNOPSIS]\n.B ${program_name}\n${arguments}\n\n")
endif()
if(INCLUDE)
  file(READ ${INCLUDE} extra)
  string(APPEND sections "${extra}")
endif()
set(include_file ${OUTPUT}.h2m)
file(WRITE ${include_file} "${sections}")

execute_process(
  COMMAND ${HELP2MAN} --locale=C.UTF-8 --no-info --section=1 --version-string=${VERSION} --name=${SUMMARY}
    --include=${include_file} --output=${OUTPUT}.raw ${PROGRAM}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man ended with ${status}")
endif()
file(READ ${OUTPUT}.raw page)
file(REMOVE ${include_file} ${OUTPUT}.raw)

if(page MATCHES "\\?\\?")
  message(FATAL_ERROR "${OUTPUT}: help2man lost letters that are not ASCII")
endif()
if(usage_found)
  # The usage is the description's first paragraph, up to help2man's first .PP.
  string(FIND "${page}" ".SH DESCRIPTION\nuso: " start)
  if(start EQUAL -1)
    message(FATAL_ERROR "${OUTPUT}: no usage at the start of the description")
  endif()
  string(LENGTH ".SH DESCRIPTION\n" heading)
  math(EXPR start "${start} + ${heading}")
  string(SUBSTRING "${page}" ${start} -1 rest)
  string(FIND "${rest}" "\n.PP\n" end)
  if(end EQUAL -1)
    message(FATAL_ERROR "${OUTPUT}: the usage is not followed by a paragraph")
  endif()
  math(EXPR end "${end} + 5")
  string(SUBSTRING "${page}" 0 ${start} before)
  string(SUBSTRING "${rest}" ${end} -1 after)
  set(page "${before}${after}")
endif()
if(NOT page MATCHES "\n\\.SH SYNOPSIS\n")
  message(FATAL_ERROR "${OUTPUT}: no SYNOPSIS")
endif()

# man-db's preconv reads the encoding from this first line.
file(WRITE ${OUTPUT} "'\\\" -*- coding: UTF-8 -*-\n${page}")
