#!/usr/bin/env bash
# configure_build of scripts/deps.sh, the step with which scripts/simulate,
# scripts/test and tests/under-load start, on a build folder of a small
# project of its own (real CMake and Ninja; nothing is compiled), in one of
# the states a user's build/ can be in:
#
#   configure_once.sh CASE WORK
#
# A folder already configured with the settings the script passes is not
# configured again: its CTest files (and its cache and build.ninja) stay
# as they were, content, inode and time, so a ctest reading them meanwhile
# reads them whole. A folder that is not configured, or with another value
# of a setting, is configured; one from another generator or source tree
# goes to CMake, which refuses it.
set -euo pipefail
PROJECT_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
case_name=$1
work=$2

# The settings scripts/simulate and tests/under-load pass for build/.
settings=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=OFF)

rm -rf "$work"
mkdir -p "$work/source/sub"
src=$work/source
build=$work/build
# A test discovered as the project's GoogleTest programs are (its
# [1]_include.cmake written at every configure), and one of a subfolder.
cat >"$src/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(configure_once NONE)
option(SANITIZE "" OFF)
enable_testing()
include(GoogleTest)
add_executable(discovered IMPORTED GLOBAL)
set_target_properties(discovered PROPERTIES IMPORTED_LOCATION /bin/true)
gtest_discover_tests(discovered DISCOVERY_MODE PRE_TEST)
add_subdirectory(sub)
EOF
echo 'add_test(NAME plain COMMAND ${CMAKE_COMMAND} -E true)' >"$src/sub/CMakeLists.txt"

configure_by_hand() {
  cmake -S "$1" -B "$build" -G Ninja "${@:2}" >/dev/null
}

# What ctest reads, and what only a configure writes: each file's name,
# device and inode, time of last change (ns) and content.
snapshot() {
  local f
  [[ -d $build ]] || return 0
  find "$build" -type f \( -name CTestTestfile.cmake -o -name '*_include.cmake' -o -name '*_tests.cmake' \
    -o -name CMakeCache.txt -o -name build.ninja \) -print0 | sort -z |
    while IFS= read -r -d '' f; do
      echo "$(stat -c '%n %d:%i %.9Y' "$f") $(sha256sum <"$f" | cut -d' ' -f1)"
    done
}

cached() {
  sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"
}

# expect: unchanged, configured or refused (REGEX for the refusal).
ROOT=$src
case $case_name in
  configured)
    configure_by_hand "$src" "${settings[@]}"; expect=unchanged ;;
  source_through_link)
    configure_by_hand "$src" "${settings[@]}"
    ln -s source "$work/link"
    ROOT=$work/link; expect=unchanged ;;
  setting_differs)
    configure_by_hand "$src" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=ON; expect=configured ;;
  setting_missing)
    configure_by_hand "$src" -DSANITIZE=OFF; expect=configured ;;
  not_configured)
    expect=configured ;;
  without_build_file)
    # A first configure that stopped before it wrote build.ninja.
    configure_by_hand "$src" "${settings[@]}"
    rm "$build/build.ninja"; expect=configured ;;
  other_generator)
    configure_by_hand "$src" "${settings[@]}"
    sed -i 's/^CMAKE_GENERATOR:INTERNAL=Ninja$/CMAKE_GENERATOR:INTERNAL=Unix Makefiles/' "$build/CMakeCache.txt"
    expect=refused; refusal='Does not match the generator used previously' ;;
  other_source)
    cp -r "$src" "$work/other"
    configure_by_hand "$work/other" "${settings[@]}"
    expect=refused; refusal='does not match the source' ;;
  *)
    echo "configure_once.sh: no case $case_name" >&2
    exit 2 ;;
esac

before=$(snapshot)
if [[ $expect == unchanged ]] && ! grep -q '_include\.cmake ' <<<"$before"; then
  echo "the fixture wrote no *_include.cmake:" >&2
  echo "$before" >&2
  exit 1
fi

# As the scripts run it: the first failing command ends it.
set +e
(
  set -e
  . "$PROJECT_ROOT/scripts/deps.sh"
  configure_build "$build" "${settings[@]}"
) >"$work/output" 2>&1
status=$?
set -e
out=$(<"$work/output")
after=$(snapshot)

fail() {
  echo "case $case_name: $*" >&2
  echo "-- configure_build's output (status $status):" >&2
  echo "$out" >&2
  echo "-- the files before:" >&2
  echo "$before" >&2
  echo "-- after:" >&2
  echo "$after" >&2
  exit 1
}

case $expect in
  unchanged)
    ((status == 0)) || fail "configure_build failed"
    [[ $after == "$before" ]] || fail "a configured build was configured again" ;;
  configured)
    ((status == 0)) || fail "configure_build failed"
    [[ -f $build/build.ninja && -f $build/sub/CTestTestfile.cmake ]] || fail "the build is not configured"
    [[ $(cached SANITIZE) == OFF && $(cached CMAKE_BUILD_TYPE) == RelWithDebInfo ]] ||
      fail "the cache does not hold the settings asked for"
    [[ $after != "$before" ]] || fail "nothing was configured" ;;
  refused)
    ((status != 0)) || fail "configure_build did not fail"
    grep -q "$refusal" <<<"$out" || fail "no '$refusal' in its output" ;;
esac
echo "case $case_name: as expected ($expect)"
