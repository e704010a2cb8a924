#!/bin/sh
# Stands in for the build's C++ compiler on the fuzz target: drops the compiler the build
# chose and compiles or links with clang instead, under libFuzzer and the address sanitizer.
shift
if command -v ccache >/dev/null 2>&1; then
  for a in "$@"; do
    [ "$a" = "-c" ] && exec ccache clang++-14 -fsanitize=fuzzer,address -fno-omit-frame-pointer "$@"
  done
fi
exec clang++-14 -fsanitize=fuzzer,address -fno-omit-frame-pointer "$@"
