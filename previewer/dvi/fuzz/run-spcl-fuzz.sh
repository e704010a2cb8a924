#!/bin/sh
# Seeds the drawing-special fuzz target with the special forms pages use, then runs it for a
# fixed number of inputs, each within a second. Any crash, sanitizer report or slow input fails.
set -eu
fuzzer=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
runs=${2:-20000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/seeds" "$work/corpus"
cd "$work"
n=0
seed() { n=$((n + 1)); printf '%b' "$1" > "seeds/s$n"; }
seed 'ps: 1 0 0 setrgbcolor 10 0 rlineto stroke'
seed 'ps: 1 2 add 3 mul\nps: 0 rlineto'
seed 'ps: grestore\nps: gsave 0.5 setgray 10 10 translate 45 rotate 2 2 scale grestore'
seed 'ps: 5 exch\nps: 5 moveto\nps: 0 0 10 0 90 arc\nps: 0 0 10 90 0 arcn closepath fill'
seed "ps: 1 1 dup pop MOVETO 'lineto' \"curveto\" 0 0 moveto 10 0 10 10 5 arcto 1 2 3 4 5 6 rcurveto eofill"
seed 'ps:1 2 moveto\nps 1 2 moveto currentpoint .5 setgray -.5 % 2 setlinewidth 0 10 rlineto stroke'
seed 'pn 8\npa 0 0\npa 1000 0\nfp'
seed 'sh\npa 0 0\npa 1000 0\npa 1000 1000\nip\nfp'
seed 'tx ff00\nwh\nbk\nsh 0.3\npa 0 0\npa 1000 0\nda 120\npa 0 0\npa 1000 0\ndt 100\npa 0 0\npa 1000 0\npa 500 300\nda 100 20 50'
seed 'ar 500 500 400 400 0 6.283185307179586\nia 0 0 1000 500 0 3\nar 0 0 1000 500 0 6.283185307179586'
seed 'pa 0 0\npa 500 -500\npa 1000 0\nsp\nbz 0\npa 0 0\npa 500 -500\npa 1000 0\npa 1500 200\nsp -50'
seed 'rt 1\nrt 2 2\nrt 100 100 0.5\nrt 1 0 0 1\nrt 1 1 0.3 0.2\nrt -1\nrt 0\ntpic pn 20\ntpic'
seed 'psfile=fig.eps llx=0 lly=0 urx=100 ury=50 rwi=1000\nPSfile="a b.eps" wd=20 ht=30 page=0 downbox clip'
seed 'pictfile fig scaled 500 500\nillustration x scaled\nem:graph pic.bmp, 1in, 2cm\nem: graph p.bmp'
seed 'pdf:image width 3cm (a.png)\npdf:epdf bbox 0 0 100 50 clip 1 width 85.35826pt height 3 (b.pdf) 1 <</Interpolate true>>'
seed 'pdf:image xscale 2 yscale 3 scale 0.5 bbox 0 0 10 20 / 9 (d.png\ndviimagefile=x.dvi\npicture name\ngenericbitmap q.png'
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1} QT_QPA_PLATFORM=offscreen \
  "$fuzzer" -runs="$runs" -max_len=4096 -timeout=1 corpus seeds 2>&1 | tee log | grep -v -E '^#[0-9]+[[:space:]]+(NEW|REDUCE|pulse)' || true
grep -q -E '^#[0-9]+[[:space:]]+DONE' log || { echo "the fuzz run did not finish"; exit 1; }
! grep -q -E '^(==[0-9]+==ERROR|SUMMARY): |ALARM: working on the last Unit' log
