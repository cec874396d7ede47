/*
 * Keeps three old tag types loadable and rewrites a tag of such a type as a generic I/O tag. Each
 * type carries an upgrade callback that supplies its name and leads to UpgradeModbusLegacyTag.
 * There the old block reference becomes the data source, and the block's address plus the offset
 * becomes the item name. The old properties have to be read before the type change and the new
 * ones set after it.
 */
#include "ModbusLegacyTags.h"

#include "DataAddressRegs.h"
#include "DriverModbus.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "ModbusModule.h"
#include "TagUpgradeContext.h"
#include "TextOutputString.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypeRef.h"
#include "ZVObject.h"

#include <memory>

namespace {

constexpr unsigned int LegacyFlags = 0x200;

// The callback receives only the context, so one small function per type supplies the old type's
// name.
void UpgradeAnalog(CTagUpgradeContext& context)
{
    UpgradeModbusLegacyTag(context, "ModbusAnalog");
}

void UpgradeDigital(CTagUpgradeContext& context)
{
    UpgradeModbusLegacyTag(context, "ModbusDigital");
}

void UpgradeWord(CTagUpgradeContext& context)
{
    UpgradeModbusLegacyTag(context, "ModbusWord");
}

// A legacy data tag: whether it may write, its register block and its
// offset in the block.
struct LegacyType {
    LegacyType(char const* name, unsigned int version, CZVObjectType& base, unsigned int descriptionId,
               char const* offsetName, unsigned int offsetDescriptionId, MetadataTagTypeVersionChange::Callback upgrade)
        : m_Type(g_ModbusModule, name, version, base, &ModbusDriver(), descriptionId, nullptr, LegacyFlags),
          m_AllowControls(m_Type, "AllowControls", version, &g_PropGroupProperties, 5416, 0x1, CValue(false)),
          m_Block(m_Type, "RegisterBlock", version, &g_PropGroupProperties, 5415, 0x201, "ModbusRegisterBlock"),
          m_Offset(m_Type, offsetName, version, &g_PropGroupProperties, offsetDescriptionId, 0x1,
                   CValue(static_cast<unsigned short>(0))),
          m_Upgrade(m_Type, upgrade)
    {
    }

    // m_Type must stay the first member: members are initialised in declaration order, and the
    // others take m_Type in their constructors.
    MetadataTagType m_Type;
    CZVObjPropertyType m_AllowControls;
    CZVObjPropertyTypeRef m_Block;
    CZVObjPropertyType m_Offset;
    MetadataTagTypeVersionChange m_Upgrade;
};

} // namespace

MetadataTagType& MetadataModbusAnalog()
{
    // Built on the first call; later calls return the same object, so a reference to the type
    // stays valid while the program runs.
    static LegacyType type("ModbusAnalog", 100, g_TagAnalogScaled, MB_MSG_ANALOG_TAG, "RegisterBlockOffset", 5403,
                           UpgradeAnalog);
    return type.m_Type;
}

MetadataTagType& MetadataModbusDigital()
{
    static LegacyType type("ModbusDigital", 100, MetadataTagDigital(), MB_MSG_DIGITAL_TAG, "BitOffset", 5400,
                           UpgradeDigital);
    return type.m_Type;
}

MetadataTagType& MetadataModbusWord()
{
    static LegacyType type("ModbusWord", 102, MetadataTagWord(), MB_MSG_WORD_TAG, "RegisterBlockOffset", 5400,
                           UpgradeWord);
    return type.m_Type;
}

void UpgradeModbusLegacyTag(CTagUpgradeContext& context, std::string const& oldTypeName)
{
    CZVObject* object = context.GetObject();
    if (object == nullptr)
        return;
    unsigned int const oldVersion = context.GetOldVersion();
    // Any name other than these two is treated as a word tag.
    bool const digital = oldTypeName == "ModbusDigital";
    bool const analog = oldTypeName == "ModbusAnalog";

    // Everything the new type lacks is read before the type changes.
    std::string blockName;
    object->GetPropertyValue(oldVersion, "RegisterBlock", blockName);
    unsigned int offset = 0;
    object->GetPropertyValue(oldVersion, digital ? "BitOffset" : "RegisterBlockOffset", offset);
    unsigned int dataType = ~0u;
    double rawMinimum = 0;
    double rawMaximum = 0;
    if (analog) {
        object->GetPropertyValue(oldVersion, "DataType", dataType);
        object->GetPropertyValue(oldVersion, "RawMinScale", rawMinimum);
        object->GetPropertyValue(oldVersion, "RawMaxScale", rawMaximum);
    }

    // Stays empty when the block's address cannot be obtained; the tag is converted all the same
    // and keeps the block as its data source.
    std::string itemName;
    std::unique_ptr<DataAddressRegs> address(context.GetRegisterBlockDataAddressFromDataTag("RegisterBlock",
                                                                                           "Register"));
    if (address) {
        // The offset of a digital tag counts bits. For analog and word tags it counts words,
        // except on a block of bit addresses, where it counts bits as well: offset 5 on a block
        // starting at coil 1 means coil 6.
        if (digital || address->IsBitAddress())
            address->AddBits(static_cast<int>(offset));
        else
            address->AddWords(static_cast<int>(offset));
        CTextOutputString out;
        address->PrintAddressUsingDefaultPrecision(out);
        itemName = out.GetString();
    }

    context.ChangeTagType(analog ? "IODataTagAnalog" : digital ? "IODataTagDigital" : "IODataTagWord");
    // The object is fetched anew because the type change may have replaced the one read above.
    object = context.GetObject();
    if (object == nullptr)
        return;
    object->SetConfigurationProperty("IODataSource", CValue(blockName.c_str(), ET_WSTRING));
    object->SetConfigurationProperty("IOItemName", CValue(itemName.c_str(), ET_WSTRING));
    if (analog)
        context.SetNewAnalogScale(dataType, rawMinimum, rawMaximum);
}
