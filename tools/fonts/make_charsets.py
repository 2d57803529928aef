#!/usr/bin/env python3
"""Build src/video/trs_chars.cpp, the eleven character sets of the display.

The printable ASCII characters come from the dot-matrix designs of
dotmatrix.py: the 5 x 7 matrix of the Model I and III character generators
and the six-dot-wide Model 4 design with descenders. Everything else
(symbols, Greek, Latin-1 letters, katakana) is taken from the public-domain
X11 misc-fixed bitmap fonts (Debian package xfonts-base) and reshaped to the
cells: the Model I sets in 6-pixel cells (bits 0-4, rows 0-7), the "wider"
and Genie sets in 8-pixel cells (bits 1-7, rows 0-7), the Model III sets in
rows 0-7 and the Model 4 sets in rows 1-8. Every run gives the same output
for the same fonts.

Usage: make_charsets.py [FONTDIR] > src/video/trs_chars.cpp
"""
import os
import sys

import dotmatrix
import pcf

FONTDIR = sys.argv[1] if len(sys.argv) > 1 else '/usr/share/fonts/X11/misc'
ROWS = 12


def font(name):
    return pcf.load(os.path.join(FONTDIR, name + '.pcf.gz'))


FONTS = {name: font(name) for name in ('5x8', '6x9', '6x10', '6x13')}
FALLBACK = {'5x8': '6x10', '6x9': '6x10', '6x10': '6x13', '6x13': '6x13'}


def cell_rows(fontname, cp):
    """Rows of a glyph in its font cell as bit masks, bit 0 leftmost."""
    glyph = FONTS[fontname].get(cp)
    if glyph is None:
        return None
    rows = []
    for bits in glyph.rows:
        mask = 0
        for col, bit in enumerate(bits):
            if bit:
                mask |= 1 << (col + glyph.left)
        rows.append(mask)
    return rows


def map_columns(rows, mapping):
    """Spread each source column over the target columns listed for it."""
    out = []
    for mask in rows:
        value = 0
        for src, targets in mapping.items():
            if mask >> src & 1:
                for t in targets:
                    value |= 1 << t
        out.append(value)
    return out


NATURAL = {c: [c] for c in range(8)}
SHIFT1 = {c: [c + 1] for c in range(7)}
# Doubling the middle column makes a 5-pixel letter 6 pixels wide.
WIDE6 = {0: [1], 1: [2], 2: [3, 4], 3: [5], 4: [6], 5: [7]}


def embolden(rows, limit):
    return [(m | (m << 1)) & limit for m in rows]


def embolden_open(rows, limit):
    """Thicken strokes to the right, but never into a one-dot gap between two."""
    return [(m | (m << 1 & ~(m >> 1))) & limit for m in rows]


def squeeze(rows, height):
    """Drop rows until the content fits: repeats first, then gaps, then thin rows."""
    rows = list(rows)
    while len(rows) > height:
        for i in range(1, len(rows)):
            if rows[i] == rows[i - 1] and rows[i]:
                del rows[i]
                break
        else:
            inner = [i for i in range(1, len(rows) - 1) if rows[i] == 0]
            if inner:
                del rows[inner[0]]
            else:
                thin = min(range(len(rows)), key=lambda i: (bin(rows[i]).count('1'), i))
                del rows[thin]
    return rows


def fit_columns(rows, bits):
    """Move or narrow a glyph that reaches outside the allowed columns."""
    used = 0
    for m in rows:
        used |= m
    if not used or not used & ~bits:
        return rows
    allowed = [c for c in range(8) if bits >> c & 1]
    cols = [c for c in range(8) if used >> c & 1]
    first, last = cols[0], cols[-1]
    columns = [sum((m >> c & 1) << i for i, m in enumerate(rows)) for c in range(first, last + 1)]
    columns = squeeze(columns, len(allowed))
    start = max(allowed[0], min(first, allowed[-1] - len(columns) + 1))
    out = [0] * len(rows)
    for j, column in enumerate(columns):
        for i in range(len(rows)):
            if column >> i & 1:
                out[i] |= 1 << (start + j)
    return out


def place(rows, offset, lo, hi):
    """Put cell rows into the 12-row glyph, keeping the content in rows lo..hi."""
    used = [i for i, m in enumerate(rows) if m]
    glyph = [0] * ROWS
    if not used:
        return glyph
    content = rows[used[0]:used[-1] + 1]
    content = squeeze(content, hi - lo + 1)
    top = used[0] + offset
    top = max(lo, min(top, hi - len(content) + 1))
    for i, m in enumerate(content):
        glyph[top + i] = m
    return glyph


