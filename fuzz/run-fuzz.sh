#!/bin/sh
# Runs one fuzz target of the fuzz build: run-fuzz.sh BUILD_DIR TARGET runs N | seconds S
# The target writes its seeds first (ZB_FUZZ_SEEDS); the corpus grows in BUILD_DIR across
# runs. Any crash, sanitizer report or unfinished run fails; the executions are printed.
set -eu
build=$(cd "$1" && pwd)
target=$2
mode=$3
amount=$4
here=$(cd "$(dirname "$0")" && pwd)
fuzzer=$build/fuzz/$target
[ -x "$fuzzer" ] || fuzzer=$build/tests/$target
[ -x "$fuzzer" ] || { echo "$target: not built"; exit 1; }

seeds=$build/fuzz-work/$target/seeds
corpus=$build/fuzz-work/$target/corpus
artifacts=$build/fuzz-work/$target/findings
log=$build/fuzz-work/$target/log
rm -rf "$seeds"
mkdir -p "$seeds" "$corpus" "$artifacts"

if [ "$target" = previewer_dvi_fuzz ]; then
  # DVI seeds are typeset by the installed TeX: the sample document and a plain page.
  tex=$(mktemp -d)
  cp "$here/../samples/sample.tex" "$tex/" 2>/dev/null || true
  printf 'Hello {\\bf world} $x^2$\\special{color push rgb 1 0 0}red\\special{color pop}\\hrule\\vfill\\eject Two\\bye\n' > "$tex/plain.tex"
  printf '\\documentclass{tarticle}\\begin{document}縦書き\\yoko 横\\tate{}です。\\newpage 二\\end{document}\n' > "$tex/tate.tex"
  (cd "$tex" && for f in *.tex; do
     case $f in plain.tex) tex -interaction=batchmode "$f" ;; *) platex -interaction=batchmode -src-specials "$f" ;; esac
   done) >/dev/null 2>&1 || true
  cp "$tex"/*.dvi "$seeds/" 2>/dev/null || true
  rm -rf "$tex"
fi

case $mode in
  runs) limit="-runs=$amount" ;;
  seconds) limit="-max_total_time=$amount" ;;
  *) echo "usage: run-fuzz.sh BUILD_DIR TARGET runs N | seconds S" >&2; exit 2 ;;
esac

status=0
ZB_FUZZ_SEEDS=$seeds QT_QPA_PLATFORM=offscreen \
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1:allocator_may_return_null=1} \
  UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
  "$fuzzer" "$limit" -max_len=65536 -timeout=30 -rss_limit_mb=3072 -print_final_stats=1 \
  -artifact_prefix="$artifacts/" "$corpus" "$seeds" > "$log" 2>&1 || status=$?

runs=$(sed -n 's/^stat::number_of_executed_units: *\([0-9]*\).*/\1/p' "$log" | tail -1)
if grep -q -E '^(==[0-9]+==ERROR|SUMMARY: |.*runtime error: )' "$log" || [ "$status" -ne 0 ] || [ -z "$runs" ]; then
  echo "$target: FINDING after ${runs:-?} executions (status $status); see $log and $artifacts"
  grep -m 5 -E 'ERROR|runtime error|SUMMARY' "$log" || tail -5 "$log"
  exit 1
fi
echo "$target: $runs executions, no finding"
