#!/bin/sh
# Remakes the encoded fixtures from the UTF-8 sources. The Shift-JIS ones are code page 932.
set -e
cd "$(dirname "$0")"
for f in source katakana; do
    iconv -f UTF-8 -t CP932 $f.utf8.tex > $f.sjis.tex
    iconv -f UTF-8 -t EUC-JP-MS $f.utf8.tex > $f.eucjp.tex
    nkf -j -x -W $f.utf8.tex > $f.jis.tex
done
# The yen sign has no code in Shift-JIS: 0x5C is the backslash there.
{ printf '\357\273\277'; cat source.utf8.tex; } > source.utf8bom.tex
{ printf '\377\376'; iconv -f UTF-8 -t UTF-16LE source.utf8.tex; } > source.utf16le-bom.tex
{ printf '\376\377'; iconv -f UTF-8 -t UTF-16BE source.utf8.tex; } > source.utf16be-bom.tex
iconv -f UTF-8 -t UTF-16LE source.utf8.tex > source.utf16le.tex
iconv -f UTF-8 -t UTF-16BE source.utf8.tex > source.utf16be.tex
# One character more, so that the two UTF-16 files without a mark differ in length modulo 4.
{ cat source.utf8.tex; printf 'x'; } | iconv -f UTF-8 -t UTF-16LE > source-odd.utf16le.tex
{ printf '\377\376\000\000'; iconv -f UTF-8 -t UTF-32LE source.utf8.tex; } > source.utf32le-bom.tex
