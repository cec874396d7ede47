#include "DirectlyLocatedReferenceList.h"

// Tag references are not collected by this compiler's parsers yet (a %'tag'
// token is a syntax error), so the list is always empty and resolves.
bool CDirectlyLocatedReferenceList::LookupDirectlyLocatedVariables(std::string const&, CDirectlyLocatedVariables*,
                                                                   CErrorLog&)
{
    return m_References.empty();
}
