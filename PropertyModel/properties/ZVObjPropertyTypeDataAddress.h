#pragma once

// A property holding a device data address as text. Which address syntax
// applies depends on the device the object is attached to: the scheme
// callback chooses it from the version, the object and the device object
// that the object's device reference property names.
//
// Callers do not pass flags: the property is editable, held through a
// pointer, carries flag bit 10 (without an enable expression) and validation
// type 4; its default is an empty STRING.
#include "DataAddressRegs.h"
#include "ZVObjPropertyType.h"

class CZVObjPropertyTypeRef;

class PROPERTY_MODEL_API CZVObjPropertyTypeDataAddress : public CZVObjPropertyType {
public:
    // The scheme of an object on a version; device is the object named by the
    // device reference property, null when there is none or it names nothing.
    using SchemeCallback = DataAddressRegs::AddressSchemeType (*)(unsigned int version, CZVObject const* object,
                                                                   CZVObject const* device);

    static constexpr unsigned int Flags = 0x04000411;
    static constexpr unsigned int FlagsWithEnableExpression = 0x04000011;

    // deviceRefType may be null: the callback then always gets a null device.
    CZVObjPropertyTypeDataAddress(CZVObjectType& owner, char const* name, unsigned int version,
                                  CZVObjPropertyGroup* group, unsigned int descriptionId, SchemeCallback scheme,
                                  CZVObjPropertyTypeRef const* deviceRefType);
    CZVObjPropertyTypeDataAddress(CZVObjectType& owner, char const* name, unsigned int version,
                                  CZVObjPropertyGroup* group, unsigned int descriptionId,
                                  char const* enableExpression, SchemeCallback scheme,
                                  CZVObjPropertyTypeRef const* deviceRefType);
    ~CZVObjPropertyTypeDataAddress() override;

    CZVObjPropertyTypeRef const* GetDeviceRefType() const { return m_pDeviceRefType; }

    // The callback's scheme for the object on the version. When a device
    // reference property type is set and the object has that property on
    // the version, its value is resolved through the object's
    // LookupReference and the result passed as the device.
    DataAddressRegs::AddressSchemeType GetDataAddressSchemeType(unsigned int version, CZVObject const* object) const;

    // Field type 4 with the base's fields and description, then the scheme
    // for the object on the version.
    std::unique_ptr<CPropertyMetadata> GetPropertyMetadata(CZVLocale const& locale, unsigned int version,
                                                           CZVObject const* object) const override;

private:
    SchemeCallback m_pScheme;
    CZVObjPropertyTypeRef const* m_pDeviceRefType;
};