def design_rows(char, design):
    """Row strings of an ASCII character in one of the dot-matrix designs."""
    if design == '5x7':
        return dotmatrix.CELL5X7[char]
    rows = dotmatrix.CELL6X8.get(char) or dotmatrix.CELL5X7[char]
    if design == '6x8':
        return rows
    if char in dotmatrix.CELL6X7_RAISED:
        return dotmatrix.CELL6X7_RAISED[char]
    if len(rows) == 8 and '#' in rows[7]:
        if '#' in rows[0]:
            sys.exit('cannot raise the descender of %r' % char)
        return rows[1:]
    return rows[:7]


def design_glyph(char, design, shift):
    """A dot-matrix character with its top row in glyph row 1, dot 0 in bit `shift`."""
    glyph = [0] * ROWS
    for row, text in enumerate(design_rows(char, design), 1):
        glyph[row] = sum(1 << (col + shift) for col, dot in enumerate(text) if dot == '#')
    return glyph


class Style:
    def __init__(self, fontname, columns, lo, hi, bits, bold=False, offset=0, stretch=None,
                 design=None, shift=0):
        self.design = design
        self.shift = shift
        self.fontname = fontname
        self.stretch = stretch
        self.columns = columns
        self.lo = lo
        self.hi = hi
        self.bits = bits
        self.bold = bold
        self.offset = offset

    def glyph(self, cp, kana_columns=None):
        if self.design and 0x20 <= cp < 0x7F and kana_columns is None:
            glyph = design_glyph(chr(cp), self.design, self.shift)
            if self.bold:
                glyph = embolden_open(glyph, self.bits)
            self.check(cp, glyph)
            return glyph
        fontname, offset, columns = self.fontname, self.offset, self.columns
        rows = cell_rows(fontname, cp)
        if rows is None and FALLBACK[fontname] != '6x13':
            fontname = FALLBACK[fontname]
            rows = cell_rows(fontname, cp)
        if rows is None or kana_columns is not None:
            fontname, offset = '6x13', -2
            rows = cell_rows(fontname, cp)
            columns = kana_columns or SHIFT1
        if rows is None:
            sys.exit('no glyph for U+%04X' % cp)
        rows = map_columns(rows, columns)
        if self.stretch is not None and fontname == self.fontname:
            rows = rows[:self.stretch + 1] + rows[self.stretch:]
        if self.bold:
            rows = embolden(rows, self.bits)
        rows = fit_columns(rows, self.bits)
        glyph = place(rows, offset, self.lo, self.hi)
        self.check(cp, glyph)
        return glyph

    def check(self, cp, glyph):
        if any(m & ~self.bits for m in glyph):
            sys.exit('glyph U+%04X leaves the allowed columns' % cp)
        if any(m for row, m in enumerate(glyph) if not self.lo <= row <= self.hi):
            sys.exit('glyph U+%04X leaves the allowed rows' % cp)


SPECIALS = [0x2660, 0x2665, 0x2666, 0x2663, 0x263A, 0x263B, 0x2302, 0x2022,
            0x2190, 0x2191, 0x2192, 0x2193, 0x2194, 0x2195, 0x25B2, 0x25BC,
            0x25C6, 0x25CB, 0x25CF, 0x221E, 0x2248, 0x2260, 0x2264, 0x2265,
            0x221A, 0x2211, 0x222B, 0x00B6, 0x00A7, 0x266A, 0x266B, 0x263C]
GREEK = list(range(0x03B1, 0x03CA)) + [0x0393, 0x0394, 0x0398, 0x039B, 0x039E, 0x03A0, 0x03A3]
LATIN1_SYMBOLS = list(range(0x00A0, 0x00C0))
LATIN1_LETTERS = list(range(0x00C0, 0x0100))
KANA = [0x0020] + list(range(0xFF61, 0xFFA0))
DEL_GLYPH = 0x2592
ARROWS = {0x5B: 0x2191, 0x5C: 0x2193, 0x5D: 0x2190, 0x5E: 0x2192}


