# cmake -DSOURCE=FILE -DOUTPUT=FILE -DPLACE=PATH -DINSTALLED=LIST_FILE -P doc_links.cmake
# Writes the Markdown file SOURCE as it is installed at PLACE (a path within
# the installed documentation, such as docs/tools.md): every relative link
# whose target is not installed beside it (a man page's roff source, the
# bench folder of the source tree) becomes its plain text, so that no link
# of an installed document leads nowhere. LIST_FILE names every installed
# file, one a line, relative to the documentation folder.
cmake_minimum_required(VERSION 3.20)
file(READ "${SOURCE}" text)
file(STRINGS "${INSTALLED}" installed)
# The folders that hold installed files are targets too.
set(present ${installed})
foreach(f ${installed})
  cmake_path(GET f PARENT_PATH dir)
  while(NOT dir STREQUAL "")
    list(APPEND present "${dir}")
    cmake_path(GET dir PARENT_PATH dir)
  endwhile()
endforeach()
cmake_path(GET PLACE PARENT_PATH here)

# The targets of every "](target)", gathered by hand: a list of texts that
# begin with "]" would not split at its semicolons.
set(rest "${text}")
set(targets)
while(TRUE)
  string(FIND "${rest}" "](" at)
  if(at EQUAL -1)
    break()
  endif()
  math(EXPR from "${at} + 2")
  string(SUBSTRING "${rest}" ${from} -1 rest)
  string(FIND "${rest}" ")" end)
  if(end EQUAL -1)
    break()
  endif()
  string(SUBSTRING "${rest}" 0 ${end} target)
  list(APPEND targets "${target}")
endwhile()
list(REMOVE_DUPLICATES targets)
foreach(target ${targets})
  if(target MATCHES "^[a-z]+:" OR target MATCHES "^#" OR target MATCHES "[ \n]")
    continue()
  endif()
  string(REGEX REPLACE "#.*$" "" file_part "${target}")
  if(here STREQUAL "")
    set(joined "${file_part}")
  else()
    set(joined "${here}/${file_part}")
  endif()
  cmake_path(SET resolved NORMALIZE "${joined}")
  string(REGEX REPLACE "/$" "" resolved "${resolved}")
  if(NOT resolved IN_LIST present)
    string(REPLACE "](${target})" "]{not installed}" text "${text}")
  endif()
endforeach()
# A picture that is not installed keeps its description; a link, its text.
string(REGEX REPLACE "!\\[([^][]*)\\]{not installed}" "\\1" text "${text}")
string(REGEX REPLACE "\\[([^][]*)\\]{not installed}" "\\1" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
