#!/bin/sh
# `cmake --install` into a temporary prefix: the desktop entries pass the validator and, with
# the installed MIME database, the desktop names the suite's types for its files.
set -eu
build=$1
source=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

# Every entry of the suite passes, the installed ones and those of programs still to come.
for entry in "$source"/install/applications/*.desktop "$prefix"/share/applications/*.desktop; do
  [ -f "$entry" ] || continue
  out=$(desktop-file-validate "$entry" 2>&1) || { echo "$out"; exit 1; }
  [ -z "$out" ] || { echo "$entry: $out"; exit 1; }
done
for entry in "$prefix"/share/applications/*.desktop; do
  [ -f "$entry" ] || continue
  id=$(basename "$entry" .desktop)
  [ -f "$prefix/share/icons/hicolor/scalable/apps/$id.svg" ] || { echo "no icon for $id"; exit 1; }
done
test -f "$prefix/share/mime/packages/ztexsuite.xml"
update-mime-database "$prefix/share/mime"

files=$(mktemp -d)
trap 'rm -rf "$prefix" "$files"' EXIT
printf '<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict/></plist>\n' > "$files/settings.plist"
printf 'bplist00\320\010\000\000\000\000\000\000\001\001\000\000\000\000\000\000\000\001\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\011' > "$files/binary.plist"
printf '\367\002\001\203\222\300\034;\000\000\000\000' > "$files/paper.dvi"
printf '\\documentclass{jarticle}\n\\begin{document}\n日本語\n\\end{document}\n' > "$files/paper.tex"
export XDG_DATA_DIRS="$prefix/share:/usr/share"
export XDG_DATA_HOME="$files/none"
unset XDG_CURRENT_DESKTOP KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID DESKTOP_SESSION || true
status=0
for pair in settings.plist=application/x-plist binary.plist=application/x-plist paper.dvi=application/x-dvi paper.tex=text/x-tex; do
  name=${pair%%=*}
  want=${pair#*=}
  got=$(xdg-mime query filetype "$files/$name")
  if [ "$got" != "$want" ]; then
    echo "$name: $got, not $want"
    status=1
  fi
done
exit $status
