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

struct LegacyAnalogType {
    MetadataTagType m_Type{g_ModbusModule,  "ModbusAnalog", 100, g_TagAnalogScaled, &ModbusDriver(),
                           MB_MSG_ANALOG_TAG, nullptr,      LegacyFlags};
    CZVObjPropertyType m_AllowControls{m_Type, "AllowControls", 100, &g_PropGroupProperties, 5416, 0x1,
                                       CValue(false)};
    CZVObjPropertyTypeRef m_Block{m_Type, "RegisterBlock", 100, &g_PropGroupProperties, 5415, 0x201,
                                  "ModbusRegisterBlock"};
    CZVObjPropertyType m_Offset{m_Type, "RegisterBlockOffset", 100, &g_PropGroupProperties, 5403, 0x1,
                                CValue(static_cast<unsigned short>(0))};
    MetadataTagTypeVersionChange m_Upgrade{m_Type, UpgradeAnalog};
};

struct LegacyDigitalType {
    MetadataTagType m_Type{g_ModbusModule,    "ModbusDigital", 100, MetadataTagDigital(), &ModbusDriver(),
                           MB_MSG_DIGITAL_TAG, nullptr,        LegacyFlags};
    CZVObjPropertyType m_AllowControls{m_Type, "AllowControls", 100, &g_PropGroupProperties, 5416, 0x1,
                                       CValue(false)};
    CZVObjPropertyTypeRef m_Block{m_Type, "RegisterBlock", 100, &g_PropGroupProperties, 5415, 0x201,
                                  "ModbusRegisterBlock"};
    CZVObjPropertyType m_Offset{m_Type, "BitOffset", 100, &g_PropGroupProperties, 5400, 0x1, CValue(static_cast<unsigned short>(0))};
    MetadataTagTypeVersionChange m_Upgrade{m_Type, UpgradeDigital};
};

struct LegacyWordType {
    MetadataTagType m_Type{g_ModbusModule, "ModbusWord", 102, MetadataTagWord(), &ModbusDriver(),
                           MB_MSG_WORD_TAG, nullptr,    LegacyFlags};
    CZVObjPropertyType m_AllowControls{m_Type, "AllowControls", 102, &g_PropGroupProperties, 5416, 0x1,
                                       CValue(false)};
    CZVObjPropertyTypeRef m_Block{m_Type, "RegisterBlock", 102, &g_PropGroupProperties, 5415, 0x201,
                                  "ModbusRegisterBlock"};
    CZVObjPropertyType m_Offset{m_Type, "RegisterBlockOffset", 102, &g_PropGroupProperties, 5400, 0x1,
                                CValue(static_cast<unsigned short>(0))};
    MetadataTagTypeVersionChange m_Upgrade{m_Type, UpgradeWord};
};

} // namespace

MetadataTagType& MetadataModbusAnalog()
{
    static LegacyAnalogType type;
    return type.m_Type;
}

MetadataTagType& MetadataModbusDigital()
{
    static LegacyDigitalType type;
    return type.m_Type;
}

MetadataTagType& MetadataModbusWord()
{
    static LegacyWordType type;
    return type.m_Type;
}

void UpgradeModbusLegacyTag(CTagUpgradeContext& context, std::string const& oldTypeName)
{
    CZVObject* object = context.GetObject();
    if (object == nullptr)
        return;
    unsigned int const oldVersion = context.GetOldVersion();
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

    std::string itemName;
    std::unique_ptr<DataAddressRegs> address(context.GetRegisterBlockDataAddressFromDataTag("RegisterBlock",
                                                                                           "Register"));
    if (address) {
        if (digital || address->IsBitAddress())
            address->AddBits(static_cast<int>(offset));
        else
            address->AddWords(static_cast<int>(offset));
        CTextOutputString out;
        address->PrintAddressUsingDefaultPrecision(out);
        itemName = out.GetString();
    }

    context.ChangeTagType(analog ? "IODataTagAnalog" : digital ? "IODataTagDigital" : "IODataTagWord");
    object = context.GetObject();
    if (object == nullptr)
        return;
    object->SetConfigurationProperty("IODataSource", CValue(blockName.c_str(), ET_WSTRING));
    object->SetConfigurationProperty("IOItemName", CValue(itemName.c_str(), ET_WSTRING));
    if (analog)
        context.SetNewAnalogScale(dataType, rawMinimum, rawMaximum);
}
