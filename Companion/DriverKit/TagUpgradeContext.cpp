/*
 * Runs the upgrade of a stored tag through the callback attached to its tag type, and gives that
 * callback helpers for legacy tags. SetObject selects the tag first; ChangeTagVersion on the type
 * then passes the context to the attached MetadataTagTypeVersionChange. The callback can fetch a
 * register block's address or write the analog scale, and both helpers work on the selected
 * object.
 */
#include "TagUpgradeContext.h"

#include "DataAddressRegs.h"
#include "MetadataTagType.h"
#include "TextInputZVString.h"
#include "Value.h"
#include "ZVObjPropertyTypeDataAddress.h"
#include "ZVObject.h"
#include "ZVProperty.h"

#include <memory>

#include <utility>

CTagUpgradeContext::CTagUpgradeContext(std::string text, unsigned int oldVersion, unsigned int newVersion)
    : m_Text(std::move(text)), m_OldVersion(oldVersion), m_NewVersion(newVersion)
{
}

CTagUpgradeContext::~CTagUpgradeContext() = default;

void CTagUpgradeContext::SetObject(CZVObject* object, std::string const& fullName)
{
    // The path is emptied so that the previous tag's folder cannot carry over; whoever fills it
    // must do so after this call.
    m_pObject = object;
    m_FullName = fullName;
    m_FilePath.clear();
}

MetadataTagTypeVersionChange::MetadataTagTypeVersionChange(MetadataTagType& type, Callback callback)
    : m_Type(type), m_Callback(callback)
{
    // A type holds one attachment: a later one replaces an earlier one.
    type.m_pVersionChange = this;
}

MetadataTagTypeVersionChange::~MetadataTagTypeVersionChange()
{
    // If another attachment has taken the place since, it stays.
    if (m_Type.m_pVersionChange == this)
        m_Type.m_pVersionChange = nullptr;
}

void MetadataTagType::ChangeTagVersion(CTagUpgradeContext& context) const
{
    if (m_pVersionChange != nullptr)
        m_pVersionChange->ChangeTagVersion(context);
}

// --- legacy data tags that read from a register block ------------------------------

DataAddressRegs* CTagUpgradeContext::GetRegisterBlockDataAddressFromDataTag(char const* referenceField,
                                                                           char const* addressField)
{
    if (m_pObject == nullptr)
        return nullptr;
    std::string blockName;
    m_pObject->GetPropertyValue(m_OldVersion, referenceField, blockName);
    if (blockName.empty())
        return nullptr;
    CZVObject* block = LookupTag(blockName);
    // The name is tried as a full name first, then beside the tag: for "Plant.Pump", "Block"
    // becomes "Plant.Block".
    size_t const dot = m_FullName.rfind('.');
    if (block == nullptr && dot != std::string::npos)
        block = LookupTag(m_FullName.substr(0, dot + 1) + blockName);
    if (block == nullptr)
        return nullptr;
    // The block may be stored at either version, so the new one is tried first. The first version
    // that has the field decides: a failure there returns null without trying the other.
    for (unsigned int version : {m_NewVersion, m_OldVersion}) {
        CZVProperty const* property = block->FindProperty(version, addressField);
        if (property == nullptr)
            continue;
        auto const* type = dynamic_cast<CZVObjPropertyTypeDataAddress const*>(property->GetPropertyType());
        if (type == nullptr)
            return nullptr;
        std::string text;
        block->GetPropertyValue(version, addressField, text);
        std::unique_ptr<DataAddressRegs> address(
            DataAddressRegs::CreateDataAddressFromAddressSchemeType(type->GetDataAddressSchemeType(version, block)));
        TextInputZVString in(text, addressField);
        if (!address || !address->ParseAddress(in))
            return nullptr;
        return address.release();
    }
    return nullptr;
}

void CTagUpgradeContext::SetNewAnalogScale(unsigned int dataType, double rawMinimum, double rawMaximum)
{
    if (m_pObject == nullptr)
        return;
    constexpr unsigned int ItemTypeCount = 8;
    if (dataType < ItemTypeCount)
        m_pObject->SetConfigurationProperty("IOItemType", CValue(static_cast<long long>(dataType), ET_USINT));
    CValue minimum(ET_LREAL);
    minimum.SetDouble(rawMinimum);
    CValue maximum(ET_LREAL);
    maximum.SetDouble(rawMaximum);
    m_pObject->SetConfigurationProperty("RawScaleMin", minimum);
    m_pObject->SetConfigurationProperty("RawScaleMax", maximum);
    // A range of 0 to 4095 gives 1, while 5 to 5 has no width and gives 0.
    m_pObject->SetConfigurationProperty("RawScaleConversion",
                                        CValue(static_cast<long long>(rawMinimum != rawMaximum ? 1 : 0), ET_USINT));
}
