#pragma once

// Stand-ins for the upgrade of a plug-in's legacy data tag: a stored tag
// naming a register block (its old fields and the generic I/O fields it
// gets), the block with its address property, and an upgrade context that
// finds tags by full name and records the new type.
//
//     static ZVTestLegacyUpgradeTypes types(g_MyModule, "MyTest", "Address", MyScheme);
//     ZVTestLegacyBlock block(types, "D100");
//     ZVTestLegacyTag tag(types);
//     ZVTestLegacyUpgradeContext context(101);
//     context.m_Tags["Plant.PLC.Block1"] = &block;
//     tag.reference = "Block1";
//     context.SetObject(&tag, "Plant.PLC.Tag");
//     UpgradeMyWord(context);   // then tag.GetPropertyValue(378, "IOItemName", ...)
//
// ZVExpectLegacyUpgrades and ZVExpectLegacyAnalogScale run those steps for
// a table of tags and for the analog scale.
#include "TagUpgradeContext.h"
#include "Value.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypeDataAddress.h"
#include "ZVObject.h"
#include "ZVObjectType.h"
#include "ZVPropertyDouble.h"
#include "ZVPropertyInt.h"
#include "ZVPropertyString.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

// The object types, registered on the module under prefix + "Block" and
// prefix + "LegacyTag"; keep one per test executable and prefix.
struct ZVTestLegacyUpgradeTypes {
    ZVTestLegacyUpgradeTypes(CZVModule const& module, std::string const& prefix, char const* addressProperty,
                             CZVObjPropertyTypeDataAddress::SchemeCallback scheme)
        : blockName(prefix + "Block"), tagName(prefix + "LegacyTag"),
          block(module, blockName.c_str(), nullptr, 100),
          address(block, addressProperty, 100, nullptr, 0, scheme, nullptr),
          tag(module, tagName.c_str(), nullptr, 100)
    {}

    std::string blockName;
    std::string tagName;
    CZVObjectType block;
    CZVObjPropertyTypeDataAddress address;
    CZVObjectType tag;
    CZVObjPropertyType reference{tag, "RegisterBlock", 100, nullptr, 0, 0x1, ET_WSTRING};
    CZVObjPropertyType wordOffset{tag, "RegisterBlockOffset", 100, nullptr, 0, 0x1, ET_UDINT};
    CZVObjPropertyType bitOffset{tag, "BitOffset", 100, nullptr, 0, 0x1, ET_UDINT};
    CZVObjPropertyType dataType{tag, "DataType", 100, nullptr, 0, 0x1, ET_UDINT};
    CZVObjPropertyType rawMin{tag, "RawMinScale", 100, nullptr, 0, 0x1, ET_LREAL};
    CZVObjPropertyType rawMax{tag, "RawMaxScale", 100, nullptr, 0, 0x1, ET_LREAL};
    CZVObjPropertyType source{tag, "IODataSource", 100, nullptr, 0, 0x1, ET_WSTRING};
    CZVObjPropertyType item{tag, "IOItemName", 100, nullptr, 0, 0x1, ET_WSTRING};
    CZVObjPropertyType itemType{tag, "IOItemType", 100, nullptr, 0, 0x1, ET_DINT};
    CZVObjPropertyType scaleMin{tag, "RawScaleMin", 100, nullptr, 0, 0x1, ET_LREAL};
    CZVObjPropertyType scaleMax{tag, "RawScaleMax", 100, nullptr, 0, 0x1, ET_LREAL};
};

class ZVTestLegacyObject : public CZVObject {
public:
    explicit ZVTestLegacyObject(CZVObjectType const& type) : CZVObject(&type, "T", "f") {}
    CZVObjectType const* GetZVObjectType() const override { return GetConstructedObjectType(); }
};

struct ZVTestLegacyBlock : ZVTestLegacyObject {
    ZVTestLegacyBlock(ZVTestLegacyUpgradeTypes const& types, char const* text)
        : ZVTestLegacyObject(types.block), address(this, &types.address, false)
    {
        address = text;
    }
    CZVPropertyString address;
};

struct ZVTestLegacyTag : ZVTestLegacyObject {
    explicit ZVTestLegacyTag(ZVTestLegacyUpgradeTypes const& types)
        : ZVTestLegacyObject(types.tag), reference(this, &types.reference, false),
          wordOffset(this, &types.wordOffset, 0), bitOffset(this, &types.bitOffset, 0),
          dataType(this, &types.dataType, 0), rawMin(this, &types.rawMin, 0), rawMax(this, &types.rawMax, 0),
          source(this, &types.source, false), item(this, &types.item, false), itemType(this, &types.itemType, 0),
          scaleMin(this, &types.scaleMin, 0), scaleMax(this, &types.scaleMax, 0)
    {}
    CZVPropertyString reference;
    CZVPropertyInt wordOffset;
    CZVPropertyInt bitOffset;
    CZVPropertyInt dataType;
    CZVPropertyDouble rawMin;
    CZVPropertyDouble rawMax;
    CZVPropertyString source;
    CZVPropertyString item;
    CZVPropertyInt itemType;
    CZVPropertyDouble scaleMin;
    CZVPropertyDouble scaleMax;
};

