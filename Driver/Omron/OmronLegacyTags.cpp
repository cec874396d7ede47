#include "OmronLegacyTags.h"

#include "DataAddressRegs.h"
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
#include "ZVObject.h"

#include <memory>
#include <string>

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
    std::unique_ptr<DataAddressRegs> address(
        context.GetRegisterBlockDataAddressFromDataTag("RegisterBlock", "MemoryAddress"));
    if (address) {
        unsigned int offset = 0;
        tag->GetPropertyValue(oldVersion, offsetName, offset);
        if (unit == OffsetUnit::Bits) {
            address->EnableBitOffset();
            address->AddBits(static_cast<int>(offset));
        } else {
            address->AddWords(static_cast<int>(offset));
        }
        char text[32];
        item = address->GetAddress(text);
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
    UpgradeLegacyTag(context, "IODataTagAnalog", "RegisterBlockOffset", OffsetUnit::Words, true);
}

void UpgradeOmronDigital(CTagUpgradeContext& context)
{
    UpgradeLegacyTag(context, "IODataTagDigital", "BitOffset", OffsetUnit::Bits, false);
}

void UpgradeOmronWord(CTagUpgradeContext& context)
{
    UpgradeLegacyTag(context, "IODataTagWord", "RegisterBlockOffset", OffsetUnit::Words, false);
}
