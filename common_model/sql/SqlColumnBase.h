#pragma once

// The shape of one column: its SQL type and length, the owner's flag bits
// (read by the statement executor), the label under which a result column
// is presented (its AS name), its name and a description.
#include "CommonModelExport.h"
#include "SqlValueType.h"

#include <cstdint>
#include <string>

class COMMON_MODEL_API SqlColumnBase : public CSqlValueType {
public:
    SqlColumnBase() : m_Flags(0) {}
    SqlColumnBase(CSqlValueType const& type, int32_t flags, std::string const& label, std::string const& name,
                  std::string const& description)
        : CSqlValueType(type), m_Flags(flags), m_Label(label), m_Name(name), m_Description(description)
    {
    }
    SqlColumnBase(SqlColumnBase const&) = default;
    SqlColumnBase& operator=(SqlColumnBase const&) = default;
    ~SqlColumnBase() override;

    int32_t m_Flags;
    std::string m_Label;
    std::string m_Name;
    std::string m_Description;

    // The label, or the name when the label is empty: the column's heading.
    std::string const& GetHeading() const { return m_Label.empty() ? m_Name : m_Label; }
};
