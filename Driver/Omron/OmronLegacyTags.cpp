#include "OmronLegacyTags.h"

#include "LegacyRegisterTagUpgrade.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "OmronDriver.h"
#include "OmronModule.h"
#include "OmronTagTypes.h"
#include "TagUpgradeContext.h"
#include "Value.h"
#include "ZVObjPropertyGroup.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypeRef.h"

namespace {

CZVObjPropertyGroup& SourceGroup()
{
    static CZVObjPropertyGroup group{g_OmronModule, OMRON_MSG_GROUP_SOURCE, 10, 0};
    return group;
}

// The "Source" group is registered before the tag types.
[[maybe_unused]] CZVObjPropertyGroup const& g_OmronSourceGroupAtLoad = SourceGroup();

// The properties every legacy type has, from the type's own version.
struct LegacyType {
    LegacyType(char const* name, unsigned int version, MetadataTagType& base, unsigned int description,
               char const* offsetName, unsigned int offsetDescription,
               MetadataTagTypeVersionChange::Callback upgrade)
        : m_Type(g_OmronModule, name, version, base, &OmronDriver(), description, nullptr, 512),
          m_AllowControls(m_Type, "AllowControls", version, &SourceGroup(), OMRON_MSG_ALLOW_CONTROLS, 0x1,
                          CValue(false)),
          m_RegisterBlock(m_Type, "RegisterBlock", version, &SourceGroup(), OMRON_MSG_REGISTER_BLOCK_REF, 0x201,
                          &MetadataOmronRegisterBlock()),
          m_Offset(m_Type, offsetName, version, &SourceGroup(), offsetDescription, 0x1, CValue(0LL, ET_UINT)),
          m_Upgrade(m_Type, upgrade)
    {}

    MetadataTagType m_Type;
    CZVObjPropertyType m_AllowControls;
    CZVObjPropertyTypeRef m_RegisterBlock;
    CZVObjPropertyType m_Offset;
    MetadataTagTypeVersionChange m_Upgrade;
};

LegacyType& AnalogType()
{
    static LegacyType type("OmronAnalog", 100, g_TagAnalogScaled, OMRON_MSG_ANALOG, "RegisterBlockOffset",
                           OMRON_MSG_REGISTER_BLOCK_OFFSET, UpgradeOmronAnalog);
    return type;
}

LegacyType& DigitalType()
{
    static LegacyType type("OmronDigital", 100, MetadataTagDigital(), OMRON_MSG_DIGITAL, "BitOffset",
                           OMRON_MSG_BIT_OFFSET, UpgradeOmronDigital);
    return type;
}

LegacyType& WordType()
{
    static LegacyType type("OmronWord", 102, MetadataTagWord(), OMRON_MSG_WORD, "RegisterBlockOffset",
                           OMRON_MSG_REGISTER_BLOCK_OFFSET, UpgradeOmronWord);
    return type;
}

// Registers the legacy types when the library loads.
[[maybe_unused]] MetadataTagType const& g_OmronAnalogAtLoad = MetadataOmronAnalog();
[[maybe_unused]] MetadataTagType const& g_OmronDigitalAtLoad = MetadataOmronDigital();
[[maybe_unused]] MetadataTagType const& g_OmronWordAtLoad = MetadataOmronWord();

} // namespace

MetadataTagType& MetadataOmronAnalog()
{
    return AnalogType().m_Type;
}

MetadataTagType& MetadataOmronDigital()
{
    return DigitalType().m_Type;
}

MetadataTagType& MetadataOmronWord()
{
    return WordType().m_Type;
}

void UpgradeOmronAnalog(CTagUpgradeContext& context)
{
    UpgradeLegacyRegisterTag(context, {"IODataTagAnalog", "MemoryAddress", "RegisterBlockOffset", false, false, true});
}

void UpgradeOmronDigital(CTagUpgradeContext& context)
{
    UpgradeLegacyRegisterTag(context, {"IODataTagDigital", "MemoryAddress", "BitOffset", true, true, false});
}

void UpgradeOmronWord(CTagUpgradeContext& context)
{
    UpgradeLegacyRegisterTag(context, {"IODataTagWord", "MemoryAddress", "RegisterBlockOffset", false, false, false});
}
