#pragma once

// The item properties of one tag in the style of OPC item properties:
// numbered properties with description, item id, field type and value. The
// client picks which of these attributes travel.
#include "CommonModelExport.h"
#include "TagFieldType.h"
#include "Value.h"

#include <cstdint>
#include <string>
#include <vector>

class CBinaryInput;
class CBinaryOutput;
class CTextOutput;

class COMMON_MODEL_API CTagPropertyList {
public:
    // Attribute selection bits.
    enum PropertyAttributes : uint32_t {
        AttributeNone = 0,
        AttributeDescription = 1,
        AttributeItemId = 2,
        AttributeFieldType = 4,
        AttributeValue = 8,
    };

    struct TagProperty {
        uint32_t m_Id = 0;
        bool m_Valid = false; // false: the tag has no such property
        std::string m_Description;
        std::string m_ItemId;
        CTagFieldType m_FieldType;
        CValue m_Value;
    };

    CTagPropertyList() = default;
    explicit CTagPropertyList(PropertyAttributes attributes) : m_Attributes(attributes) {}

    void AddProperty(unsigned id, CTagFieldType const& type, std::string const& itemId, char const* description);
    void AddProperty(unsigned id, CTagFieldType const& type, std::string const& itemId,
                     std::string const& description);
    void AddProperty(unsigned id, CTagFieldType const& type, std::string const& itemId,
                     std::string const& description, CValue const& value);
    void AddInvalidProperty(unsigned id);

    unsigned GetCount() const { return static_cast<unsigned>(m_Properties.size()); }
    std::vector<TagProperty> const& GetProperties() const { return m_Properties; }
    PropertyAttributes GetAttributes() const { return m_Attributes; }

    // u32 count; per property u32 id, valid, and for a valid one the selected
    // attributes: field type, description, item id, value. The selection is
    // not written.
    void SavePropertyList(unsigned short version, CBinaryOutput& out) const;
    // Takes the selection, clears the list and reads it; false when a value
    // cannot be decoded.
    bool LoadPropertyList(unsigned short version, CBinaryInput& in, PropertyAttributes attributes);
    // One line per property: "<id>:" and the selected attributes, or
    // " Invalid".
    void PrintPropertyList(CTextOutput& out) const;

private:
    PropertyAttributes m_Attributes = AttributeNone;
    std::vector<TagProperty> m_Properties;
};
