/*
 * Converts one old tag in place, in two phases around the type change. It first collects the block
 * reference, the computed item address and any analog scale, then switches the type and writes
 * what it collected as generic I/O settings.
 */
#include "LegacyRegisterTagUpgrade.h"

#include "DataAddressRegs.h"
#include "TagUpgradeContext.h"
#include "Value.h"
#include "ZVObject.h"

#include <memory>
#include <string>

void UpgradeLegacyRegisterTag(CTagUpgradeContext& context, LegacyRegisterTagUpgrade const& how)
{
    CZVObject* tag = context.GetObject();
    if (tag == nullptr)
        return;
    // Old records are looked up by the version they were saved with, so this is fetched first and
    // passed to each read below.
    unsigned int const oldVersion = context.GetOldVersion();
    std::string block;
    tag->GetPropertyValue(oldVersion, "RegisterBlock", block);
    std::string item;
    // A null result skips the address arithmetic and leaves item empty, but the upgrade still goes
    // on.
    std::unique_ptr<DataAddressRegs> address(
        context.GetRegisterBlockDataAddressFromDataTag("RegisterBlock", how.m_AddressField));
    if (address) {
        unsigned int offset = 0;
        tag->GetPropertyValue(oldVersion, how.m_OffsetField, offset);
        if (how.m_bEnableBitOffset)
            address->EnableBitOffset();
        if (how.m_bBitOffset)
            address->AddBits(static_cast<int>(offset));
        else
            address->AddWords(static_cast<int>(offset));
        char text[32];
        item = address->GetAddress(text);
    }
    unsigned int dataType = 0;
    double rawMinimum = 0;
    double rawMaximum = 0;
    if (how.m_bAnalog) {
        tag->GetPropertyValue(oldVersion, "DataType", dataType);
        tag->GetPropertyValue(oldVersion, "RawMinScale", rawMinimum);
        tag->GetPropertyValue(oldVersion, "RawMaxScale", rawMaximum);
    }
    // The old properties have to be read before this call, as they belong to the old type. If it
    // fails, no new setting is written.
    if (!context.ChangeTagType(how.m_NewType))
        return;
    tag->SetConfigurationProperty("IODataSource", CValue(block.c_str(), ET_WSTRING));
    tag->SetConfigurationProperty("IOItemName", CValue(item.c_str(), ET_WSTRING));
    if (how.m_bAnalog)
        context.SetNewAnalogScale(dataType, rawMinimum, rawMaximum);
}