// Upgrades from oldVersion to 378; the new type is only recorded.
class ZVTestLegacyUpgradeContext : public CTagUpgradeContext {
public:
    explicit ZVTestLegacyUpgradeContext(unsigned int oldVersion) : CTagUpgradeContext("Upgrade", oldVersion, 378) {}
    bool ChangeTagType(std::string const& typeName) override
    {
        m_NewType = typeName;
        return true;
    }
    CZVObject* LookupTag(std::string const& fullName) override
    {
        auto found = m_Tags.find(fullName);
        return found != m_Tags.end() ? found->second : nullptr;
    }
    std::map<std::string, CZVObject*> m_Tags;
    std::string m_NewType;
};

// A legacy tag stored at a word and bit offset into block "Block1" at
// blockAddress, the upgrade of its kind, and the type and item it becomes.
struct ZVTestLegacyUpgradeCase {
    char const* name;
    void (*upgrade)(CTagUpgradeContext&);
    char const* blockAddress;
    unsigned int wordOffset;
    unsigned int bitOffset;
    char const* newType;
    char const* item;
};

// Upgrades the tag of each case from oldVersion: it becomes the new type,
// reading its item through the block.
inline void ZVExpectLegacyUpgrades(ZVTestLegacyUpgradeTypes const& types, unsigned int oldVersion,
                                   std::vector<ZVTestLegacyUpgradeCase> const& cases)
{
    for (ZVTestLegacyUpgradeCase const& row : cases) {
        SCOPED_TRACE(row.name);
        ZVTestLegacyBlock block(types, row.blockAddress);
        ZVTestLegacyTag tag(types);
        tag.reference = "Block1";
        tag.wordOffset = static_cast<int>(row.wordOffset);
        tag.bitOffset = static_cast<int>(row.bitOffset);
        ZVTestLegacyUpgradeContext context(oldVersion);
        context.m_Tags["Plant.PLC.Block1"] = &block;
        context.SetObject(&tag, "Plant.PLC.Tag");
        row.upgrade(context);
        EXPECT_EQ(context.m_NewType, row.newType);
        std::string source;
        std::string item;
        tag.GetPropertyValue(378, "IODataSource", source);
        tag.GetPropertyValue(378, "IOItemName", item);
        EXPECT_EQ(source, "Block1");
        EXPECT_EQ(item, row.item);
    }
}

// An analog tag of data type 3 and raw range -10 to 4000 takes them as its
// item type and scale; the upgrade of another kind leaves those alone.
inline void ZVExpectLegacyAnalogScale(ZVTestLegacyUpgradeTypes const& types, unsigned int oldVersion,
                                      char const* blockAddress, void (*analogUpgrade)(CTagUpgradeContext&),
                                      void (*otherUpgrade)(CTagUpgradeContext&))
{
    for (bool analog : {true, false}) {
        SCOPED_TRACE(analog ? "analog" : "other kind");
        ZVTestLegacyBlock block(types, blockAddress);
        ZVTestLegacyTag tag(types);
        tag.reference = "Block1";
        tag.dataType = 3;
        for (auto [name, number] : {std::pair{"RawMinScale", -10.0}, std::pair{"RawMaxScale", 4000.0}}) {
            CValue value(ET_LREAL);
            value.SetDouble(number);
            tag.SetConfigurationProperty(name, value);
        }
        ZVTestLegacyUpgradeContext context(oldVersion);
        context.m_Tags["Plant.PLC.Block1"] = &block;
        context.SetObject(&tag, "Plant.PLC.Tag");
        (analog ? analogUpgrade : otherUpgrade)(context);
        unsigned int itemType = 99;
        double minimum = 0;
        double maximum = 0;
        tag.GetPropertyValue(378, "IOItemType", itemType);
        tag.GetPropertyValue(378, "RawScaleMin", minimum);
        tag.GetPropertyValue(378, "RawScaleMax", maximum);
        EXPECT_EQ(itemType, analog ? 3u : 0u);
        EXPECT_EQ(minimum, analog ? -10 : 0);
        EXPECT_EQ(maximum, analog ? 4000 : 0);
    }
}
