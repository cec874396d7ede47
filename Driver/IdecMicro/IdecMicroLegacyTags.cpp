#include "IdecMicroLegacyTags.h"

#include "IdecMicroDriver.h"
#include "IdecMicroModule.h"
#include "IdecMicroTagRegisterBlock.h"
#include "LegacyRegisterTagUpgrade.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "TagUpgradeContext.h"
#include "Value.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypeRef.h"
#include "ZVObject.h"

namespace {

// The properties every legacy type has, from the type's own version.
struct LegacyType {
    LegacyType(char const* name, unsigned int version, MetadataTagType& base, unsigned int description,
               char const* offsetName, unsigned int offsetDescription,
               MetadataTagTypeVersionChange::Callback upgrade)
        : m_Type(g_IdecMicroModule, name, version, base, &IdecMicroDriver(), description, nullptr, 512),
          m_AllowControls(m_Type, "AllowControls", version, &g_PropGroupProperties, IDEC_MSG_ALLOW_CONTROLS, 0x1,
                          CValue(false)),
          m_RegisterBlock(m_Type, "RegisterBlock", version, &g_PropGroupProperties, IDEC_MSG_REGISTER_BLOCK_REF,
                          0x201, &MetadataIdecMicroRegisterBlock()),
          m_Offset(m_Type, offsetName, version, &g_PropGroupProperties, offsetDescription, 0x1, CValue(0LL, ET_UINT)),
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
    static LegacyType type("IdecMicroAnalog", 201, g_TagAnalogScaled, IDEC_MSG_ANALOG, "RegisterBlockOffset",
                           IDEC_MSG_REGISTER_BLOCK_OFFSET, UpgradeIdecMicroAnalog);
    return type;
}

LegacyType& DigitalType()
{
    static LegacyType type("IdecMicroDigital", 100, MetadataTagDigital(), IDEC_MSG_DIGITAL, "BitOffset",
                           IDEC_MSG_BIT_OFFSET, UpgradeIdecMicroDigital);
    return type;
}

LegacyType& WordType()
{
    static LegacyType type("IdecMicroWord", 102, MetadataTagWord(), IDEC_MSG_WORD, "RegisterBlockOffset",
                           IDEC_MSG_REGISTER_BLOCK_OFFSET, UpgradeIdecMicroWord);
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
    UpgradeLegacyRegisterTag(context, {"IODataTagAnalog", "DataAddress", "RegisterBlockOffset", false, false, true});
}

void UpgradeIdecMicroDigital(CTagUpgradeContext& context)
{
    UpgradeLegacyRegisterTag(context, {"IODataTagDigital", "DataAddress", "BitOffset", true, false, false});
}

void UpgradeIdecMicroWord(CTagUpgradeContext& context)
{
    UpgradeLegacyRegisterTag(context, {"IODataTagWord", "DataAddress", "RegisterBlockOffset", false, false, false});
}
