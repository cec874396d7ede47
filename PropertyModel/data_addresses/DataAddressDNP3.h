#pragma once

// The data address of a DNP3 point: a point type and a point number,
// written "AI 12" (the blank is optional, the type's case free).
#include "DataAddress.h"

class PROPERTY_MODEL_API DataAddressDNP3 : public DataAddress {
public:
    enum PointType : unsigned int {
        PointTypeBinaryInput = 0,
        PointTypeBinaryOutput = 1,
        PointTypeDoubleBitBinaryInput = 2,
        PointTypeAnalogInput = 3,
        PointTypeAnalogOutput = 4,
        PointTypeCounter = 5,
        PointTypeString = 6,
        PointTypeUnknown = 7,
    };

    DataAddressDNP3() = default;
    DataAddressDNP3(DataAddressDNP3 const&) = default;
    DataAddressDNP3& operator=(DataAddressDNP3 const&) = default;
    ~DataAddressDNP3() override;

    PointType GetPointType() const { return m_PointType; }
    unsigned int GetPointNumber() const { return m_PointNumber; }

    // "AI", "Analog Input" and the tag icon of a point type; "??", null and
    // 255 for an unknown one.
    static char const* GetPointTypeText(PointType type);
    static char const* GetPointFullTypeName(PointType type);
    static unsigned char TagIconFromPointType(PointType type);
    // The type whose text equals name ignoring case; PointTypeUnknown when none.
    static PointType PointTypeFromTypeName(char const* name);

    // A point type text, optional white space, then a point number that fits
    // 32 bits. Characters after the number are not examined.
    bool ParseAddress(CTextInput& in) override;
    void PrintAddressUsingDefaultPrecision(CTextOutput& out) const override;

private:
    PointType m_PointType = PointTypeBinaryInput;
    unsigned int m_PointNumber = 0;
};
