#pragma once

// The name ordering of the compiler's symbol tables: a case-insensitive byte
// comparison.
#include <strings.h>

#include <string>

struct CStringCompareNoCase {
    bool operator()(std::string const& a, std::string const& b) const
    {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    }
};
