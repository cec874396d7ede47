/*
 * Registers the three legacy Omron tag types and hands their loaded tags to the shared upgrade
 * code. Each type is a function-local static built on first use, and the load-time references at
 * the end of the anonymous namespace force that use. Building a type pulls in the shared owner,
 * which in turn pulls in the property group, so the order of initialization follows from the
 * calls.
 */
#include "OmronLegacyTags.h"

#include "LegacyRegisterTagType.h"
#include "LegacyRegisterTagUpgrade.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "OmronDriver.h"
#include "OmronModule.h"
#include "OmronTagTypes.h"
#include "ZVObjPropertyGroup.h"

namespace {

CZVObjPropertyGroup& SourceGroup()
{
    // A static inside a function is built on the first call, so the group is ready even when
    // another source file's initializer asks for a type before this file's own have run.
    static CZVObjPropertyGroup group{g_OmronModule, OMRON_MSG_GROUP_SOURCE, 10, 0};
    return group;
}

// The "Source" group is registered before the tag types.
[[maybe_unused]] CZVObjPropertyGroup const& g_OmronSourceGroupAtLoad = SourceGroup();

// What the legacy types share.
LegacyRegisterTagTypeOwner const& OmronLegacyOwner()
{
    static LegacyRegisterTagTypeOwner const owner{g_OmronModule, OmronDriver(), &SourceGroup(),
                                                  OMRON_MSG_ALLOW_CONTROLS, OMRON_MSG_REGISTER_BLOCK_REF,
                                                  MetadataOmronRegisterBlock, ET_UINT};
    return owner;
}

LegacyRegisterTagType& AnalogType()
{
    static LegacyRegisterTagType type(OmronLegacyOwner(), "OmronAnalog", 100, g_TagAnalogScaled,
                                      OMRON_MSG_ANALOG, "RegisterBlockOffset", OMRON_MSG_REGISTER_BLOCK_OFFSET,
                                      UpgradeOmronAnalog);
    return type;
}

LegacyRegisterTagType& DigitalType()
{
    static LegacyRegisterTagType type(OmronLegacyOwner(), "OmronDigital", 100, MetadataTagDigital(),
                                      OMRON_MSG_DIGITAL, "BitOffset", OMRON_MSG_BIT_OFFSET,
                                      UpgradeOmronDigital);
    return type;
}

LegacyRegisterTagType& WordType()
{
    static LegacyRegisterTagType type(OmronLegacyOwner(), "OmronWord", 102, MetadataTagWord(),
                                      OMRON_MSG_WORD, "RegisterBlockOffset", OMRON_MSG_REGISTER_BLOCK_OFFSET,
                                      UpgradeOmronWord);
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
    // The offset property named here has to match the one AnalogType registers,
    // "RegisterBlockOffset"; the digital and word pairs are tied in the same way.
    UpgradeLegacyRegisterTag(context, {"IODataTagAnalog", "MemoryAddress", "RegisterBlockOffset", false, false, true});
}

void UpgradeOmronDigital(CTagUpgradeContext& context)
{
    // Digital tags name "BitOffset", as their offset counts bits from the start of the block, not
    // words.
    UpgradeLegacyRegisterTag(context, {"IODataTagDigital", "MemoryAddress", "BitOffset", true, true, false});
}

void UpgradeOmronWord(CTagUpgradeContext& context)
{
    UpgradeLegacyRegisterTag(context, {"IODataTagWord", "MemoryAddress", "RegisterBlockOffset", false, false, false});
}
