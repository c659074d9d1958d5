#!/bin/sh
# Runs a test program on a fresh simulated board, one board per test case
# (named after the case), so that the program works on the board's own files:
#   onboard.sh RUNNER FIXTURE BOARDS PREFIX [NAME=VALUE...] -- PROGRAM ARGS...
# Each NAME=VALUE is set inside the board, besides Qt's offscreen platform.
runner=$1 fixture=$2 boards=$3 prefix=$4
shift 4
envs=
while [ $# -gt 0 ] && [ "$1" != -- ]; do
    envs="$envs --env $1"
    shift
done
shift
name=list
for a in "$@"; do
    case $a in
    --gtest_filter=*) name=${a#--gtest_filter=} ;;
    esac
done
name=$(printf '%s' "$name" | tr -c 'A-Za-z0-9._-' '_')
# shellcheck disable=SC2086 # the variables are NAME=VALUE words without blanks
exec "$runner" --board "$boards/$prefix-$name" --fixture "$fixture" \
    --env QT_QPA_PLATFORM=offscreen $envs -- "$@"
