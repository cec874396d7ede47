/*
 * Holds tag entries in a vector and transfers them as a count followed by three fields per tag,
 * read in exactly the order they are written. Loading adds to the present entries, so reusing an
 * object for a fresh list takes a Clear first.
 */
#include "TagList.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "TextOutput.h"
#include "InputBytesLeft.h"

namespace {

// Two empty names and the icon.
constexpr unsigned MinTagBytes = 6;

} // namespace

void CTagList::AddTag(std::string const& name, std::string const& typeName, TagIcon icon)
{
    m_Tags.push_back(TagInformation{name, typeName, icon});
}

void CTagList::Save(unsigned short, CBinaryOutput& out) const
{
    out << static_cast<unsigned>(m_Tags.size());
    for (TagInformation const& tag : m_Tags)
        out << tag.m_Name << tag.m_TypeName << static_cast<int>(tag.m_Icon);
}

void CTagList::Load(unsigned short, CBinaryInput& in)
{
    unsigned count = 0;
    in >> count;
    RequireInputBytes(in, static_cast<uint64_t>(count) * MinTagBytes);
    // Stays behind the size requirement because count comes straight from the input and decides
    // how much is allocated. The present size is added since the new tags go behind the old ones.
    m_Tags.reserve(m_Tags.size() + count);
    for (unsigned i = 0; i < count; ++i) {
        TagInformation tag;
        int icon = 0;
        in >> tag.m_Name >> tag.m_TypeName >> icon;
        tag.m_Icon = static_cast<TagIcon>(icon);
        m_Tags.push_back(std::move(tag));
    }
}

void CTagList::ToText(CTextOutput& out) const
{
    for (TagInformation const& tag : m_Tags)
        out.PrintLine("%s (%s:%d)", tag.m_Name.c_str(), tag.m_TypeName.c_str(), static_cast<int>(tag.m_Icon));
}
