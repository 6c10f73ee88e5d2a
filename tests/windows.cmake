# The tests of a Windows build. The unit tests that need no POSIX host, and
# the Windows host's own tests, become one program each; each runs under Wine
# as one process (a Wine start per test would cost fifty times the time).
# The end-to-end tables run from a Linux build against voxen.exe through a
# launcher (`make test-wine`).
add_executable(voxen_unit_tests
  cli/paths_test.cpp image/fat_test.cpp names/match_test.cpp names/names_test.cpp
  platform/console_format_test.cpp
  platform/windows/console_test.cpp
  platform/windows/names_test.cpp
  platform/windows/streams_test.cpp
  platform/windows/times_test.cpp)
target_include_directories(voxen_unit_tests PRIVATE ${PROJECT_SOURCE_DIR}/src support)
target_link_libraries(voxen_unit_tests PRIVATE voxen_core voxen_host voxen_exit GTest::gtest_main)
target_compile_definitions(voxen_unit_tests PRIVATE VOXEN_EXE="$<TARGET_FILE:voxen>"
  VOXEN_SAMPLE="${PROJECT_SOURCE_DIR}/samples/demo.dsk")
add_dependencies(voxen_unit_tests voxen)
add_test(NAME windows_unit_tests COMMAND voxen_unit_tests)

add_executable(out_buffer_tests
  extract/out_buffer_writes.cpp extract/recording_host.cpp
  ${PROJECT_SOURCE_DIR}/src/extract/out_buffer.cpp ${PROJECT_SOURCE_DIR}/src/guarded/guarded.cpp)
target_include_directories(out_buffer_tests PRIVATE ${PROJECT_SOURCE_DIR}/src support)
target_link_libraries(out_buffer_tests PRIVATE GTest::gtest_main)
add_test(NAME windows_out_buffer_tests COMMAND out_buffer_tests)
set_tests_properties(windows_unit_tests windows_out_buffer_tests PROPERTIES TIMEOUT 300)

# The same tests in a zone with daylight saving, where each date must take
# its own year's offset (Wine takes the zone from TZ).
add_test(NAME windows_unit_tests_berlin COMMAND voxen_unit_tests --gtest_filter=WindowsTimes.*:WindowsStreams.TheStamp*)
set_tests_properties(windows_unit_tests_berlin PROPERTIES ENVIRONMENT TZ=Europe/Berlin TIMEOUT 300)

# The console tests on a console: Wine shows one when the program runs on a
# terminal, so they run on a pseudo-terminal through script(1).
find_program(SCRIPT_PROGRAM script REQUIRED)
add_test(NAME windows_console_tests COMMAND sh -c
  "${SCRIPT_PROGRAM} -qec '${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:voxen_unit_tests> --gtest_filter=Windows/ConsoleCodePage.*:WindowsKey.* >console_tests.log 2>&1' /dev/null >/dev/null; status=$?; cat console_tests.log; exit $status")
# There a missing console is a failure, not a skip.
set_tests_properties(windows_console_tests PROPERTIES TIMEOUT 300
  ENVIRONMENT VOXEN_REQUIRE_CONSOLE=1)
