#pragma once

// The name ordering of the compiler's symbol tables: a case-insensitive byte
// comparison that folds the letters A to Z only and stops at the first NUL,
// the order strcasecmp gives in the C and C.UTF-8 locales the server runs in.
// Inline, because every name look-up of a compile makes a few of them.
#include <string>

struct CStringCompareNoCase {
    static int Compare(char const* a, char const* b)
    {
        auto const* p = reinterpret_cast<unsigned char const*>(a);
        auto const* q = reinterpret_cast<unsigned char const*>(b);
        for (;; ++p, ++q) {
            int const x = *p >= 'A' && *p <= 'Z' ? *p + ('a' - 'A') : *p;
            int const y = *q >= 'A' && *q <= 'Z' ? *q + ('a' - 'A') : *q;
            if (x != y || x == 0)
                return x - y;
        }
    }

    bool operator()(std::string const& a, std::string const& b) const { return Compare(a.c_str(), b.c_str()) < 0; }
};
