#include "MelsecLegacyTags.h"

#include "LegacyRegisterTagUpgrade.h"
#include "MelsecDeviceTagTypes.h"
#include "MelsecDriver.h"
#include "MelsecModule.h"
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
               char const* offsetName, unsigned int offsetDescription, MetadataTagTypeVersionChange::Callback upgrade)
        : m_Type(g_DriverMelsecModule, name, version, base, &MelsecDriver(), description, nullptr, 512),
          m_AllowControls(m_Type, "AllowControls", version, &g_PropGroupProperties, MELSEC_MSG_ALLOW_CONTROLS, 0x1,
                          CValue(false)),
          m_RegisterBlock(m_Type, "RegisterBlock", version, &g_PropGroupProperties, MELSEC_MSG_REGISTER_BLOCK_REF,
                          0x201, &MetadataMelsecRegisterBlock()),
          m_Offset(m_Type, offsetName, version, &g_PropGroupProperties, offsetDescription, 0x1, CValue(0LL, ET_UDINT)),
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
    static LegacyType type("MelsecAnalog", 101, g_TagAnalogScaled, MELSEC_MSG_ANALOG, "RegisterBlockOffset",
                           MELSEC_MSG_REGISTER_BLOCK_OFFSET, UpgradeMelsecAnalog);
    return type;
}

LegacyType& DigitalType()
{
    static LegacyType type("MelsecDigital", 101, MetadataTagDigital(), MELSEC_MSG_DIGITAL, "BitOffset",
                           MELSEC_MSG_BIT_OFFSET, UpgradeMelsecDigital);
    return type;
}

LegacyType& WordType()
{
    static LegacyType type("MelsecWord", 102, MetadataTagWord(), MELSEC_MSG_WORD, "RegisterBlockOffset",
                           MELSEC_MSG_REGISTER_BLOCK_OFFSET, UpgradeMelsecWord);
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
    UpgradeLegacyRegisterTag(context, {"IODataTagAnalog", "Address", "RegisterBlockOffset", false, false, true});
}

void UpgradeMelsecDigital(CTagUpgradeContext& context)
{
    UpgradeLegacyRegisterTag(context, {"IODataTagDigital", "Address", "BitOffset", true, false, false});
}

void UpgradeMelsecWord(CTagUpgradeContext& context)
{
    UpgradeLegacyRegisterTag(context, {"IODataTagWord", "Address", "RegisterBlockOffset", false, false, false});
}
