#!/bin/sh
# Runs a test program on a fresh simulated board, one board per test case
# (named after the case), so that the program works on the board's own /opt:
#   onboard.sh RUNNER FIXTURE BOARDS PREFIX PROGRAM ARGS...
runner=$1 fixture=$2 boards=$3 prefix=$4
shift 4
name=list
for a in "$@"; do
    case $a in
    --gtest_filter=*) name=${a#--gtest_filter=} ;;
    esac
done
name=$(printf '%s' "$name" | tr -c 'A-Za-z0-9._-' '_')
exec "$runner" --board "$boards/$prefix-$name" --fixture "$fixture" \
    --env QT_QPA_PLATFORM=offscreen -- "$@"
