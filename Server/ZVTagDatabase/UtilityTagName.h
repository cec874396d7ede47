#pragma once

// The utility library's CTagName. This folder's own TagName.h (the tree's
// name rules) has the same file name and comes first on the include path.
#include "../../ZVLib/TagName.h"
