#pragma once

// The Unicode encodings a text file can be written and read in. The values are
// stored in settings and passed between components, so they are fixed.
enum TextEncoding : int {
    TextEncodingUtf8 = 0,           // UTF-8 without byte-order mark
    TextEncodingUtf8WithBOM = 1,    // UTF-8, mark EF BB BF
    TextEncodingUtf16LEWithBOM = 2, // UTF-16 little-endian, mark FF FE (the default)
    TextEncodingUtf16BEWithBOM = 3, // UTF-16 big-endian, mark FE FF
    TextEncodingUtf16LE = 4,        // UTF-16 little-endian without mark
    TextEncodingUtf16BE = 5         // UTF-16 big-endian without mark
};
