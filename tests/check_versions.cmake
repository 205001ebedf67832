# The packages whose tools need their version written in their own files (pip
# builds bindings/python alone, npm packs bindings/node alone) carry the
# project's version, which is written once, in project() of CMakeLists.txt.
#   cmake -DVERSION=1.2.3 -DROOT=<source tree> -P check_versions.cmake

# Reads the version that REGEX captures from FILE into VARIABLE.
function(read_version variable file regex)
  file(READ "${ROOT}/${file}" text)
  if(NOT text MATCHES "${regex}")
    message(FATAL_ERROR "${file} states no version")
  endif()
  set(${variable} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

read_version(python bindings/python/pyproject.toml "\nversion = \"([^\"]*)\"")
read_version(node bindings/node/package.json "\n  \"version\": \"([^\"]*)\"")
set(wrong "")
foreach(package python node)
  if(NOT "${${package}}" STREQUAL "${VERSION}")
    string(APPEND wrong " the ${package} package says ${${package}};")
  endif()
endforeach()
if(wrong)
  message(FATAL_ERROR "the project's version is ${VERSION}, but${wrong}")
endif()
