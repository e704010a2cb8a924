#!/usr/bin/env python3
"""Typesets the pictures of the default edit palette panes.

For each pane listed in DefaultPrefs/EditPalettes/0_EditPalette.plist, the cells of its pane
file are laid out as the editor reads them ("lines" with "EOL" and "size", or "items"), each
cell's macro is written as a math formula into NAME.tex beside this script, and platex and
dvipdfmx make NAME.pdf (the pane's "graphic") in the EditPalettes folder. The picture has
the pane's "margin" around the cell grid.

Usage: make-palette-pictures.py [--unit POINTS]   (run after changing a pane file)
"""
import argparse
import os
import plistlib
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
PANES = os.path.join(HERE, os.pardir, "DefaultPrefs", "EditPalettes")


def size_of(text):
    m = re.match(r"\s*\{\s*([-+]?[0-9.]+)\s*,\s*([-+]?[0-9.]+)", text or "")
    return (float(m.group(1)), float(m.group(2))) if m else None


def cells_of(pane):
    """(macro, x, y, w, h) in units, as the editor reads the pane."""
    cells = []
    if isinstance(pane.get("lines"), list):
        x = y = 0.0
        w, h = 1.0, 1.0
        for element in pane["lines"]:
            if isinstance(element, str):
                cells.append((element, x, y, w, h))
                x += w
            elif isinstance(element, dict):
                if element.get("ctrl") == "EOL":
                    y += h
                    x = 0.0
                elif isinstance(element.get("size"), str):
                    s = size_of(element["size"])
                    if s and s[0] > 0 and s[1] > 0:
                        w, h = s
    elif isinstance(pane.get("items"), list):
        for element in pane["items"]:
            if not isinstance(element, dict) or not isinstance(element.get("macro"), str):
                continue
            origin = size_of(element.get("origin"))
            size = size_of(element["size"]) if "size" in element else (1.0, 1.0)
            if origin and size and origin[0] >= 0 and origin[1] >= 0 and size[0] > 0 and size[1] > 0:
                cells.append((element["macro"], origin[0], origin[1], size[0], size[1]))
    return cells


def formula(macro):
    """The macro as typeset: its caret and selection marks left out."""
    text = macro.replace("/|", "").replace("/#", "")
    return "$" + text + "$"


def tex_source(name, pane, unit):
    cells = cells_of(pane)
    margin = pane.get("margin", {})
    left, top = float(margin.get("left", 0)), float(margin.get("top", 0))
    right, bottom = float(margin.get("right", 0)), float(margin.get("bottom", 0))
    columns = max(x + w for _, x, _, w, _ in cells)
    rows = max(y + h for _, _, y, _, h in cells)
    width = left + columns * unit + right
    height = top + rows * unit + bottom
    out = [
        "%% The picture of the edit palette pane \"%s\", made by make-palette-pictures.py from" % pane["title"],
        "%% %s.plist: one cell of %g bp (PostScript points) for each unit, the pane's margins around them." % (name, unit),
        r"\documentclass[12pt]{jarticle}",
        r"\usepackage{amssymb}",
        r"\pagestyle{empty}",
        r"\setlength{\hoffset}{-1in}\setlength{\voffset}{-1in}",
        r"\setlength{\oddsidemargin}{0pt}\setlength{\evensidemargin}{0pt}\setlength{\topmargin}{0pt}",
        r"\setlength{\headheight}{0pt}\setlength{\headsep}{0pt}\setlength{\topskip}{0pt}",
        r"\setlength{\parindent}{0pt}",
        r"\setlength{\paperwidth}{%gbp}\setlength{\paperheight}{%gbp}" % (width, height),
        r"\setlength{\textwidth}{%gbp}\setlength{\textheight}{%gbp}" % (width, height),
        r"\AtBeginDvi{\special{papersize=%gbp,%gbp}}" % (width, height),
        r"\setlength{\unitlength}{1bp}",
        r"\begin{document}",
        r"\begin{picture}(%g,%g)(0,0)" % (width, height),
    ]
    for macro, x, y, w, h in cells:
        px = left + x * unit
        py = height - top - (y + h) * unit
        out.append(r"\put(%g,%g){\makebox(%g,%g){%s}}" % (px, py, w * unit, h * unit, formula(macro)))
    out += [r"\end{picture}", r"\end{document}", ""]
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--unit", type=float, default=24.0, help="points per cell unit")
    args = parser.parse_args()
    with open(os.path.join(PANES, "0_EditPalette.plist"), "rb") as f:
        index = plistlib.load(f)
    for entry in index.get("panes", []):
        plist_name = entry["plist"]
        name = os.path.splitext(plist_name)[0]
        with open(os.path.join(PANES, plist_name), "rb") as f:
            pane = plistlib.load(f)
        source = tex_source(name, pane, args.unit)
        with open(os.path.join(HERE, name + ".tex"), "w", encoding="utf-8") as f:
            f.write(source)
        with tempfile.TemporaryDirectory() as work:
            shutil.copy(os.path.join(HERE, name + ".tex"), work)
            for command in (["platex", "-interaction=batchmode", "-halt-on-error", name + ".tex"],
                            ["dvipdfmx", "-q", name + ".dvi"]):
                done = subprocess.run(command, cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                if done.returncode != 0:
                    sys.stderr.write("%s failed for %s\n%s" % (command[0], name, done.stderr.decode(errors="replace")))
                    log = os.path.join(work, name + ".log")
                    if os.path.exists(log):
                        sys.stderr.write(open(log, encoding="utf-8", errors="replace").read()[-2000:])
                    return 1
            shutil.copy(os.path.join(work, name + ".pdf"), os.path.join(PANES, pane["graphic"]))
        print("%s: %d cells" % (pane["graphic"], len(cells_of(pane))))
    return 0


if __name__ == "__main__":
    sys.exit(main())
