# SPDX-License-Identifier: GPL-3.0-or-later
"""The text lines of a PostScript job as the print filters made it, one line per row
of the page, top to bottom, page after page (trailing blanks dropped).

The filters embed the TrueType font as Type 42 pieces that keep the glyph numbers but
lose the character map, so ps2ascii reads nonsense. The font is found again among the
system's fonts (by its head table) and its character map gives each glyph's character.
Usage: ps_text.py JOB.ps"""
import re
import struct
import subprocess
import sys

from fontTools.ttLib import TTFont


def literal_strings_and_positions(page):
    """(x, y, advance, bytes) for every shown string: where the last Td put it, and the
    width of one character from the array of widths after it."""
    out = []
    x = y = None
    i = 0
    number_pair = re.compile(rb'(-?[\d.]+) (-?[\d.]+) Td')
    while i < len(page):
        c = page[i:i + 1]
        if c == b'(':
            depth, j, value = 1, i + 1, bytearray()
            while depth:
                ch = page[j]
                if ch == 0x5C:  # backslash
                    nxt = page[j + 1]
                    if nxt in b'01234567':
                        k = j + 1
                        while k < j + 4 and page[k] in b'01234567':
                            k += 1
                        value.append(int(page[j + 1:k], 8) & 0xFF)
                        j = k
                        continue
                    if nxt == 0x0A:
                        j += 2
                        continue
                    value.append({ord('n'): 10, ord('r'): 13, ord('t'): 9, ord('b'): 8, ord('f'): 12}.get(nxt, nxt))
                    j += 2
                    continue
                if ch == 0x28:
                    depth += 1
                elif ch == 0x29:
                    depth -= 1
                    if depth == 0:
                        break
                value.append(ch)
                j += 1
            widths = re.match(rb'\s*\[\s*(-?[\d.]+)', page[j + 1:j + 40])
            out.append((x, y, float(widths.group(1)) if widths else None, bytes(value)))
            i = j + 1
            continue
        m = number_pair.match(page, i)
        if m and (i == 0 or page[i - 1:i] in b'\n '):
            if (m.group(1), m.group(2)) != (b'0', b'0'):
                x, y = float(m.group(1)), float(m.group(2))
            i = m.end()
            continue
        i += 1
    return out


def system_font_for(head, maxp):
    files = subprocess.run(['fc-list', '--format', '%{file}\n'], capture_output=True, text=True).stdout.split()
    for path in files:
        if not path.endswith(('.ttf', '.otf')):
            continue
        try:
            font = TTFont(path, lazy=True)
            if 'glyf' not in font:
                continue
            if font.reader['head'][20:36] == head[20:36] and font.reader['maxp'][4:6] == maxp[4:6]:
                return font
        except Exception:
            continue
    sys.exit('ps_text: the embedded font is none of the system fonts')


def tables(sfnt):
    count = struct.unpack('>H', sfnt[4:6])[0]
    found = {}
    for n in range(count):
        tag, _, offset, length = struct.unpack('>4sIII', sfnt[12 + 16 * n:28 + 16 * n])
        found[tag.decode()] = sfnt[offset:offset + length]
    return found


def main():
    data = open(sys.argv[1], 'rb').read()
    glyph_chars = {}
    for m in re.finditer(rb'/(\S+)_sfnts \[(.*?)\] def', data, re.S):
        # Each string of the font data ends in one extra zero byte (Type 42 wants it).
        pieces = re.findall(rb'<([0-9A-Fa-f\s]*)>', m.group(2))
        sfnt = b''.join(bytes.fromhex(piece.decode())[:-1] for piece in pieces)
        t = tables(sfnt)
        font = system_font_for(t['head'], t['maxp'])
        chars = {}
        for code, name in sorted(font.getBestCmap().items(), reverse=True):
            chars[font.getGlyphID(name)] = chr(code)  # the lowest code point wins (space, not no-break space)
        glyph_chars[m.group(1)] = chars
    # The composite fonts the text is set in: /F8_0 /BASE 0 pdfMakeFont16.
    composite = {m.group(1): m.group(2) for m in re.finditer(rb'/(\S+) /(\S+) \d+ pdfMakeFont16', data)}
    pages = [page for page in re.split(rb'\n%%Page: ', data)[1:]]
    shown = []
    for page in pages:
        m = re.search(rb'/(\S+) [\d.]+ Tf', page)
        shown.append((glyph_chars[composite[m.group(1)]] if m else {}, literal_strings_and_positions(page)))
    # Text set off from the margin begins with blanks that the filter turned into a move.
    left = min((x for _, strings in shown for x, _, _, _ in strings), default=0)
    for chars, strings in shown:
        rows = {}
        for x, y, advance, value in strings:
            text = ''.join(chars.get(g, '\ufffd') for g in struct.unpack('>%dH' % (len(value) // 2), value))
            row = rows.setdefault(y, '')
            column = round((x - left) / advance) if advance else len(row)
            rows[y] = row.ljust(column) + text
        for y in sorted(rows, reverse=True):
            print(rows[y].rstrip())

main()
