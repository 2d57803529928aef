"""Minimal reader of X11 PCF bitmap fonts (metrics, bitmaps, encodings)."""
import gzip
import struct

PCF_METRICS = 1 << 2
PCF_BITMAPS = 1 << 3
PCF_BDF_ENCODINGS = 1 << 5
PCF_COMPRESSED_METRICS = 0x100


class Glyph:
    def __init__(self, left, right, width, ascent, descent, rows):
        self.left = left
        self.right = right
        self.width = width
        self.ascent = ascent
        self.descent = descent
        self.rows = rows  # list of lists of 0/1, top row first


def _fmt(fmt):
    return '>' if fmt & 4 else '<'


def load(path):
    data = gzip.open(path).read() if path.endswith('.gz') else open(path, 'rb').read()
    if data[:4] != b'\x01fcp':
        raise ValueError('not a PCF font: ' + path)
    count = struct.unpack('<I', data[4:8])[0]
    tables = {}
    for i in range(count):
        ttype, fmt, size, offset = struct.unpack('<IIII', data[8 + 16 * i:24 + 16 * i])
        tables[ttype] = (fmt, offset)
    metrics = _metrics(data, *tables[PCF_METRICS])
    bitmaps = _bitmaps(data, metrics, *tables[PCF_BITMAPS])
    encoding = _encodings(data, *tables[PCF_BDF_ENCODINGS])
    return {code: bitmaps[index] for code, index in encoding.items()}


def _metrics(data, fmt, offset):
    order = _fmt(fmt)
    if fmt & PCF_COMPRESSED_METRICS:
        n = struct.unpack(order + 'H', data[offset + 4:offset + 6])[0]
        result = []
        for i in range(n):
            b = data[offset + 6 + 5 * i:offset + 11 + 5 * i]
            result.append(tuple(x - 0x80 for x in b))
        return result
    n = struct.unpack(order + 'I', data[offset + 4:offset + 8])[0]
    result = []
    for i in range(n):
        v = struct.unpack(order + 'hhhhhH', data[offset + 8 + 12 * i:offset + 20 + 12 * i])
        result.append(v[:5])
    return result


def _bitmaps(data, metrics, fmt, offset):
    order = _fmt(fmt)
    msbit = bool(fmt & 8)
    pad = 1 << (fmt & 3)
    n = struct.unpack(order + 'I', data[offset + 4:offset + 8])[0]
    offsets = struct.unpack(order + '%dI' % n, data[offset + 8:offset + 8 + 4 * n])
    base = offset + 8 + 4 * n + 16
    glyphs = []
    for (left, right, width, ascent, descent), goff in zip(metrics, offsets):
        cols = right - left
        stride = ((cols + 7) // 8 + pad - 1) // pad * pad
        rows = []
        for r in range(ascent + descent):
            line = data[base + goff + r * stride:base + goff + (r + 1) * stride]
            bits = []
            for c in range(cols):
                byte = line[c // 8]
                bit = (byte >> (7 - c % 8)) & 1 if msbit else (byte >> (c % 8)) & 1
                bits.append(bit)
            rows.append(bits)
        glyphs.append(Glyph(left, right, width, ascent, descent, rows))
    return glyphs


def _encodings(data, fmt, offset):
    order = _fmt(fmt)
    min2, max2, min1, max1, default = struct.unpack(order + 'HHHHH', data[offset + 4:offset + 14])
    per_row = max2 - min2 + 1
    total = per_row * (max1 - min1 + 1)
    idx = struct.unpack(order + '%dH' % total, data[offset + 14:offset + 14 + 2 * total])
    result = {}
    for i, g in enumerate(idx):
        if g != 0xFFFF:
            code = ((i // per_row + min1) << 8) | (i % per_row + min2)
            result[code] = g
    return result
