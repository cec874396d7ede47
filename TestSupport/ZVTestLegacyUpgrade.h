/*
 * Builds the object types, a block, a tag and an upgrade context that a test needs to run an
 * upgrade without a real project, all nested in one template so that the module and address scheme
 * are fixed at compile time. A test makes Types first, constructs the block and tag from it, and
 * enters the block in the context's map under its full name. The objects keep to the property
 * descriptors inside Types by address, so Types has to outlive them.
 */
#pragma once

// Stand-ins for the upgrade tests of a plug-in's legacy data tags: a stored
// legacy tag (its old fields and the generic I/O fields it gets), its
// register block (one data-address field in the plug-in's scheme) and an
// upgrade context that finds the block by full name and records the new
// type.
//
//     ZVTestLegacyUpgrade<g_OmronModule, AddressSchemeOmron>::Block block("MemoryAddress");
#include "DataAddressRegs.h"
#include "TagUpgradeContext.h"
#include "Value.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypeDataAddress.h"
#include "ZVObject.h"
#include "ZVObjectType.h"
#include "ZVPropertyDouble.h"
#include "ZVPropertyInt.h"
#include "ZVPropertyString.h"

#include <map>
#include <string>

template <CZVModule const& Module, DataAddressRegs::AddressSchemeType Scheme>
struct ZVTestLegacyUpgrade {
    // A static function has no object to ask, so the scheme comes from the template argument; its
    // three arguments do not matter to the result.
    static DataAddressRegs::AddressSchemeType SchemeOf(unsigned int, CZVObject const*, CZVObject const*)
    {
        return Scheme;
    }

    struct Types {
        // Members are built in declaration order, not in the order written here: block comes
        // before address, and tag before its properties, because each descriptor is given its
        // finished owner type. Moving block below address would pass on an unconstructed object.
        explicit Types(char const* addressField) : address(block, addressField, 100, nullptr, 0, &SchemeOf, nullptr) {}
        CZVObjectType block{Module, "ZVTestLegacyBlock", nullptr, 100};
        CZVObjPropertyTypeDataAddress address;
        CZVObjectType tag{Module, "ZVTestLegacyTag", nullptr, 100};
        CZVObjPropertyType reference{tag, "RegisterBlock", 100, nullptr, 0, 0x1, ET_WSTRING};
        CZVObjPropertyType wordOffset{tag, "RegisterBlockOffset", 100, nullptr, 0, 0x1, ET_UDINT};
        CZVObjPropertyType bitOffset{tag, "BitOffset", 100, nullptr, 0, 0x1, ET_UDINT};
        CZVObjPropertyType dataType{tag, "DataType", 100, nullptr, 0, 0x1, ET_UDINT};
        CZVObjPropertyType rawMin{tag, "RawMinScale", 100, nullptr, 0, 0x1, ET_LREAL};
        CZVObjPropertyType rawMax{tag, "RawMaxScale", 100, nullptr, 0, 0x1, ET_LREAL};
        CZVObjPropertyType source{tag, "IODataSource", 100, nullptr, 0, 0x1, ET_WSTRING};
        CZVObjPropertyType item{tag, "IOItemName", 100, nullptr, 0, 0x1, ET_WSTRING};
        CZVObjPropertyType itemType{tag, "IOItemType", 100, nullptr, 0, 0x1, ET_DINT};
        // A pair apart from RawMinScale and RawMaxScale above; the names differ only in word
        // order, so take care which pair a test sets and which it reads.
        CZVObjPropertyType scaleMin{tag, "RawScaleMin", 100, nullptr, 0, 0x1, ET_LREAL};
        CZVObjPropertyType scaleMax{tag, "RawScaleMax", 100, nullptr, 0, 0x1, ET_LREAL};
    };

    class Object : public CZVObject {
    public:
        explicit Object(CZVObjectType const& type) : CZVObject(&type, "T", "f") {}
        // Answers with the type passed to the constructor, so this one class serves blocks and
        // tags alike.
        CZVObjectType const* GetZVObjectType() const override { return GetConstructedObjectType(); }
    };

    struct Block : Object {
        explicit Block(Types const& types) : Object(types.block), address(this, &types.address, false) {}
        CZVPropertyString address;
    };

    struct LegacyTag : Object {
        explicit LegacyTag(Types const& types)
            : Object(types.tag), reference(this, &types.reference, false), wordOffset(this, &types.wordOffset, 0),
              bitOffset(this, &types.bitOffset, 0), dataType(this, &types.dataType, 0),
              rawMin(this, &types.rawMin, 0), rawMax(this, &types.rawMax, 0), source(this, &types.source, false),
              item(this, &types.item, false), itemType(this, &types.itemType, 0),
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

    class Context : public CTagUpgradeContext {
    public:
        Context(unsigned int oldVersion, unsigned int newVersion)
            : CTagUpgradeContext("Upgrade", oldVersion, newVersion)
        {}
        bool ChangeTagType(std::string const& typeName) override
        {
            // Only the name is kept, and a later call overwrites it; the tag object stays the
            // same, so a test can still read its properties afterwards.
            m_NewType = typeName;
            return true;
        }
        CZVObject* LookupTag(std::string const& fullName) override
        {
            // The match is exact: with "Plant.PLC.Block1" entered, "Block1" alone gives nullptr.
            // Using find keeps a miss from adding an empty entry.
            auto found = m_Tags.find(fullName);
            return found != m_Tags.end() ? found->second : nullptr;
        }
        // Filled by the test and not owned: the objects must live as long as lookups can return
        // them.
        std::map<std::string, CZVObject*> m_Tags;
        std::string m_NewType;
    };
};
