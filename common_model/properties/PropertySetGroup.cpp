/*
 * Holds the properties of one group by name and copies, merges, prints and serialises them
 * together with their metadata. A group record is a header followed by name and property pairs,
 * and each property record nests the metadata record and the value before its own optional fields.
 * The version is passed down unchanged through these levels, because each applies its own
 * thresholds to it.
 */
#include "PropertySetGroup.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "TextOutput.h"
#include "InputBytesLeft.h"

namespace {

// Name, the smallest metadata (type, description, editable, validation,
// dynamic flag), values-differ flag and a value's type byte.
constexpr unsigned MinGroupPropertyBytes = 8;

} // namespace

// The metadata is held by a unique_ptr, which cannot be copied, so it is cloned here. A property
// without metadata gives a copy without metadata.
CPropertySetGroup::Property::Property(Property const& other)
    : m_pMetadata(other.m_pMetadata ? std::make_unique<CPropertyMetadata>(*other.m_pMetadata) : nullptr),
      m_ObjectCount(other.m_ObjectCount), m_Value(other.m_Value), m_ValuesDiffer(other.m_ValuesDiffer),
      m_LinkStatus(other.m_LinkStatus), m_ErrorText(other.m_ErrorText), m_ErrorLog(other.m_ErrorLog)
{
}

CPropertySetGroup::Property& CPropertySetGroup::Property::operator=(Property const& other)
{
    if (this != &other) {
        // The copy is completed before anything is replaced, so an exception while copying leaves
        // this property as it was. The assignment below uses the move operator and does not come
        // back here.
        Property copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void CPropertySetGroup::Property::SaveProperty(unsigned short version, CBinaryOutput& out) const
{
    // A property fresh from FindCreateProperty has no metadata. Default metadata is written in its
    // place, since LoadProperty reads a metadata record unconditionally.
    if (m_pMetadata)
        m_pMetadata->Save(out, version);
    else
        CPropertyMetadata().Save(out, version);
    out << m_ValuesDiffer;
    m_Value.SaveValue(version, out);
    if (version >= LinkStatusVersion)
        out << m_LinkStatus;
    if (version >= ErrorTextVersion)
        out << m_ErrorText;
    if (version >= ErrorLogVersion)
        out << m_ErrorLog;
}

bool CPropertySetGroup::Property::LoadProperty(unsigned short version, CBinaryInput& in)
{
    m_pMetadata = std::make_unique<CPropertyMetadata>();
    m_pMetadata->Load(in, version);
    // The object count is not part of the record, so a loaded property counts as belonging to one
    // object.
    m_ObjectCount = 1;
    in >> m_ValuesDiffer;
    // A failed value ends the read in mid-record, with the link status and error fields still
    // unread in the stream.
    if (!m_Value.LoadValue(version, in))
        return false;
    // Reset first, because a record from before LinkStatusVersion, such as version 47, brings no
    // status of its own.
    m_LinkStatus = LinkNone;
    if (version >= LinkStatusVersion)
        in >> m_LinkStatus;
    if (version >= ErrorTextVersion)
        in >> m_ErrorText;
    if (version >= ErrorLogVersion) {
        m_ErrorLog.Clear();
        in >> m_ErrorLog;
    }
    return true;
}

void CPropertySetGroup::Property::DumpProperty(CTextOutput& out) const
{
    if (m_LinkStatus == LinkLinked)
        out.Print("Linked ");
    else if (m_LinkStatus == LinkLocal)
        out.Print("Local ");
    m_Value.GetAsText(nullptr, out);
    out.Print(" (");
    if (m_pMetadata)
        m_pMetadata->DumpMetadata(out);
    out.PrintLine(")");
}

void CPropertySetGroup::SetProperty(std::string const& name, CValue const& value)
{
    auto it = m_Properties.find(name);
    // An unknown name is ignored, not created, which lets CPropertySet::SetProperty offer the
    // value to every group. Only the value changes; metadata and status stay.
    if (it != m_Properties.end())
        it->second.m_Value = value;
}

CPropertySetGroup::Property const* CPropertySetGroup::FindProperty(std::string const& name) const
{
    auto it = m_Properties.find(name);
    // The pointer refers into the map and becomes invalid once the property is erased or the group
    // is cleared or reloaded.
    return it != m_Properties.end() ? &it->second : nullptr;
}

void CPropertySetGroup::Merge(CPropertySetGroup const& other)
{
    for (auto it = m_Properties.begin(); it != m_Properties.end();) {
        // Names alone decide what stays; a kept property retains this group's value and metadata.
        if (other.m_Properties.count(it->first) == 0)
            it = m_Properties.erase(it);
        else
            ++it;
    }
}

void CPropertySetGroup::Save(unsigned short version, CBinaryOutput& out) const
{
    out << m_Name;
    if (version >= ShowExpandedVersion)
        out << m_ShowExpanded;
    if (version >= OrderByIdVersion)
        out << m_OrderById;
    out << static_cast<unsigned>(m_Properties.size());
    for (auto const& [name, property] : m_Properties) {
        out << name;
        property.SaveProperty(version, out);
    }
}

bool CPropertySetGroup::Load(unsigned short version, CBinaryInput& in)
{
    m_Properties.clear();
    in >> m_Name;
    if (version >= ShowExpandedVersion)
        in >> m_ShowExpanded;
    if (version >= OrderByIdVersion)
        in >> m_OrderById;
    unsigned count = 0;
    in >> count;
    // Ten properties need at least 80 bytes. The check precedes the loop so that an impossible
    // count is caught before any property is built.
    RequireInputBytes(in, static_cast<uint64_t>(count) * MinGroupPropertyBytes);
    for (unsigned i = 0; i < count; ++i) {
        std::string name;
        in >> name;
        Property property;
        bool const loaded = property.LoadProperty(version, in);
        // Stored before the result is tested, so a property whose value failed still appears in
        // the group with what was read. A repeated name replaces the earlier entry.
        m_Properties[name] = std::move(property);
        if (!loaded)
            return false;
    }
    return true;
}

void CPropertySetGroup::Dump(CTextOutput& out) const
{
    out.PrintLine("%s", m_Name.c_str());
    out.AdjustIndent(1);
    for (auto const& [name, property] : m_Properties) {
        out.Print("%s: ", name.c_str());
        property.DumpProperty(out);
    }
    out.AdjustIndent(-1);
}
