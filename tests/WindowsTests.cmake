# The Windows build's tests: cross-built with the programs, run under wine
# in a session of the build's own prefix (scripts/wine-session), which maps
# the COM ports below; they drive the Linux build's station simulator.
# `ctest --test-dir build-windows` runs them: the fixture wine_session
# starts the session before them and stops it after.

# GoogleTest from Debian's sources (package googletest), built here with
# the cross compiler.
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
include(GoogleTest)

# The Linux station simulator: given when configuring
# (-DORVIK_LINUX_SIMULATOR=.../tools/station_simulator of a Linux build, as
# scripts/build-windows does), or else found on the PATH.
find_program(ORVIK_LINUX_SIMULATOR station_simulator DOC "The Linux station simulator, which the Windows tests drive")
if(NOT ORVIK_LINUX_SIMULATOR)
  message(WARNING "No Linux station simulator: the Windows tests are left out. Configure with "
                  "-DORVIK_LINUX_SIMULATOR=PATH, the tools/station_simulator of a Linux build.")
  return()
endif()

# A pool of COM ports, each mapped by the prefix to a link that a simulator
# makes when a test starts it; all of them two-digit, so that every test
# of the line opens its port through the device namespace.
set(ORVIK_PORTS_DIR ${CMAKE_BINARY_DIR}/ports)
set(ORVIK_SCRATCH_DIR ${CMAKE_BINARY_DIR}/scratch)
set(ORVIK_FIRST_POOLED_PORT 10)
set(ORVIK_POOLED_PORTS 20)
# Besides the pool, one port with a single digit, for the names that only
# such a port has (COM5:); a test takes it by its number.
set(ORVIK_SINGLE_DIGIT_PORT 5)
file(MAKE_DIRECTORY ${ORVIK_PORTS_DIR} ${ORVIK_SCRATCH_DIR})
set(mapping "COM${ORVIK_SINGLE_DIGIT_PORT} ${ORVIK_PORTS_DIR}/COM${ORVIK_SINGLE_DIGIT_PORT}\n")
math(EXPR last "${ORVIK_FIRST_POOLED_PORT} + ${ORVIK_POOLED_PORTS} - 1")
foreach(n RANGE ${ORVIK_FIRST_POOLED_PORT} ${last})
  string(APPEND mapping "COM${n} ${ORVIK_PORTS_DIR}/COM${n}\n")
endforeach()
file(WRITE ${ORVIK_PORTS_DIR}/com-ports.txt "${mapping}")

# Every test program runs under wine in the session; the session is started
# and stopped by the fixture, and also by the first program that finds none
# (ctest lists the cases of a new test program by running it, before any
# test runs).
set(wine_prefix ${CMAKE_BINARY_DIR}/wine)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/wine-run ${wine_prefix} ${ORVIK_PORTS_DIR}/com-ports.txt)
add_test(NAME wine.session_start
         COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/wine-session start ${wine_prefix} ${ORVIK_PORTS_DIR}/com-ports.txt)
add_test(NAME wine.session_stop COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/wine-session stop ${wine_prefix})
set_tests_properties(wine.session_start PROPERTIES FIXTURES_SETUP wine_session LABELS wine)
set_tests_properties(wine.session_stop PROPERTIES FIXTURES_CLEANUP wine_session LABELS wine)
# What every test under wine carries.
set(wine_test_properties FIXTURES_REQUIRED wine_session LABELS wine)

add_library(orvik_test_support STATIC
  support/LinuxSideWin32.cpp
  support/PortFailureStream.cpp
  support/ProcessUsageWin32.cpp
  support/ProcessWin32.cpp
  support/RefusedNamesWin32.cpp
  support/SimulatorLog.cpp
  support/SimulatorWin32.cpp
)
target_compile_definitions(orvik_test_support PUBLIC
  ORVIK_LINUX_SIMULATOR="${ORVIK_LINUX_SIMULATOR}"
  ORVIK_PORTS_DIR="${ORVIK_PORTS_DIR}"
  ORVIK_SCRATCH_DIR="${ORVIK_SCRATCH_DIR}"
  ORVIK_FIRST_POOLED_PORT=${ORVIK_FIRST_POOLED_PORT}
  ORVIK_POOLED_PORTS=${ORVIK_POOLED_PORTS}
  ORVIK_SINGLE_DIGIT_PORT=${ORVIK_SINGLE_DIGIT_PORT}
  SETORVIK_CLI_PATH="$<TARGET_FILE:setorvik-cli>")
target_link_libraries(orvik_test_support PUBLIC orvik_station gtest psapi)
# Every test file sees how a port failure is printed, so that GoogleTest
# prints it alike in every file of a program.
target_compile_options(orvik_test_support PUBLIC
  "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${PROJECT_SOURCE_DIR}/tests/support/PortFailureStream.h>")
add_dependencies(orvik_test_support setorvik-cli)

