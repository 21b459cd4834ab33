# tesmo_add_fuzz_test(<fuzzer> TEST <test> RUNS <n> MAX_TIME <seconds> TIMEOUT <seconds>
#                     SOURCES <files...> [INCLUDES <dirs...>])
# A libFuzzer program built with AddressSanitizer and UBSan (clang only: the caller checks the
# compiler), and a test that runs it for RUNS inputs (at most MAX_TIME seconds) from the seed
# corpus in corpus/ beside the calling CMakeLists.txt, keeping what it finds in a work corpus
# of the build. A crash, leak or sanitizer report fails the test.
function(tesmo_add_fuzz_test fuzzer)
  cmake_parse_arguments(F "" "TEST;RUNS;MAX_TIME;TIMEOUT" "SOURCES;INCLUDES" ${ARGN})
  add_executable(${fuzzer} ${F_SOURCES})
  target_include_directories(${fuzzer} PRIVATE ${CMAKE_SOURCE_DIR} ${F_INCLUDES})
  target_compile_options(${fuzzer} PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
  target_link_options(${fuzzer} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${fuzzer} PRIVATE Qt6::Core)
  add_test(NAME ${F_TEST}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
      $<TARGET_FILE:${fuzzer}> -runs=${F_RUNS} -max_len=4096 -max_total_time=${F_MAX_TIME}
      -print_final_stats=1 ${CMAKE_CURRENT_BINARY_DIR}/work-corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/work-corpus)
  # It runs for up to MAX_TIME seconds: CTest starts it among the first (see tests/test_costs.cmake).
  set_tests_properties(${F_TEST} PROPERTIES TIMEOUT ${F_TIMEOUT} COST ${F_MAX_TIME})
endfunction()
