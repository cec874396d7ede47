/*
 * Collects tag properties in the order they are added and writes, reads and prints the attributes
 * selected by a bit mask. The mask is not stored in the record: LoadPropertyList must be given the
 * mask that was in force when the list was saved, or the fields no longer line up. An entry marked
 * invalid consists of its id and flag alone, in the record as well as in print.
 */
#include "TagPropertyList.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "TextOutput.h"
#include "InputBytesLeft.h"

namespace {

// Id and valid flag.
constexpr unsigned MinListPropertyBytes = 5;

} // namespace

void CTagPropertyList::AddProperty(unsigned id, CTagFieldType const& type, std::string const& itemId,
                                   char const* description)
{
    // The explicit std::string selects the overload below; passing the bare pointer would call
    // this same method again without end. A null description becomes an empty one.
    AddProperty(id, type, itemId, std::string(description ? description : ""));
}

void CTagPropertyList::AddProperty(unsigned id, CTagFieldType const& type, std::string const& itemId,
                                   std::string const& description)
{
    AddProperty(id, type, itemId, description, CValue());
}

void CTagPropertyList::AddProperty(unsigned id, CTagFieldType const& type, std::string const& itemId,
                                   std::string const& description, CValue const& value)
{
    // The entry is appended first and filled through the reference, which holds because nothing
    // else is added before the method ends. Ids are not compared, so adding one twice gives two
    // entries.
    TagProperty& property = m_Properties.emplace_back();
    property.m_Id = id;
    property.m_Valid = true;
    property.m_Description = description;
    property.m_ItemId = itemId;
    property.m_FieldType = type;
    property.m_Value = value;
}

void CTagPropertyList::AddInvalidProperty(unsigned id)
{
    // Only the id is set; the other fields keep their defaults.
    m_Properties.emplace_back().m_Id = id;
}

void CTagPropertyList::SavePropertyList(unsigned short version, CBinaryOutput& out) const
{
    out << static_cast<unsigned>(m_Properties.size());
    for (TagProperty const& property : m_Properties) {
        out << property.m_Id << property.m_Valid;
        // Nothing follows the flag of an invalid entry, so the next bytes belong to the next id.
        // LoadPropertyList skips at the same point.
        if (!property.m_Valid)
            continue;
        if (m_Attributes & AttributeFieldType)
            property.m_FieldType.SaveFieldType(out);
        if (m_Attributes & AttributeDescription)
            out << property.m_Description;
        if (m_Attributes & AttributeItemId)
            out << property.m_ItemId;
        if (m_Attributes & AttributeValue)
            property.m_Value.SaveValue(version, out);
    }
}

bool CTagPropertyList::LoadPropertyList(unsigned short version, CBinaryInput& in, PropertyAttributes attributes)
{
    // Kept in the list as well, so that a later save or print selects the same attributes as this
    // load.
    m_Attributes = attributes;
    m_Properties.clear();
    unsigned count = 0;
    in >> count;
    RequireInputBytes(in, static_cast<uint64_t>(count) * MinListPropertyBytes);
    // Reserved only after the size check, which ties the count to the input: 100 entries need at
    // least 500 bytes.
    m_Properties.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        TagProperty& property = m_Properties.emplace_back();
        in >> property.m_Id >> property.m_Valid;
        if (!property.m_Valid)
            continue;
        if (attributes & AttributeFieldType)
            property.m_FieldType.LoadFieldType(in);
        if (attributes & AttributeDescription)
            in >> property.m_Description;
        if (attributes & AttributeItemId)
            in >> property.m_ItemId;
        // The mask is tested first, so no value is read unless it was selected. On failure the
        // list keeps the entries read so far, the incomplete one included.
        if ((attributes & AttributeValue) && !property.m_Value.LoadValue(version, in))
            return false;
    }
    return true;
}

void CTagPropertyList::PrintPropertyList(CTextOutput& out) const
{
    for (TagProperty const& property : m_Properties) {
        // The id is printed as a signed number, so 0xFFFFFFFF appears as -1.
        out.Print("%d:", static_cast<int>(property.m_Id));
        if (!property.m_Valid) {
            out.PrintLine(" Invalid");
            continue;
        }
        // Print order differs from record order: the item id comes before the field type here, but
        // after the description in the record.
        if (m_Attributes & AttributeItemId)
            out.Print(" %s", property.m_ItemId.c_str());
        if (m_Attributes & AttributeFieldType) {
            // ToText is handed this local buffer, which must outlive the Print call that uses the
            // result.
            char type[CTagFieldType::TextSize];
            out.Print(" %s", property.m_FieldType.ToText(type));
        }
        if (m_Attributes & AttributeDescription)
            out.Print(" '%s'", property.m_Description.c_str());
        if (m_Attributes & AttributeValue) {
            out.Print(" ");
            property.m_Value.GetAsLiteral(out);
        }
        out.PrintLine();
    }
}
