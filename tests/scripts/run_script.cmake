# One run of a script of the project as its user runs it, and how it ended:
# its status (STATUS) and a regular expression (EXPECT) that its standard
# output or error (STREAM: stdout or stderr) must match. The script and its
# arguments follow "--" on the command line; WORK is a folder of this test
# case's own.
#
# No real run may start from here: the script finds commands that fail at
# once in place of the ones a run begins with (dpkg-query and apt-get, which
# every script asks before anything else, cmake and ctest), so that a
# script that took its arguments ends at its first step instead of
# installing, building or testing.
#
# PROJECT: tests/under-load runs the real ctest, on a folder of tests of its
# own (UNDER_LOAD_BUILD) instead of a build: "one-test" holds one test that
# passes, "unreadable" a test file that ctest cannot read. dpkg-query is then
# the real one, apt-get and cmake still fail.
cmake_minimum_required(VERSION 3.25)

foreach(v STATUS STREAM EXPECT WORK)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "run_script.cmake: ${v} is not set")
  endif()
endforeach()

set(run)
set(after FALSE)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  if(after)
    list(APPEND run "${CMAKE_ARGV${i}}")
  elseif(CMAKE_ARGV${i} STREQUAL "--")
    set(after TRUE)
  endif()
endforeach()
if(NOT run)
  message(FATAL_ERROR "run_script.cmake: no script after --")
endif()

set(failing dpkg-query apt-get cmake ctest)
if(DEFINED PROJECT)
  set(failing apt-get cmake)
  set(project ${WORK}/project)
  file(MAKE_DIRECTORY ${project})
  if(PROJECT STREQUAL "one-test")
    file(WRITE ${project}/CTestTestfile.cmake "add_test(passes \"${CMAKE_COMMAND}\" -E true)\n")
  elseif(PROJECT STREQUAL "unreadable")
    file(WRITE ${project}/CTestTestfile.cmake "add_test(passes\n")
  else()
    message(FATAL_ERROR "run_script.cmake: no project ${PROJECT}")
  endif()
  set(ENV{UNDER_LOAD_BUILD} ${project})
endif()

find_program(false_program false REQUIRED)
set(standins ${WORK}/standins)
file(MAKE_DIRECTORY ${standins})
foreach(c dpkg-query apt-get cmake ctest)
  if(c IN_LIST failing)
    file(CREATE_LINK ${false_program} ${standins}/${c} SYMBOLIC)
  else()
    file(REMOVE ${standins}/${c})
  endif()
endforeach()
set(ENV{PATH} "${standins}:$ENV{PATH}")

execute_process(COMMAND ${run} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err
                TIMEOUT 120)

set(failures "")
if(NOT status STREQUAL STATUS)
  string(APPEND failures "\nstatus ${status}, not ${STATUS}")
endif()
if(STREAM STREQUAL "stdout")
  set(text "${out}")
else()
  set(text "${err}")
endif()
if(NOT text MATCHES "${EXPECT}")
  string(APPEND failures "\nno match for \"${EXPECT}\" on its ${STREAM}")
endif()
if("${out}${err}" MATCHES "Debian packages are missing|Installing |== build ")
  string(APPEND failures "\nit went on to a real run")
endif()
if(NOT failures STREQUAL "")
  list(JOIN run " " line)
  message(FATAL_ERROR "${line}:${failures}\n-- its stdout:\n${out}\n-- its stderr:\n${err}")
endif()
