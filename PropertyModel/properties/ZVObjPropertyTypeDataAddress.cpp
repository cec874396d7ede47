/*
 * Describes properties that hold a data address whose syntax depends on the attached device. On
 * each metadata request the device is looked up through the object's reference property, a
 * callback picks the scheme, and the scheme is added to the common metadata. Nothing is cached, so
 * the answer follows the object's current reference.
 */
#include "ZVObjPropertyTypeDataAddress.h"

#include "PropertyMetadata.h"
#include "ZVObjPropertyTypeRef.h"
#include "ZVObject.h"
#include "ZVProperty.h"

// Both pointers are only stored here. The reference type is first read during a scheme lookup, so
// it must still exist then.
CZVObjPropertyTypeDataAddress::CZVObjPropertyTypeDataAddress(CZVObjectType& owner, char const* name,
                                                             unsigned int version, CZVObjPropertyGroup* group,
                                                             unsigned int descriptionId, SchemeCallback scheme,
                                                             CZVObjPropertyTypeRef const* deviceRefType)
    : CZVObjPropertyType(owner, name, version, group, descriptionId, Flags, CValue(ET_STRING)), m_pScheme(scheme),
      m_pDeviceRefType(deviceRefType)
{
}

CZVObjPropertyTypeDataAddress::CZVObjPropertyTypeDataAddress(CZVObjectType& owner, char const* name,
                                                             unsigned int version, CZVObjPropertyGroup* group,
                                                             unsigned int descriptionId,
                                                             char const* enableExpression, SchemeCallback scheme,
                                                             CZVObjPropertyTypeRef const* deviceRefType)
    : CZVObjPropertyType(owner, name, version, group, descriptionId, FlagsWithEnableExpression, enableExpression,
                         CValue(ET_STRING)),
      m_pScheme(scheme), m_pDeviceRefType(deviceRefType)
{
}

CZVObjPropertyTypeDataAddress::~CZVObjPropertyTypeDataAddress() = default;

DataAddressRegs::AddressSchemeType CZVObjPropertyTypeDataAddress::GetDataAddressSchemeType(
    unsigned int version, CZVObject const* object) const
{
    // Stays null without a reference type, without an object, or when the object lacks the
    // property on this version.
    CZVObject const* device = nullptr;
    if (m_pDeviceRefType != nullptr && object != nullptr) {
        if (CZVProperty const* deviceProperty = object->FindProperty(version, m_pDeviceRefType->GetName())) {
            CValue value;
            deviceProperty->GetValue(value);
            device = object->LookupReference(value);
        }
    }
    // A registration without a callback has no device-specific syntax: the
    // first scheme is the neutral answer.
    if (m_pScheme == nullptr)
        return DataAddressRegs::AddressSchemeMelsecFX;
    // Called even when object or device is null, so a callback has to accept both.
    return m_pScheme(version, object, device);
}

std::unique_ptr<CPropertyMetadata> CZVObjPropertyTypeDataAddress::GetPropertyMetadata(CZVLocale const& locale,
                                                                                      unsigned int version,
                                                                                      CZVObject const* object) const
{
    auto metadata = NewPropertyMetadata(PropertyFieldDataAddress, locale);
    // The scheme is narrowed to one byte, so scheme values have to stay below 256 to arrive
    // unchanged.
    metadata->SetDataAddressSchemeType(static_cast<unsigned char>(GetDataAddressSchemeType(version, object)));
    return metadata;
}
