#pragma once

// One named group of a property editor's properties with their values,
// metadata, link status and errors, in name order. The group owns the
// metadata of its properties.
#include "CommonModelExport.h"
#include "OutputLog.h"
#include "PropertyMetadata.h"
#include "Value.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class CBinaryInput;
class CBinaryOutput;
class CTextOutput;

class COMMON_MODEL_API CPropertySetGroup {
public:
    // Link versions from which the records carry the error log, the error
    // text, the show-expanded flag, the link status and the order-by-id flag.
    static constexpr unsigned short ErrorLogVersion = 14;
    static constexpr unsigned short ErrorTextVersion = 15;
    static constexpr unsigned short ShowExpandedVersion = 31;
    static constexpr unsigned short LinkStatusVersion = 48;
    static constexpr unsigned short OrderByIdVersion = 53;

    enum LinkStatus : uint8_t { LinkNone = 0, LinkLinked = 1, LinkLocal = 2 };

    struct COMMON_MODEL_API Property {
        std::unique_ptr<CPropertyMetadata> m_pMetadata;
        uint32_t m_ObjectCount = 0; // selected objects that have the property
        CValue m_Value;             // the first object's value
        bool m_ValuesDiffer = false;
        uint8_t m_LinkStatus = LinkNone;
        std::string m_ErrorText;
        COutputLogToRawList m_ErrorLog;

        Property() = default;
        // Deep copies: each copy owns its own metadata.
        Property(Property const& other);
        Property& operator=(Property const& other);
        Property(Property&&) noexcept = default;
        Property& operator=(Property&&) noexcept = default;

        void SaveProperty(unsigned short version, CBinaryOutput& out) const;
        // New metadata, object count 1; false when the value cannot be
        // decoded.
        bool LoadProperty(unsigned short version, CBinaryInput& in);
        // "Linked "/"Local ", the value, " (<metadata>)" and the line end.
        void DumpProperty(CTextOutput& out) const;
    };

    CPropertySetGroup() = default;
    CPropertySetGroup(std::string const& name, bool showExpanded, bool orderById)
        : m_Name(name), m_ShowExpanded(showExpanded), m_OrderById(orderById) {}
    CPropertySetGroup(CPropertySetGroup const&) = default;
    CPropertySetGroup(CPropertySetGroup&&) noexcept = default;
    CPropertySetGroup& operator=(CPropertySetGroup const&) = default;
    CPropertySetGroup& operator=(CPropertySetGroup&&) noexcept = default;

    std::string const& GetName() const { return m_Name; }
    bool IsShowExpanded() const { return m_ShowExpanded; }
    bool IsOrderById() const { return m_OrderById; }
    std::map<std::string, Property> const& GetProperties() const { return m_Properties; }

    void Clear() { m_Properties.clear(); }
    // The property of that name, created empty when missing.
    Property& FindCreateProperty(std::string const& name) { return m_Properties[name]; }
    // Sets the value of the property of that name when it exists.
    void SetProperty(std::string const& name, CValue const& value);
    Property const* FindProperty(std::string const& name) const;
    // Removes every property whose name other does not hold.
    void Merge(CPropertySetGroup const& other);

    // Name, show expanded (from 31), order by id (from 53), u32 count and the
    // (name, property) records in name order.
    void Save(unsigned short version, CBinaryOutput& out) const;
    // Replaces the properties; false when a value cannot be decoded.
    bool Load(unsigned short version, CBinaryInput& in);
    // The name, then one indented line "<name>: <property>" per property.
    void Dump(CTextOutput& out) const;

private:
    std::string m_Name;
    bool m_ShowExpanded = true;
    bool m_OrderById = false;
    std::map<std::string, Property> m_Properties;
};
