#pragma once

// The wildcard match of tag filters and name lists. Pattern syntax, by code
// point: "*" any run of characters (also none), "?" any one character, "#"
// one ASCII digit, "[set]" one character of the set, "[!set]" one character
// not in it (a set holds characters and ranges such as a-z), anything else
// itself.
//
// The match runs in O(text length x pattern length) time at worst, whatever
// the number of "*" in the pattern.
#include "ZVLibExport.h"

#include <string>

// Results of OPCMatchPattern.
enum OPCMatchResult : int {
    OPCMatchMalformed = 0, // an unclosed "[" set was reached
    OPCMatchNoMatch = 1,
    OPCMatchMatches = 2,
};

// 2 when the text matches the whole pattern, 1 when it does not, 0 when the
// match reached a malformed set before any "*". Callers test for 2. Without
// caseSensitive both sides are compared upper-cased.
ZVLIB_API int OPCMatchPattern(std::string const& text, std::string const& pattern, bool caseSensitive);
ZVLIB_API int OPCMatchPattern(std::string const& text, char const* pattern, bool caseSensitive);
