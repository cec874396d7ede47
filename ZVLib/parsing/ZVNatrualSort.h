#pragma once

// Natural-order comparison of names, as the tag database sorts its folders:
// letters compare without regard to case and runs of decimal digits compare
// by their value, so "file2" sorts before "file10" and "Tag_a" equals "TAG_A".
#include "ZVLibExport.h"

#include <string>

// Negative, 0 or positive as a sorts before, with or after b. Both are UTF-8.
// Digit runs (any Unicode decimal digits) compare by their value, however
// long; "007" equals "7". Different characters give the difference of their
// upper-cased code points.
ZVLIB_API int ZVNatrualSort(std::string const& a, std::string const& b);
