#include "SqlMatchPattern.h"

bool SqlMatchPattern::WildcardMatch(char const* text, char const* pattern, char escape)
{
    // Every pattern element other than "%" consumes exactly one text byte, so
    // only the most recent "%" ever needs to be retried: an earlier "%" could
    // only absorb bytes that the later one can absorb just as well. Retrying
    // it one byte further each time gives the answer of full backtracking.
    char const* t = text;
    char const* p = pattern;
    char const* retryPattern = nullptr; // the pattern just after the last "%"
    char const* retryText = nullptr;    // where that "%" stopped absorbing
    for (;;) {
        bool const patternEnded = *p == 0 || (*p == escape && p[1] == 0);
        if (patternEnded) {
            if (*t == 0)
                return true;
        } else if (*p == escape) {
            if (*t != 0 && *t == p[1]) {
                ++t;
                p += 2;
                continue;
            }
        } else if (*p == '%') {
            retryPattern = ++p;
            retryText = t;
            continue;
        } else if (*p == '_') {
            if (*t != 0) {
                ++t;
                ++p;
                continue;
            }
        } else if (*t != 0 && *t == *p) {
            ++t;
            ++p;
            continue;
        }
        // Mismatch: let the last "%" absorb one more byte, if any is left.
        if (retryPattern == nullptr || *retryText == 0)
            return false;
        t = ++retryText;
        p = retryPattern;
    }
}

bool SqlMatchPattern::WildcardMatch(char const* text, char const* pattern)
{
    return WildcardMatch(text, pattern, '\\');
}
