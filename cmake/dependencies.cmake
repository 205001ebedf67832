# The packages each part of the build needs, looked for in one place: a
# missing one is named with the option that asks for it, so that a build
# that does not need it can leave it out.

# Finds package PACKAGE, which OPTION needs; Debian ships it as DEBIAN_PACKAGE.
macro(bv_require_package package option debian_package)
  find_package(${package} QUIET)
  if(NOT ${package}_FOUND)
    message(FATAL_ERROR "${option}=ON needs ${package} (Debian: ${debian_package}): "
      "install it, or configure with -D${option}=OFF")
  endif()
endmacro()

# Finds program NAME into VARIABLE when it is there; without it, the part of
# the build that PURPOSE names is skipped, and the configure step says so.
function(bv_optional_program variable name purpose)
  find_program(${variable} ${name})
  if(NOT ${variable})
    message(STATUS "${name} not found: ${purpose} skipped")
  endif()
endfunction()

find_package(Threads REQUIRED)
if(BV_TESTS)
  bv_require_package(GTest BV_TESTS libgtest-dev)
  include(GoogleTest)
endif()
if(BV_TOOLS)
  bv_require_package(CLI11 BV_TOOLS libcli11-dev)
endif()
if(BV_BENCH)
  bv_require_package(benchmark BV_BENCH libbenchmark-dev)
endif()
