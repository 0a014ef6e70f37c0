# Builds a private MIME database from the system's base types plus orvalen.xml and checks how
# files are typed by it. Run by ctest: cmake -DUPDATE_MIME_DATABASE=.. -DSOURCE=.. -DWORK=.. -P
set(type application/x-1c-data-dictionary)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/mime/packages)
# Without the base types every file would be ours or nothing, which proves little.
find_file(base freedesktop.org.xml PATHS /usr/share/mime/packages /usr/local/share/mime/packages
          NO_DEFAULT_PATH REQUIRED)
file(COPY ${base} ${SOURCE} DESTINATION ${WORK}/mime/packages)

# With the folder on the search path the tool has nothing to say unless the XML is wrong.
execute_process(COMMAND ${CMAKE_COMMAND} -E env XDG_DATA_DIRS=${WORK} XDG_DATA_HOME=${WORK}/none
                        ${UPDATE_MIME_DATABASE} ${WORK}/mime
                RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT err STREQUAL "")
  message(FATAL_ERROR "update-mime-database failed (${rc}): ${err}${out}")
endif()
file(STRINGS ${WORK}/mime/globs2 globs REGEX "${type}")
foreach(glob dd dds)
  if(NOT globs MATCHES "${type}:\\*\\.${glob}(:|;|$)")
    message(FATAL_ERROR "*.${glob} is not mapped to ${type} in globs2: '${globs}'")
  endif()
endforeach()

find_program(gio gio)
if(NOT gio)
  message(STATUS "gio not found: content sniffing not checked")
  return()
endif()

# name | content | expected type. The names without .dd leave the type to the magic.
set(cases
  "by-glob.dd|not a dictionary at all\n|${type}"
  "by-glob.dds|not a dictionary at all\n|${type}"
  "sql-version-line|D=ddSQLV7120|x|\n|${type}"
  "header-line|#AccWare Data Dictionary\nD=DDV7120|x|\n|${type}"
  "version-line|D=DDV7120|x|\n|${type}"
  "crlf-header|#AccWare Data Dictionary\r\nT=1SCONST|x|\r\n|${type}"
  "plain-text|#Another Data Dictionary\nD=DDV7120|x|\n|text/plain"
  "late-header|\n#AccWare Data Dictionary\n|text/plain")
set(failures "")
foreach(case IN LISTS cases)
  string(REPLACE "\\n" "\n" case "${case}")
  string(REPLACE "\\r" "\r" case "${case}")
  string(FIND "${case}" "|" first)
  string(FIND "${case}" "|" last REVERSE)
  string(SUBSTRING "${case}" 0 ${first} name)
  math(EXPR begin "${first} + 1")
  math(EXPR length "${last} - ${begin}")
  string(SUBSTRING "${case}" ${begin} ${length} content)
  math(EXPR begin "${last} + 1")
  string(SUBSTRING "${case}" ${begin} -1 expected)
  file(WRITE ${WORK}/${name} "${content}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env XDG_DATA_DIRS=${WORK} XDG_DATA_HOME=${WORK}/none
            ${gio} info -a standard::content-type ${WORK}/${name}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX MATCH "content-type: ([^\n]*)" _ "${out}")
  if(NOT rc EQUAL 0 OR NOT CMAKE_MATCH_1 STREQUAL expected)
    string(APPEND failures "${name}: got '${CMAKE_MATCH_1}' (${rc} ${err}), expected '${expected}'\n")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
