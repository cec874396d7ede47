#pragma once

// Orders names as the logic language compares them: ASCII letters without
// regard to case.
#include <string>
#include <strings.h>

struct CDebugCompareNoCase {
    bool operator()(std::string const& a, std::string const& b) const { return strcasecmp(a.c_str(), b.c_str()) < 0; }
};
