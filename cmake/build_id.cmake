# Writes OUT, a header with the build id: the first 16 hexadecimal digits of
# a SHA-256 over the engine's sources (their paths under ROOT and their
# bytes), so that two builds of the same engine carry the same id. The file
# is rewritten only when the id changes.
file(GLOB_RECURSE sources RELATIVE "${ROOT}" "${ROOT}/src/*.cpp" "${ROOT}/internal/*.h")
list(SORT sources)
set(digest "")
foreach(source IN LISTS sources)
  file(SHA256 "${ROOT}/${source}" one)
  string(SHA256 digest "${digest}${source}${one}")
endforeach()
string(SUBSTRING "${digest}" 0 16 id)
set(text "// Made by cmake/build_id.cmake.\n#pragma once\n#define BV_BUILD_ID \"${id}\"\n")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
else()
  set(old "")
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUT}" "${text}")
endif()
