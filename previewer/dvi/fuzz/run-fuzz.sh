#!/bin/sh
# Seeds the DVI fuzz target with files typeset by the installed TeX, then runs it for a fixed
# number of inputs. Any crash or sanitizer report fails.
set -eu
fuzzer=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
runs=${2:-20000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/seeds" "$work/corpus"
cd "$work"
printf 'Hello {\\bf world} $x^2$\\special{color push rgb 1 0 0}red\\special{color pop}\\hrule\\vfill\\eject Two\\bye\n' > plain.tex
printf '\\documentclass{tarticle}\\begin{document}縦書き\\yoko 横\\tate{}です。\\newpage 二\\end{document}\n' > tate.tex
printf '\\documentclass{article}\\usepackage{color}\\begin{document}\\special{papersize=210mm,297mm}\\pagecolor{yellow}a \\textcolor{red}{b}\\special{html:<a href="#x">}link\\special{html:</a>}\\special{html:<a name="x">}anchor\\special{html:</a>}\n\n c\\end{document}\n' > colour.tex
# A longer one: several pages of Japanese and Latin text with colours, links and source
# specials, some kilobytes, so that the inputs start large.
{
  printf '\\documentclass{jarticle}\\usepackage{color}\\begin{document}\n'
  for i in 1 2 3 4 5 6; do
    printf '\\section{第%s節}\\textcolor{blue}{吾輩は猫である。}名前はまだ無い。Latin words, $x_%s^2$.\\special{html:<a href="\\string#s%s">}リンク\\special{html:</a>}\\special{html:<a name="s%s">}錨\\special{html:</a>}\\par どこで生れたかとんと見当がつかぬ。\\newpage\n' "$i" "$i" "$i" "$i"
  done
  printf '\\end{document}\n'
} > long.tex
tex -interaction=batchmode plain.tex >/dev/null 2>&1 || true
platex -interaction=batchmode tate.tex >/dev/null 2>&1 || true
latex -interaction=batchmode -src-specials colour.tex >/dev/null 2>&1 || true
platex -interaction=batchmode -src-specials long.tex >/dev/null 2>&1 || true
cp ./*.dvi seeds/ 2>/dev/null || true
[ -n "$(ls seeds)" ] || { echo "no seed could be typeset"; exit 1; }
# Inputs may be as long as the seeds and longer from the first run (no slow growth of the
# length limit). The harness leaves with status 0 from its exit handler: the run counts only when libFuzzer
# also said it was done.
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1} QT_QPA_PLATFORM=offscreen \
  "$fuzzer" -runs="$runs" -max_len=65536 -len_control=0 -timeout=30 corpus seeds 2>&1 | tee log | grep -v -E '^#[0-9]+[[:space:]]+(NEW|REDUCE|pulse)' || true
grep -q -E '^#[0-9]+[[:space:]]+DONE' log || { echo "the fuzz run did not finish"; exit 1; }
! grep -q -E '^(==[0-9]+==ERROR|SUMMARY): ' log
