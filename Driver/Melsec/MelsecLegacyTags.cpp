#include "MelsecLegacyTags.h"

#include "DataAddressRegs.h"
#include "MelsecDeviceTagTypes.h"
#include "MelsecDriver.h"
#include "MelsecModule.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "TagUpgradeContext.h"
#include "TextOutputString.h"
#include "Value.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypeRef.h"
#include "ZVObject.h"

#include <memory>
#include <string>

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

enum class OffsetUnit { Words, Bits };

void UpgradeLegacyTag(CTagUpgradeContext& context, char const* newType, char const* offsetName, OffsetUnit unit,
                      bool analog)
{
    CZVObject* tag = context.GetObject();
    if (tag == nullptr)
        return;
    unsigned int const oldVersion = context.GetOldVersion();
    std::string block;
    tag->GetPropertyValue(oldVersion, "RegisterBlock", block);
    std::string item;
    std::unique_ptr<DataAddressRegs> address(context.GetRegisterBlockDataAddressFromDataTag("RegisterBlock", "Address"));
    if (address) {
        unsigned int offset = 0;
        tag->GetPropertyValue(oldVersion, offsetName, offset);
        if (unit == OffsetUnit::Bits)
            address->AddBits(static_cast<int>(offset));
        else
            address->AddWords(static_cast<int>(offset));
        CTextOutputString text;
        address->PrintAddressUsingDefaultPrecision(text);
        item = text.GetString();
    }
    unsigned int dataType = 0;
    double rawMinimum = 0;
    double rawMaximum = 0;
    if (analog) {
        tag->GetPropertyValue(oldVersion, "DataType", dataType);
        tag->GetPropertyValue(oldVersion, "RawMinScale", rawMinimum);
        tag->GetPropertyValue(oldVersion, "RawMaxScale", rawMaximum);
    }
    if (!context.ChangeTagType(newType))
        return;
    tag->SetConfigurationProperty("IODataSource", CValue(block.c_str(), ET_WSTRING));
    tag->SetConfigurationProperty("IOItemName", CValue(item.c_str(), ET_WSTRING));
    if (analog)
        context.SetNewAnalogScale(dataType, rawMinimum, rawMaximum);
}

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
    UpgradeLegacyTag(context, "IODataTagAnalog", "RegisterBlockOffset", OffsetUnit::Words, true);
}

void UpgradeMelsecDigital(CTagUpgradeContext& context)
{
    UpgradeLegacyTag(context, "IODataTagDigital", "BitOffset", OffsetUnit::Bits, false);
}

void UpgradeMelsecWord(CTagUpgradeContext& context)
{
    UpgradeLegacyTag(context, "IODataTagWord", "RegisterBlockOffset", OffsetUnit::Words, false);
}
