#pragma once

// Documentation links with their titles, in the order they were added: the
// setup help of a tag type or of a device detector.
#include "CommonModelExport.h"

#include <string>
#include <vector>

class CBinaryInput;
class CBinaryOutput;
class CZVLocale;
class CZVModule;

class COMMON_MODEL_API CHelpLinkCollection {
public:
    struct HelpLink {
        std::string m_Link;  // the documentation path
        std::string m_Title;
    };

    CHelpLinkCollection() = default;
    CHelpLinkCollection(CHelpLinkCollection const&) = default;
    CHelpLinkCollection& operator=(CHelpLinkCollection const&) = default;

    // Appends link with the module's message titleId for the locale as title.
    void AddHelpLink(CZVLocale const& locale, char const* link, CZVModule const& module, unsigned titleId);
    void Clear() { m_Links.clear(); }
    unsigned GetCount() const { return static_cast<unsigned>(m_Links.size()); }
    // The link at index from 0; any index below 1 gives the first; null past
    // the end or for an empty collection.
    HelpLink const* GetHelpLink(int index) const;

    // u32 count; per link the link and the title.
    void SaveHelpLinks(CBinaryOutput& out) const;
    // Clears the collection first.
    void LoadHelpLinks(CBinaryInput& in);

private:
    std::vector<HelpLink> m_Links;
};
