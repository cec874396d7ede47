/*
 * Builds the metadata of three old tag types and upgrades tags of those types to generic I/O tags.
 * Each type is a function-local static built from one shared owner and carrying its own upgrade
 * function as a callback. The load-time references at the end of the namespace call the public
 * accessors, so the types exist before a configuration names them. The upgrade functions hold no
 * logic of their own: each passes a descriptor of target type, address field, offset field and
 * flags to UpgradeLegacyRegisterTag.
 */
#include "MelsecLegacyTags.h"

#include "LegacyRegisterTagType.h"
#include "LegacyRegisterTagUpgrade.h"
#include "MelsecDeviceTagTypes.h"
#include "MelsecDriver.h"
#include "MelsecModule.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"

namespace {

// What the legacy types share.
LegacyRegisterTagTypeOwner const& MelsecLegacyOwner()
{
    // Built during the first call, which comes from the constructor arguments of a type below, so
    // the owner is complete before a type uses it.
    static LegacyRegisterTagTypeOwner const owner{g_DriverMelsecModule, MelsecDriver(), &g_PropGroupProperties,
                                                  MELSEC_MSG_ALLOW_CONTROLS, MELSEC_MSG_REGISTER_BLOCK_REF,
                                                  MetadataMelsecRegisterBlock, ET_UDINT};
    return owner;
}

LegacyRegisterTagType& AnalogType()
{
    static LegacyRegisterTagType type(MelsecLegacyOwner(), "MelsecAnalog", 101, g_TagAnalogScaled,
                                      MELSEC_MSG_ANALOG, "RegisterBlockOffset", MELSEC_MSG_REGISTER_BLOCK_OFFSET,
                                      UpgradeMelsecAnalog);
    return type;
}

LegacyRegisterTagType& DigitalType()
{
    static LegacyRegisterTagType type(MelsecLegacyOwner(), "MelsecDigital", 101, MetadataTagDigital(),
                                      MELSEC_MSG_DIGITAL, "BitOffset", MELSEC_MSG_BIT_OFFSET,
                                      UpgradeMelsecDigital);
    return type;
}

LegacyRegisterTagType& WordType()
{
    static LegacyRegisterTagType type(MelsecLegacyOwner(), "MelsecWord", 102, MetadataTagWord(),
                                      MELSEC_MSG_WORD, "RegisterBlockOffset", MELSEC_MSG_REGISTER_BLOCK_OFFSET,
                                      UpgradeMelsecWord);
    return type;
}

// Registers the legacy types when the library loads.
[[maybe_unused]] MetadataTagType const& g_MelsecAnalogAtLoad = MetadataMelsecAnalog();
[[maybe_unused]] MetadataTagType const& g_MelsecDigitalAtLoad = MetadataMelsecDigital();
[[maybe_unused]] MetadataTagType const& g_MelsecWordAtLoad = MetadataMelsecWord();

} // namespace

MetadataTagType& MetadataMelsecAnalog()
{
    return AnalogType().m_Type;
}

MetadataTagType& MetadataMelsecDigital()
{
    return DigitalType().m_Type;
}

MetadataTagType& MetadataMelsecWord()
{
    return WordType().m_Type;
}

void UpgradeMelsecAnalog(CTagUpgradeContext& context)
{
    // The last flag is set for this tag alone, the one that also carries a data type and raw range
    // over as its scale.
    UpgradeLegacyRegisterTag(context, {"IODataTagAnalog", "Address", "RegisterBlockOffset", false, false, true});
}

void UpgradeMelsecDigital(CTagUpgradeContext& context)
{
    // The offset comes from BitOffset here, and the first flag, set for this tag alone, goes with
    // counting in bits instead of words.
    UpgradeLegacyRegisterTag(context, {"IODataTagDigital", "Address", "BitOffset", true, false, false});
}

void UpgradeMelsecWord(CTagUpgradeContext& context)
{
    UpgradeLegacyRegisterTag(context, {"IODataTagWord", "Address", "RegisterBlockOffset", false, false, false});
}
