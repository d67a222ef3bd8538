# The test Packaging.ManualPages, run as
#   cmake -DCLI=<quelvar-cli> -DGROFF=<groff> -DVERSION=<project version> -DPAGES=<pages .1.gz>
#         -P check-manual-pages.cmake
# Every page must set without a groff warning (a line groff cannot break shows as one), and the
# page of quelvar-cli must name every option of `quelvar-cli --help`, and no other, and each
# exit status with the help's word for it. `quelvar-cli --version` must show VERSION.
cmake_minimum_required(VERSION 3.25)
set(failures "")

foreach(page IN LISTS PAGES)
  execute_process(COMMAND gzip -dc ${page}
    COMMAND ${GROFF} -man -Tutf8 -ww -z -k
    RESULTS_VARIABLE results ERROR_VARIABLE warnings)
  if(NOT results STREQUAL "0;0" OR NOT warnings STREQUAL "")
    list(APPEND failures "${page}: groff says (status ${results}):\n${warnings}")
  endif()
endforeach()

execute_process(COMMAND ${CLI} --version RESULT_VARIABLE status OUTPUT_VARIABLE shown)
if(NOT status EQUAL 0 OR NOT shown STREQUAL "quelvar-cli ${VERSION}\n")
  list(APPEND failures "quelvar-cli --version: status ${status}, shown \"${shown}\"")
endif()

execute_process(COMMAND ${CLI} --help RESULT_VARIABLE status OUTPUT_VARIABLE help)
list(FILTER PAGES INCLUDE REGEX "/quelvar-cli\\.1\\.gz$")
string(REGEX REPLACE "\\.gz$" "" page "${PAGES}")
file(READ ${page} manual)
string(REPLACE "\\-" "-" manual "${manual}")

string(REGEX MATCHALL "--[a-z][a-z-]*" help_options "${help}")
string(REGEX MATCHALL "--[a-z][a-z-]*" manual_options "${manual}")
list(REMOVE_DUPLICATES help_options)
list(REMOVE_DUPLICATES manual_options)
foreach(option IN LISTS help_options)
  if(NOT option IN_LIST manual_options)
    list(APPEND failures "${page}: ${option} of --help is missing")
  endif()
endforeach()
foreach(option IN LISTS manual_options)
  if(NOT option IN_LIST help_options)
    list(APPEND failures "${page}: ${option} is not an option of --help")
  endif()
endforeach()

# "退出状态：0 完成；1 运行失败（原因…）；2 …。" becomes the list "0 完成;1 运行失败（原因…）;…",
# and the page must hold each as ".B <status>" with a paragraph that begins with the word.
string(REGEX MATCH "退出状态：[^\n]*" statuses "${help}")
string(REGEX REPLACE "^退出状态：(.*)。$" "\\1" statuses "${statuses}")
string(REPLACE "；" ";" statuses "${statuses}")
if(statuses STREQUAL "")
  list(APPEND failures "quelvar-cli --help lists no exit status")
endif()
foreach(entry IN LISTS statuses)
  string(REGEX MATCH "^[0-9]+" code "${entry}")
  string(REGEX REPLACE "^[0-9]+ " "" word "${entry}")
  string(FIND "${word}" "（" bracket)
  if(bracket GREATER -1)
    string(SUBSTRING "${word}" 0 ${bracket} word)
  endif()
  string(FIND "${manual}" "\n.B ${code}\n${word}" found)
  if(code STREQUAL "" OR found EQUAL -1)
    list(APPEND failures "${page}: exit status \"${entry}\" is missing")
  endif()
endforeach()

if(failures)
  list(JOIN failures "\n" failures)
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "${page}: options ${help_options}; exit statuses ${statuses}")