def block_glyph(pattern, bits, lo, hi):
    """A block-graphics pattern drawn into the glyph's allowed area."""
    cols = [c for c in range(8) if bits >> c & 1]
    left = cols[:len(cols) // 2]
    right = cols[len(cols) // 2:]
    height = hi - lo + 1
    bands = [(lo, lo + height // 3), (lo + height // 3, lo + 2 * height // 3), (lo + 2 * height // 3, hi + 1)]
    glyph = [0] * ROWS
    for band, (top, bottom) in enumerate(bands):
        mask = 0
        if pattern >> (2 * band) & 1:
            mask |= sum(1 << c for c in left)
        if pattern >> (2 * band + 1) & 1:
            mask |= sum(1 << c for c in right)
        for r in range(top, bottom):
            glyph[r] = mask
    return glyph


def model1_set(style, lowercase, arrows):
    table = [None] * 256
    for code in range(0x20, 0x80):
        cp = code
        if arrows and code in ARROWS:
            cp = ARROWS[code]
        if not lowercase and code >= 0x60:
            cp = ARROWS.get(code - 0x20, code - 0x20) if arrows else code - 0x20
        if cp == 0x7F:
            cp = DEL_GLYPH
        table[code] = style.glyph(cp)
    for code in range(0x20):
        table[code] = table[code + 0x40]
    for code in range(0x80, 0x100):
        table[code] = block_glyph(code & 0x3F, style.bits, style.lo, style.hi)
    return table


def model3_set(style, alternate, kana_columns=None):
    table = [None] * 256
    for code in range(0x20):
        table[code] = style.glyph(SPECIALS[code])
    for code in range(0x20, 0x7F):
        table[code] = style.glyph(code)
    table[0x7F] = style.glyph(DEL_GLYPH)
    for code, cp in enumerate(GREEK + LATIN1_SYMBOLS, 0x80):
        table[code] = style.glyph(cp)
    for code in range(0xC0, 0x100):
        cp = alternate[code - 0xC0]
        if alternate is KANA:
            table[code] = style.glyph(cp, kana_columns or SHIFT1)
        else:
            table[code] = style.glyph(cp)
    return table


def build():
    m1 = Style('6x10', NATURAL, 0, 7, 0x1F, design='5x7')
    early = Style('5x8', NATURAL, 0, 7, 0x1F, design='5x7')
    wider = Style('6x10', WIDE6, 0, 7, 0xFE, design='6x7', shift=1)
    genie = Style('6x9', SHIFT1, 0, 7, 0xFE, design='5x7', shift=1)
    m3 = Style('6x10', SHIFT1, 0, 7, 0xFF, design='5x7', shift=1)
    m3bold = Style('6x10', SHIFT1, 0, 7, 0xFF, bold=True, design='5x7', shift=1)
    # The Model 4 symbols are one row taller than those of the 6x9 font:
    # repeating the row above the baseline restores their proportions.
    m4 = Style('6x9', WIDE6, 1, 8, 0xFF, stretch=5, design='6x8', shift=1)
    m4bold = Style('6x9', WIDE6, 1, 8, 0xFF, bold=True, stretch=5, design='6x8', shift=1)
    sets = [
        ('early', model1_set(early, lowercase=False, arrows=False)),
        ('stock', model1_set(m1, lowercase=False, arrows=True)),
        ('lcmod', model1_set(m1, lowercase=True, arrows=True)),
        ('wider', model1_set(wider, lowercase=True, arrows=True)),
        ('katakana (Model III)', model3_set(m3, KANA)),
        ('international (Model III)', model3_set(m3, LATIN1_LETTERS)),
        ('bold (Model III)', model3_set(m3bold, LATIN1_LETTERS)),
        ('katakana (Model 4)', model3_set(m4, KANA)),
        ('international (Model 4)', model3_set(m4, LATIN1_LETTERS)),
        ('bold (Model 4)', model3_set(m4bold, LATIN1_LETTERS)),
        ('genie', model1_set(genie, lowercase=True, arrows=False)),
    ]
    return sets


def emit(sets):
    out = sys.stdout
    out.write('// Glyph data of the eleven character sets.\n')
    out.write('// Generated by tools/fonts/make_charsets.py from the dot-matrix designs of\n')
    out.write('// tools/fonts/dotmatrix.py and the X11 misc-fixed fonts;\n')
    out.write('// rebuild with that script instead of editing.\n')
    out.write('#include "video/trs_chars.h"\n\n')
    out.write('const Uchar trs_char_data[kCharsetCount][256][kGlyphRows] = {\n')
    for index, (name, table) in enumerate(sets):
        out.write('    // %d: %s\n    {\n' % (index, name))
        for code, glyph in enumerate(table):
            text = ', '.join('0x%02X' % b for b in glyph)
            out.write('        {%s},  // 0x%02X\n' % (text, code))
        out.write('    },\n')
    out.write('};\n')


if __name__ == '__main__':
    emit(build())
