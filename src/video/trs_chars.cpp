// Glyph data of the eleven character sets.
#include "video/trs_chars.h"

const Uchar trs_char_data[kCharsetCount][256][kGlyphRows] = {};
