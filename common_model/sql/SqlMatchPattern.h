#pragma once

// The LIKE matcher of the SQL dialect. Byte-wise: "_" matches one byte (not
// one character), "%" any run of bytes, the escape byte makes the next
// pattern byte literal (an escape as the last byte acts as the end of the
// pattern), every other byte must equal the text byte (case counts). The
// escape test comes first, so an escape byte that is "%" or "_" loses its
// wildcard meaning.
//
// Patterns come from clients: the matcher is iterative and takes at most
// O(text length x pattern length) steps whatever the pattern.
#include "CommonModelExport.h"

class COMMON_MODEL_API SqlMatchPattern {
public:
    SqlMatchPattern() = delete;

    // True when the whole NUL-terminated text matches the pattern.
    static bool WildcardMatch(char const* text, char const* pattern, char escape);
    // The same with the escape "\".
    static bool WildcardMatch(char const* text, char const* pattern);
};
