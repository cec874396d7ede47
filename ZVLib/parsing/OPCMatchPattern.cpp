#include "OPCMatchPattern.h"

#include "UnicodeCharacter.h"
#include "ZVUtf8.h"

#include <cstring>
#include <vector>

namespace {

std::vector<int> DecodeText(char const* text, std::size_t length, bool caseSensitive)
{
    std::vector<int> out;
    out.reserve(length);
    char const* p = text;
    char const* const end = text + length;
    while (p < end) {
        int const cp = zv_codepoint_from_zvchar(p, end);
        out.push_back(caseSensitive ? cp : UnicodeCharTable::ToUpper(cp));
    }
    return out;
}

enum class Element { Miss, Hit, Malformed };

// A "[...]" set whose first character is at pattern[pos]; pos ends after the
// closing "]".
Element MatchSet(std::vector<int> const& pattern, std::size_t& pos, int x)
{
    std::size_t const n = pattern.size();
    if (pos == n)
        return Element::Malformed;
    bool negate = false;
    if (pattern[pos] == '!') {
        negate = true;
        ++pos;
    }
    bool hit = false;
    bool havePrevious = false;
    int previous = 0;
    for (;;) {
        if (pos == n)
            return Element::Malformed;
        int const c = pattern[pos++];
        if (c == ']')
            break;
        if (c == '-' && havePrevious) {
            // A range from the preceding set character to the next one.
            if (pos == n)
                return Element::Malformed;
            int const last = pattern[pos++];
            if (x >= previous && x <= last)
                hit = true;
            previous = last;
            continue;
        }
        if (c == x)
            hit = true;
        previous = c;
        havePrevious = true;
    }
    return hit != negate ? Element::Hit : Element::Miss;
}

// The element at pattern[pos] (not "*") against one text character; pos ends
// after the element.
Element MatchElement(std::vector<int> const& pattern, std::size_t& pos, int x)
{
    int const c = pattern[pos++];
    switch (c) {
    case '?':
        return Element::Hit;
    case '#':
        return x >= '0' && x <= '9' ? Element::Hit : Element::Miss;
    case '[':
        return MatchSet(pattern, pos, x);
    default:
        return c == x ? Element::Hit : Element::Miss;
    }
}

// Every element other than "*" consumes exactly one text character, so when a
// mismatch follows a "*" it is enough to let the most recent "*" take one more
// character and retry from there: earlier stars never need to change. That
// bounds the work by text length x pattern length, where trying every split
// for every star would grow exponentially with the number of stars.
int Match(std::vector<int> const& text, std::vector<int> const& pattern)
{
    std::size_t const tn = text.size();
    std::size_t const pn = pattern.size();
    std::size_t ti = 0;
    std::size_t pi = 0;
    bool star = false;
    std::size_t starPattern = 0;
    std::size_t starText = 0;
    for (;;) {
        if (pi < pn && pattern[pi] == '*') {
            while (pi < pn && pattern[pi] == '*')
                ++pi;
            if (pi == pn)
                return OPCMatchMatches; // a trailing "*" takes the rest
            star = true;
            starPattern = pi;
            starText = ti;
            continue;
        }
        if (pi == pn) {
            if (ti == tn)
                return OPCMatchMatches;
        } else if (ti == tn) {
            // The rest of the pattern needs more text than is left; a star
            // taking more characters would leave even less.
            return OPCMatchNoMatch;
        } else {
            std::size_t next = pi;
            Element const result = MatchElement(pattern, next, text[ti]);
            if (result == Element::Hit) {
                pi = next;
                ++ti;
                continue;
            }
            // Before any "*" a malformed set ends the match; after one it is
            // just a failed attempt at this split.
            if (result == Element::Malformed && !star)
                return OPCMatchMalformed;
        }
        if (!star || starText >= tn)
            return OPCMatchNoMatch;
        ti = ++starText;
        pi = starPattern;
    }
}

} // namespace

int OPCMatchPattern(std::string const& text, char const* pattern, bool caseSensitive)
{
    char const* const p = pattern != nullptr ? pattern : "";
    return Match(DecodeText(text.data(), text.size(), caseSensitive), DecodeText(p, std::strlen(p), caseSensitive));
}

int OPCMatchPattern(std::string const& text, std::string const& pattern, bool caseSensitive)
{
    return Match(DecodeText(text.data(), text.size(), caseSensitive),
                 DecodeText(pattern.data(), pattern.size(), caseSensitive));
}
