#pragma once

// Implemented by a user interface that can be asked to show a place: a
// location in a source or a tag.

#include "ZVLibExport.h"

#include <string>

class CSourceLocation;
class CTagName;

class ZVLIB_API CNavigationTarget {
public:
    virtual ~CNavigationTarget();

    virtual void NavigateToSourceLocation(CSourceLocation const& location) = 0;

    // Parses the location part of `link` (as in a message line,
    // "Main(12,5): ..."); navigates there when it parses, else does nothing.
    void NavigateToLink(std::string const& link);
    // Navigates to the location whose module is the tag's full name.
    void NavigateToTag(CTagName const& tag);
};
