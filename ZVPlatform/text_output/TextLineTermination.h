#pragma once

// How a text output ends its lines. The values are stored in settings and
// passed between components, so they are fixed.
enum TextLineTermination : int {
    TextLineTerminationCR = 0,   // U+000D
    TextLineTerminationLF = 1,   // U+000A
    TextLineTerminationCRLF = 2, // U+000D U+000A
    TextLineTerminationNEL = 3,  // U+0085 next line
    TextLineTerminationLS = 4,   // U+2028 line separator
    TextLineTerminationPS = 5    // U+2029 paragraph separator
};
