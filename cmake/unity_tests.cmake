# BV_UNITY_TESTS: each test program compiles its files eight at a time as one
# translation unit, which parses the headers and instantiates the templates
# they share once instead of once a file (continuous integration's trees).
# A file whose own helpers share a name with another file's compiles alone.
if(NOT BV_UNITY_TESTS)
  return()
endif()

set(bv_unity_test_programs
  bv_tests bv_stress_tests bv_migrate_tests bv_evaluate_tests bv_log_writer_tests
  bv_serve_tests bv_serve_dashboard_tests bv_differential)
foreach(program IN LISTS bv_unity_test_programs)
  if(TARGET ${program})
    set_target_properties(${program} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
endforeach()

# DIRECTORY:FILE,FILE...: the files that compile alone.
set(bv_unity_alone
  "tests:reader_test.cpp,request_test.cpp,plain_request_test.cpp,validate_test.cpp"
  "migrate/tests:renames_test.cpp"
  "evaluate:tests/log_runs_test.cpp,tests/log_versions_test.cpp,tests/report_svg_test.cpp")
foreach(entry IN LISTS bv_unity_alone)
  string(REGEX REPLACE "[:,]" ";" entry "${entry}")
  list(POP_FRONT entry directory)
  list(TRANSFORM entry PREPEND "${PROJECT_SOURCE_DIR}/${directory}/")
  set_source_files_properties(${entry} DIRECTORY "${PROJECT_SOURCE_DIR}/${directory}"
    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endforeach()
