// The font table: eleven character sets of 256 glyphs each.
//
// Usage: trs_char_data[set][code] is one glyph of 12 bytes, one byte per
// pixel row from the top, bit 0 the leftmost pixel. The set indices follow
// CHARSET_* below; trs_charset_name() gives the configuration word of a set.
#pragma once

#include "core/z80.h"

constexpr int kCharsetCount = 11;
constexpr int kGlyphRows = 12;

enum {
    CHARSET_EARLY = 0,
    CHARSET_STOCK = 1,
    CHARSET_LCMOD = 2,
    CHARSET_WIDER = 3,
    CHARSET_KATAKANA3 = 4,
    CHARSET_INTERNATIONAL3 = 5,
    CHARSET_BOLD3 = 6,
    CHARSET_KATAKANA4 = 7,
    CHARSET_INTERNATIONAL4 = 8,
    CHARSET_BOLD4 = 9,
    CHARSET_GENIE = 10,
};

extern const Uchar trs_char_data[kCharsetCount][256][kGlyphRows];
