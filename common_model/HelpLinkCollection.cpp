/*
 * Keeps documentation links with titles that are looked up once, when a link is added, so the
 * saved form carries finished text and loading needs no module or locale.
 */
#include "HelpLinkCollection.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "ZVModule.h"
#include "InputBytesLeft.h"

namespace {

// Two empty strings.
constexpr unsigned MinLinkBytes = 2;

} // namespace

void CHelpLinkCollection::AddHelpLink(CZVLocale const& locale, char const* link, CZVModule const& module,
                                      unsigned titleId)
{
    HelpLink& entry = m_Links.emplace_back();
    // A std::string must not be built from a null pointer, so a null link is stored as empty.
    entry.m_Link = link ? link : "";
    module.LoadResourceString(locale, titleId, entry.m_Title);
}

CHelpLinkCollection::HelpLink const* CHelpLinkCollection::GetHelpLink(int index) const
{
    if (m_Links.empty())
        return nullptr;
    if (index < 1)
        return &m_Links.front();
    return static_cast<size_t>(index) < m_Links.size() ? &m_Links[static_cast<size_t>(index)] : nullptr;
}

void CHelpLinkCollection::SaveHelpLinks(CBinaryOutput& out) const
{
    out << static_cast<unsigned>(m_Links.size());
    for (HelpLink const& link : m_Links)
        out << link.m_Link << link.m_Title;
}

void CHelpLinkCollection::LoadHelpLinks(CBinaryInput& in)
{
    m_Links.clear();
    unsigned count = 0;
    in >> count;
    // Checked before reserve, so that a corrupt count does not drive the allocation. The product
    // is 64-bit: a count of 4294967295 asks for 8589934590 bytes instead of wrapping.
    RequireInputBytes(in, static_cast<uint64_t>(count) * MinLinkBytes);
    m_Links.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        HelpLink& link = m_Links.emplace_back();
        in >> link.m_Link >> link.m_Title;
    }
}
