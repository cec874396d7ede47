/*
 * Three data tag types are set up here, each a function-local static built on first use from one
 * shared owner record. Namespace-scope references call the public accessors during static
 * initialisation, so the types exist once the library is loaded without anyone asking for them.
 * Each type carries its own upgrade function, which does no work itself but passes
 * UpgradeLegacyRegisterTag a row of property names and flags.
 */
#include "IdecMicroLegacyTags.h"

#include "IdecMicroDriver.h"
#include "IdecMicroModule.h"
#include "IdecMicroTagRegisterBlock.h"
#include "LegacyRegisterTagType.h"
#include "LegacyRegisterTagUpgrade.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"

namespace {

// What the legacy types share.
LegacyRegisterTagTypeOwner const& IdecLegacyOwner()
{
    // Built on the first call, so whichever type is constructed first finds it ready, independent
    // of the order of the statics.
    static LegacyRegisterTagTypeOwner const owner{g_IdecMicroModule, IdecMicroDriver(), &g_PropGroupProperties,
                                                  IDEC_MSG_ALLOW_CONTROLS, IDEC_MSG_REGISTER_BLOCK_REF,
                                                  MetadataIdecMicroRegisterBlock, ET_UINT};
    return owner;
}

LegacyRegisterTagType& AnalogType()
{
    static LegacyRegisterTagType type(IdecLegacyOwner(), "IdecMicroAnalog", 201, g_TagAnalogScaled,
                                      IDEC_MSG_ANALOG, "RegisterBlockOffset", IDEC_MSG_REGISTER_BLOCK_OFFSET,
                                      UpgradeIdecMicroAnalog);
    return type;
}

LegacyRegisterTagType& DigitalType()
{
    static LegacyRegisterTagType type(IdecLegacyOwner(), "IdecMicroDigital", 100, MetadataTagDigital(),
                                      IDEC_MSG_DIGITAL, "BitOffset", IDEC_MSG_BIT_OFFSET,
                                      UpgradeIdecMicroDigital);
    return type;
}

LegacyRegisterTagType& WordType()
{
    static LegacyRegisterTagType type(IdecLegacyOwner(), "IdecMicroWord", 102, MetadataTagWord(),
                                      IDEC_MSG_WORD, "RegisterBlockOffset", IDEC_MSG_REGISTER_BLOCK_OFFSET,
                                      UpgradeIdecMicroWord);
    return type;
}

// Registers the legacy types when the library loads.
[[maybe_unused]] MetadataTagType const& g_IdecAnalogAtLoad = MetadataIdecMicroAnalog();
[[maybe_unused]] MetadataTagType const& g_IdecDigitalAtLoad = MetadataIdecMicroDigital();
[[maybe_unused]] MetadataTagType const& g_IdecWordAtLoad = MetadataIdecMicroWord();

} // namespace

MetadataTagType& MetadataIdecMicroAnalog()
{
    return AnalogType().m_Type;
}

MetadataTagType& MetadataIdecMicroDigital()
{
    return DigitalType().m_Type;
}

MetadataTagType& MetadataIdecMicroWord()
{
    return WordType().m_Type;
}

void UpgradeIdecMicroAnalog(CTagUpgradeContext& context)
{
    // The offset name repeats the one given to AnalogType's constructor, so the two must change
    // together. This is the only row that sets the last flag.
    UpgradeLegacyRegisterTag(context, {"IODataTagAnalog", "DataAddress", "RegisterBlockOffset", false, false, true});
}

void UpgradeIdecMicroDigital(CTagUpgradeContext& context)
{
    // The digital offset counts bits where the other two count 16-bit words, and this is the only
    // row that sets the first flag.
    UpgradeLegacyRegisterTag(context, {"IODataTagDigital", "DataAddress", "BitOffset", true, false, false});
}

void UpgradeIdecMicroWord(CTagUpgradeContext& context)
{
    UpgradeLegacyRegisterTag(context, {"IODataTagWord", "DataAddress", "RegisterBlockOffset", false, false, false});
}