# As on Linux, every test case runs as its own ctest test. The cases are
# listed when ctest starts (under wine), not when they are built.
#   orvik_test(name sources... [LOCK resource])
# LOCK keeps the program's cases from running beside others that hold the
# same resource, such as the user's regional settings of the prefix.
function(orvik_test name)
  cmake_parse_arguments(PARSE_ARGV 1 test "" "LOCK" "")
  add_executable(${name} ${test_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE orvik_test_support gtest_main)
  set(properties TIMEOUT 180 ${wine_test_properties})
  if(test_LOCK)
    list(APPEND properties RESOURCE_LOCK ${test_LOCK})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()

orvik_test(text_conversion_test text_conversion_test.cpp text_conversion_win32_test.cpp)
orvik_test(set_time_frame_test set_time_frame_test.cpp ../tools/station_simulator/StationModel.cpp)
orvik_test(reply_lines_test reply_lines_test.cpp)
orvik_test(clock_line_test clock_line_test.cpp)
target_link_libraries(clock_line_test PRIVATE orvik_clock)
orvik_test(clock_line_win32_test clock_line_win32_test.cpp LOCK wine_user_regional_settings)
target_link_libraries(clock_line_win32_test PRIVATE orvik_clock)
orvik_test(port_settings_win32_test port_settings_test.cpp port_settings_win32_test.cpp)
orvik_test(serial_line_test serial_line_test.cpp serial_line_win32_test.cpp)
orvik_test(port_failure_test port_failure_test.cpp)
orvik_test(open_com_port_win32_test open_com_port_test.cpp open_com_port_win32_test.cpp)
orvik_test(exchange_test exchange_test.cpp)
orvik_test(thread_exit_win32_test thread_exit_win32_test.cpp)
orvik_test(fault_test fault_test.cpp)
orvik_test(cli_test cli_test.cpp cli_win32_test.cpp)
orvik_test(cli_log_test cli_log_test.cpp support/SwappedFileWin32.cpp)
orvik_test(cli_schedule_command_line_test cli_schedule_command_line_test.cpp)
# The daily setting in the prefix's Task Scheduler: one test at a time, as
# they share its folder \Setorvik.
orvik_test(schedule_win32_test win32/schedule_test.cpp LOCK wine_task_scheduler)
orvik_test(cli_clock_win32_test cli_clock_win32_test.cpp)
foreach(name cli_test cli_log_test cli_schedule_command_line_test schedule_win32_test)
  target_link_libraries(${name} PRIVATE orvik_cli)
endforeach()
# Network stations on Winsock: the name and the Telnet layer as on Linux,
# and the line through a real ser2net on the Linux side.
orvik_test(network_name_test network_name_test.cpp)
orvik_test(network_telnet_test network_telnet_test.cpp)
orvik_test(network_win32_test network_win32_test.cpp)
# The test finds itself a free port with Winsock calls of its own.
target_link_libraries(network_win32_test PRIVATE ws2_32)
# status --prometheus through WinHTTP, against a server the test plays
# with Winsock.
orvik_test(http_get_win32_test http_get_win32_test.cpp)
target_link_libraries(http_get_win32_test PRIVATE orvik_http ws2_32)

# The release zip and what each program needs, checked from Linux.
add_test(NAME package.windows_zip
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows_package_test.sh ${CMAKE_BINARY_DIR}
                 $<TARGET_FILE:setorvik> $<TARGET_FILE:setorvik-cli>)
set_tests_properties(package.windows_zip PROPERTIES LABELS package)

# The installer under wine, in a fresh prefix of its own with its own X
# server: installed, replaced by a newer version, removed.
add_test(NAME package.windows_installer
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows_installer_test.sh ${CMAKE_BINARY_DIR}
                 ${PROJECT_SOURCE_DIR}/packaging/windows/make-msi)
set_tests_properties(package.windows_installer PROPERTIES TIMEOUT 300)

# The Win32 window under wine, on real controls; each test program on a
# desktop of its own, so that tests side by side keep their own focus.
# The COM port of the end-to-end run, after the pool of the other tests.
math(EXPR ORVIK_END_TO_END_PORT "${ORVIK_FIRST_POOLED_PORT} + ${ORVIK_POOLED_PORTS}")
add_executable(win32_window_test win32/window_test.cpp win32/MessageBoxCatcher.cpp win32/WindowTestMain.cpp)
target_link_libraries(win32_window_test PRIVATE orvik_window orvik_test_support)
gtest_discover_tests(win32_window_test TEST_FILTER "Win32Window.*"
                     DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 ${wine_test_properties})
# These set the user's regional settings of the prefix, which every
# program in it reads: one at a time.
gtest_discover_tests(win32_window_test TEST_FILTER "Win32ClockLine.*"
                     DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                     PROPERTIES TIMEOUT 120 RESOURCE_LOCK wine_user_regional_settings ${wine_test_properties})

# Once end to end: the real setorvik.exe on an X server of its own, typed
# at with xdotool, against a simulator on a COM port kept for it alone.
set(end_to_end_port COM${ORVIK_END_TO_END_PORT})
file(APPEND ${ORVIK_PORTS_DIR}/com-ports.txt "${end_to_end_port} ${ORVIK_PORTS_DIR}/${end_to_end_port}\n")
add_test(NAME Win32EndToEnd.SetsTheStationClockFromTheRealProgram
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/win32/end_to_end.sh $<TARGET_FILE:setorvik> ${ORVIK_LINUX_SIMULATOR}
                 ${wine_prefix} ${end_to_end_port} ${ORVIK_PORTS_DIR}/${end_to_end_port})
# It types with fixed pauses between the steps, which a machine busy with
# thirty other tests under wine can outrun: it runs alone.
set_tests_properties(Win32EndToEnd.SetsTheStationClockFromTheRealProgram
                     PROPERTIES TIMEOUT 180 RUN_SERIAL ON ${wine_test_properties})
