#pragma once

// The text location at a line and column (both from 1) of a source named
// name (null: no source name), as a reader counting the text would reach it.
#include "ZVTextLocation.h"

inline CZVTextLocation ZVTestTextLocation(CZVTextLocationSourceName* name, int line, int column)
{
    CZVTextLocation location(name);
    for (int i = 1; i < line; ++i)
        location.IncrementByCodePoint('\n');
    location.IncrementByOffset(column - 1);
    return location;
}
