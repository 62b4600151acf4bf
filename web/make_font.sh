#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Cuts a monospace font down to the glyphs of code page 437 (what the screen can show)
# and writes it as WOFF2: make_font.sh SOURCE.ttf OUTPUT.woff2
set -euo pipefail
# Debian's python, where its fontTools lives (a python found earlier on PATH may lack it).
/usr/bin/python3 - "$1" "$2" <<'PY'
import sys
import logging
from fontTools import subset

logging.getLogger("fontTools").setLevel(logging.ERROR)  # tables it cannot cut are dropped, as they should be

# Bytes 1-31 and 127 are drawn as glyphs on the PC screen, not as control characters.
low = "☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼⌂"
text = low + bytes(range(32, 127)).decode("cp437") + bytes(range(128, 256)).decode("cp437")
options = subset.Options()
options.flavor = "woff2"
options.layout_features = []
options.name_IDs = ["*"]  # keep the copyright and licence names
options.notdef_outline = True
font = subset.load_font(sys.argv[1], options)
subsetter = subset.Subsetter(options)
subsetter.populate(text=text)
subsetter.subset(font)
missing = [c for c in text if ord(c) not in font.getBestCmap()]
if missing:
    sys.exit("make_font: the font lacks " + " ".join(f"U+{ord(c):04X}" for c in missing))
subset.save_font(font, sys.argv[2], options)
PY
