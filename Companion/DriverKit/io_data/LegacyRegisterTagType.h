#pragma once

// A legacy data tag type of a driver plug-in that read a word or a bit at an
// offset into a register block: registered only so that old configurations
// load, then upgraded to a generic I/O data tag (LegacyRegisterTagUpgrade.h).
// It has the properties its old records hold, in their order:
// "AllowControls", "RegisterBlock" (a reference to the plug-in's block type)
// and the offset.
#include "ElementaryType.h"
#include "MetadataTagType.h"
#include "TagUpgradeContext.h"
#include "Value.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypeRef.h"

class CDriverType;
class CZVModule;
class CZVObjPropertyGroup;

// What a plug-in's legacy types share.
struct LegacyRegisterTagTypeOwner {
    CZVModule const& m_Module;
    CDriverType const& m_Driver;
    CZVObjPropertyGroup* m_pGroup;           // the group of all three properties
    unsigned int m_AllowControlsDescription; // message ids
    unsigned int m_RegisterBlockDescription;
    MetadataTagType& (*m_RegisterBlockType)(); // what "RegisterBlock" refers to
    ElementaryType m_OffsetType;             // the offset's value type
};

struct LegacyRegisterTagType {
    static constexpr unsigned int Flags = 512;

    LegacyRegisterTagType(LegacyRegisterTagTypeOwner const& owner, char const* name, unsigned int version,
                          MetadataTagType& base, unsigned int description, char const* offsetName,
                          unsigned int offsetDescription, MetadataTagTypeVersionChange::Callback upgrade)
        : m_Type(owner.m_Module, name, version, base, &owner.m_Driver, description, nullptr, Flags),
          m_AllowControls(m_Type, "AllowControls", version, owner.m_pGroup, owner.m_AllowControlsDescription, 0x1,
                          CValue(false)),
          m_RegisterBlock(m_Type, "RegisterBlock", version, owner.m_pGroup, owner.m_RegisterBlockDescription, 0x201,
                          &owner.m_RegisterBlockType()),
          m_Offset(m_Type, offsetName, version, owner.m_pGroup, offsetDescription, 0x1,
                   CValue(0LL, owner.m_OffsetType)),
          m_Upgrade(m_Type, upgrade)
    {
    }

    MetadataTagType m_Type;
    CZVObjPropertyType m_AllowControls;
    CZVObjPropertyTypeRef m_RegisterBlock;
    CZVObjPropertyType m_Offset;
    MetadataTagTypeVersionChange m_Upgrade;
};
