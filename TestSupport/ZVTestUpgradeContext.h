#pragma once

// Doubles for the legacy-tag upgrade tests of a plug-in: an object of a type
// whose properties hold any value (defaults unless given), an upgrade
// context over a small tag tree in which a changed tag type puts a new
// object of the test's own I/O tag type in the old one's place, and that
// I/O tag type with a legacy analog type.
#include "TagUpgradeContext.h"
#include "Value.h"
#include "ZVObjPropertyType.h"
#include "ZVObject.h"
#include "ZVObjectType.h"
#include "ZVProperty.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The generic I/O tag a legacy tag becomes (its item and raw scale
// fields), and a legacy analog tag derived from the plug-in's analog type as
// old configurations stored it (its raw data type and range); registered on
// the plug-in's module as prefix + "IODataTag" and prefix + "OldAnalog".
// Keep one per test executable.
struct ZVTestUpgradeTypes {
    ZVTestUpgradeTypes(CZVModule const& module, std::string const& prefix, CZVObjectType& analog)
        : ioTagName(prefix + "IODataTag"), oldAnalogName(prefix + "OldAnalog"),
          m_IOTag(module, ioTagName.c_str(), nullptr, 100),
          m_OldAnalog(module, oldAnalogName.c_str(), nullptr, 100, analog)
    {
    }

    std::string ioTagName;
    std::string oldAnalogName;
    CZVObjectType m_IOTag;
    CZVObjPropertyType m_Source{m_IOTag, "IODataSource", 100, nullptr, 0, 0x1, CValue("", ET_WSTRING)};
    CZVObjPropertyType m_Item{m_IOTag, "IOItemName", 100, nullptr, 0, 0x1, CValue("", ET_WSTRING)};
    CZVObjPropertyType m_ItemType{m_IOTag, "IOItemType", 100, nullptr, 0, 0x1, ET_DINT};
    CZVObjPropertyType m_RawMin{m_IOTag, "RawScaleMin", 100, nullptr, 0, 0x1, ET_LREAL};
    CZVObjPropertyType m_RawMax{m_IOTag, "RawScaleMax", 100, nullptr, 0, 0x1, ET_LREAL};
    CZVObjPropertyType m_Conversion{m_IOTag, "RawScaleConversion", 100, nullptr, 0, 0x1, ET_DINT};

    CZVObjectType m_OldAnalog;
    CZVObjPropertyType m_DataType{m_OldAnalog, "DataType", 100, nullptr, 0, 0x1, ET_DINT};
    CZVObjPropertyType m_RawMinScale{m_OldAnalog, "RawMinScale", 100, nullptr, 0, 0x1, ET_LREAL};
    CZVObjPropertyType m_RawMaxScale{m_OldAnalog, "RawMaxScale", 100, nullptr, 0, 0x1, ET_LREAL};
};

class ZVTestValueProperty : public CZVProperty {
public:
    ZVTestValueProperty(CZVObject* object, CZVObjPropertyType const* type, CValue value)
        : CZVProperty(object, type), m_Value(std::move(value))
    {
    }
    void GetValue(CValue& value) const override { value = m_Value; }
    void GetTextValue(std::string& text) const override { m_Value.GetStringValue(text); }
    int SetPropertyValue(CValue const& value, CErrorLog&) override
    {
        m_Value = value;
        return 3;
    }

private:
    CValue m_Value;
};

class ZVTestValueObject : public CZVObject {
public:
    ZVTestValueObject(CZVObjectType const& type, std::map<std::string, CValue> const& values) : CZVObject(&type)
    {
        for (CZVObjectType const* level = &type; level != nullptr; level = level->GetBaseClass())
            for (CZVObjPropertyType const* property : level->GetProperties()) {
                auto const found = values.find(property->GetName());
                CValue const value = found != values.end() ? found->second : property->GetDefaultValue();
                m_Properties.push_back(std::make_unique<ZVTestValueProperty>(this, property, value));
            }
    }
    CZVObjectType const* GetZVObjectType() const override { return GetConstructedObjectType(); }

    std::string Text(char const* name) const
    {
        std::string text;
        GetPropertyValue(CurrentVersion, name, text);
        return text;
    }
    double Number(char const* name) const
    {
        double value = -1;
        GetPropertyValue(CurrentVersion, name, value);
        return value;
    }

private:
    std::vector<std::unique_ptr<ZVTestValueProperty>> m_Properties;
};

class ZVTestUpgradeContext : public CTagUpgradeContext {
public:
    // newType: the type of the object a changed tag becomes.
    ZVTestUpgradeContext(CZVObjectType const& newType, unsigned int oldVersion, unsigned int newVersion)
        : CTagUpgradeContext("Upgrade", oldVersion, newVersion), m_NewObjectType(newType)
    {
    }
    bool ChangeTagType(std::string const& typeName) override
    {
        m_NewType = typeName;
        m_pNew = std::make_unique<ZVTestValueObject>(m_NewObjectType, std::map<std::string, CValue>{});
        SetObject(m_pNew.get(), GetFullName());
        return true;
    }
    CZVObject* LookupTag(std::string const& fullName) override
    {
        auto const found = m_Tags.find(fullName);
        return found != m_Tags.end() ? found->second : nullptr;
    }

    // Tags by full name.
    std::map<std::string, CZVObject*> m_Tags;
    // The name the tag type changed to, and the new object.
    std::string m_NewType;
    std::unique_ptr<ZVTestValueObject> m_pNew;

private:
    CZVObjectType const& m_NewObjectType;
};
