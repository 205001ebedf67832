# BV_SANITIZE: every target of the build (the shared library, the tests, the
# tools, the fuzzers) is compiled and linked with these sanitizers.
#
# bv_sanitized_shared_library(TARGET) is called for each shared library once
# its own link options are set; it does nothing unless the runtime needs it.
function(bv_sanitized_shared_library target)
  if(BV_SANITIZE_UNDEFINED_RUNTIME)
    # After the target's own --no-undefined, which it overrides.
    target_link_options(${target} PRIVATE "LINKER:-z,undefs")
  endif()
endfunction()

set(BV_SANITIZE_UNDEFINED_RUNTIME OFF)
if(NOT BV_SANITIZE)
  return()
endif()

if(NOT CMAKE_C_COMPILER_ID STREQUAL CMAKE_CXX_COMPILER_ID)
  # One process must hold one sanitizer runtime: C and C++ targets have to
  # come from the same compiler.
  message(FATAL_ERROR
    "BV_SANITIZE needs the C and C++ compilers of one family, but they are "
    "${CMAKE_C_COMPILER_ID} and ${CMAKE_CXX_COMPILER_ID}.")
endif()

add_compile_options(-fsanitize=${BV_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
add_link_options(-fsanitize=${BV_SANITIZE})

if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # clang links its sanitizer runtime statically and into executables only,
  # so libbv.so, linked with --no-undefined, would find no definition of the
  # runtime's symbols.
  if(BV_SANITIZE MATCHES "thread")
    # clang's shared ThreadSanitizer runtime crashes before main (its
    # interceptors run before it is initialised), so executables keep the
    # static runtime, which exports its symbols, and shared libraries leave
    # the runtime's symbols for the executable to provide.
    set(BV_SANITIZE_UNDEFINED_RUNTIME ON)
    return()
  endif()
  # Every program and library links the runtime's shared library instead
  # (one copy for the whole process, as g++ does by default), found through
  # an rpath to the compiler's runtime directory. A program that loads no
  # library of ours may keep the static runtime: its target property
  # BV_STATIC_SANITIZER_RUNTIME is then set.
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-runtime-dir
    OUTPUT_VARIABLE bv_sanitizer_runtime_dir OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE bv_sanitizer_status ERROR_QUIET)
  if(NOT bv_sanitizer_status EQUAL 0 OR NOT IS_DIRECTORY "${bv_sanitizer_runtime_dir}")
    message(FATAL_ERROR
      "BV_SANITIZE: ${CMAKE_CXX_COMPILER} -print-runtime-dir names no directory "
      "('${bv_sanitizer_runtime_dir}'); is the compiler's runtime package installed "
      "(libclang-rt-14-dev on Debian)?")
  endif()
  add_link_options("$<$<NOT:$<BOOL:$<TARGET_PROPERTY:BV_STATIC_SANITIZER_RUNTIME>>>:-shared-libsan;LINKER:-rpath,${bv_sanitizer_runtime_dir}>")
endif()
