/*
 * Reduces links and tags to a CSourceLocation and passes it to NavigateToSourceLocation, which the
 * implementing user interface supplies.
 */
#include "NavigationTarget.h"

#include "SourceLocation.h"
#include "TagName.h"

CNavigationTarget::~CNavigationTarget() = default;

void CNavigationTarget::NavigateToLink(std::string const& link)
{
    CSourceLocation location;
    unsigned int colon = 0;
    if (location.ParseLocation(link, colon))
        NavigateToSourceLocation(location);
}

void CNavigationTarget::NavigateToTag(CTagName const& tag) { NavigateToSourceLocation(CSourceLocation(tag)); }
