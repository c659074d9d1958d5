# The simulated board: where its pieces land in the build tree, and
# add_board_test(), which registers a test whose program runs on the board.
set(SIMBOARD_RUNNER ${CMAKE_BINARY_DIR}/simboard)
set(SIMBOARD_INIT ${CMAKE_BINARY_DIR}/platform/simboard-init)
set(SIMBOARD_PRELOAD ${CMAKE_BINARY_DIR}/platform/libsimboard_preload.so)
set(SIMBOARD_BOARDS ${CMAKE_BINARY_DIR}/boards)
# Stand-in commands (scripts of platform/commands, and built ones), on the
# board's PATH after the board's own bin/.
set(SIMBOARD_COMMANDS ${CMAKE_BINARY_DIR}/platform/commands)

# The sanitizer runtime must come first in LD_PRELOAD.
set(SIMBOARD_ASAN_RUNTIME "")
if(SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                  OUTPUT_VARIABLE SIMBOARD_ASAN_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()

# add_board_test(NAME name [FIXTURE dir] [PIDNS] [NO_PRELOAD] [RUN_SERIAL]
#                [ENV NAME=VALUE...] [PASS_REGULAR_EXPRESSION re]
#                COMMAND program-or-target args...)
# Runs the command on a fresh copy of the fixture folder (an empty board
# without one); the test passes on exit status 0 (or on the expression).
function(add_board_test)
  cmake_parse_arguments(BT "PIDNS;NO_PRELOAD;RUN_SERIAL" "NAME;FIXTURE;PASS_REGULAR_EXPRESSION"
                        "ENV;COMMAND" ${ARGN})
  list(POP_FRONT BT_COMMAND program)
  if(TARGET ${program})
    set(program $<TARGET_FILE:${program}>)
  endif()
  set(board ${SIMBOARD_BOARDS}/${BT_NAME})
  set(opts --board ${board})
  if(BT_FIXTURE)
    list(APPEND opts --fixture ${BT_FIXTURE})
  else()
    # Start from an empty board every time.
    list(APPEND opts --fixture ${CMAKE_SOURCE_DIR}/platform/boards/empty)
  endif()
  if(BT_PIDNS)
    list(APPEND opts --pidns)
  endif()
  if(BT_NO_PRELOAD)
    list(APPEND opts --no-preload)
  endif()
  foreach(kv IN LISTS BT_ENV)
    list(APPEND opts --env ${kv})
  endforeach()
  add_test(NAME ${BT_NAME} COMMAND ${SIMBOARD_RUNNER} ${opts} -- ${program} ${BT_COMMAND})
  if(BT_PASS_REGULAR_EXPRESSION)
    set_tests_properties(${BT_NAME} PROPERTIES PASS_REGULAR_EXPRESSION "${BT_PASS_REGULAR_EXPRESSION}")
  endif()
  if(BT_RUN_SERIAL)
    set_tests_properties(${BT_NAME} PROPERTIES RUN_SERIAL TRUE)
  endif()
endfunction()

# add_board_gtest(target sources... [LIBS libs...])
# A GoogleTest program that drives programs on the board through the
# harness in tests/support; each test case is one CTest test.
function(add_board_gtest target)
  cmake_parse_arguments(BG "" "" "LIBS;PROPERTIES" ${ARGN})
  add_executable(${target} ${BG_UNPARSED_ARGUMENTS})
  target_link_libraries(${target} PRIVATE board_harness GTest::gtest_main ${BG_LIBS})
  simboard_host_side(${target})
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES ${BG_PROPERTIES})
endfunction()

# add_onboard_gtest(target sources... FIXTURE dir [LIBS libs...] [ENV NAME=VALUE...])
# A GoogleTest program that itself runs on the board: each test case runs
# in a fresh copy of the fixture folder (Qt on the offscreen platform), so
# the code under test works on the board's files at their real paths.
function(add_onboard_gtest target)
  cmake_parse_arguments(OG "" "FIXTURE" "LIBS;ENV" ${ARGN})
  add_executable(${target} ${OG_UNPARSED_ARGUMENTS})
  target_link_libraries(${target} PRIVATE GTest::gtest ${OG_LIBS})
  set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR
    "${CMAKE_SOURCE_DIR}/tests/support/onboard.sh;${SIMBOARD_RUNNER};${OG_FIXTURE};${SIMBOARD_BOARDS};${target};${OG_ENV};--")
  add_dependencies(${target} simboard)
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120)
endfunction()

# simboard_host_side(targets...)
# Marks programs of the host side: the sandbox runner, build tools, and
# the tests and benchmarks that drive programs on the board from outside.
# The rest, the board side, are the programs that run on the board: the
# deliverables, the stand-ins that run beside them (the stand-in library,
# stand-in commands, the simulated implement), the test programs that run
# on the board and the unit tests.
function(simboard_host_side)
  set_property(GLOBAL APPEND PROPERTY SIMBOARD_HOST_SIDE ${ARGN})
endfunction()

# simboard_board_side_list()
# Writes board-side.txt into the build folder: each program or shared
# library of the board side, a line "TARGET PATH". bench/emulated/run
# builds these for the board and runs them in a host build's place.
function(simboard_board_side_list)
  get_property(host GLOBAL PROPERTY SIMBOARD_HOST_SIDE)
  set(dirs ${CMAKE_SOURCE_DIR})
  set(lines "")
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t IN LISTS targets)
      get_target_property(type ${t} TYPE)
      if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$" AND NOT t IN_LIST host)
        string(APPEND lines "${t} $<TARGET_FILE:${t}>\n")
      endif()
    endforeach()
  endwhile()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/board-side.txt CONTENT "${lines}")
endfunction()
