#pragma once

// One BACnet application-tagged value of any of the 13 application types, its
// conversions to and from the logic value, its encoding and its printed form.
#include "BACnetDate.h"
#include "BACnetTime.h"
#include "CommProtocolsExport.h"

#include <cstdint>
#include <string>

class BACnetBitString;
class BACnetCharacterString;
class BACnetEncoder;
class BACnetOctetString;
class BACnetTag;
class CTextOutput;
class CValue;
class IORxFrame;

class COMMPROTOCOLS_API BACnetValue {
public:
    // The application tag numbers, which are the value types.
    enum Type : int {
        Null = 0,
        Boolean = 1,
        UnsignedInteger = 2,
        SignedInteger = 3,
        Real = 4,
        Double = 5,
        OctetString = 6,
        CharacterString = 7,
        BitString = 8,
        Enumerated = 9,
        Date = 10,
        Time = 11,
        ObjectId = 12,
    };

    // Null.
    BACnetValue();
    // Copies the owned string objects.
    BACnetValue(BACnetValue const& other);
    // Leaves other Null.
    BACnetValue(BACnetValue&& other) noexcept;
    BACnetValue& operator=(BACnetValue const& other);
    BACnetValue& operator=(BACnetValue&& other) noexcept;
    ~BACnetValue();

    // Frees an owned object; the value becomes Null.
    void ClearValue();

    int GetType() const { return m_Type; }
    // "Null", "Boolean", ... "ObjectId"; "** Unknown **" above 12.
    char const* GetTypeName() const { return GetTypeName(m_Type); }
    static char const* GetTypeName(int type);

    // Each setter clears the previous value first.
    void SetBooleanValue(bool value);
    void SetUnsignedIntegerValue(unsigned value);
    void SetRealValue(float value);
    void SetCharacterStringValue(std::string const& text);
    void SetBitStringValue(BACnetBitString const& bits);
    void SetEnumeratedValue(unsigned value);
    // Object type in the high 10 bits, instance in the low 22.
    void SetObjectIdentifier(unsigned id);

    // The value of an application tag: the type is the tag number. False,
    // the value Null, for a type above 12 or content that does not hold a
    // value of the type. Throws std::out_of_range when the content lies
    // outside the frame.
    bool SetFromBACnetTag(BACnetTag const& tag, IORxFrame const& frame);
    // Appends the application encoding of the value; nothing for a type
    // above 12.
    void EncodeValue(BACnetEncoder& encoder) const;

    // From a logic value; false, the value Null, for a type without a BACnet
    // form (LINT, ULINT, LWORD, TIME, DATE_AND_TIME, ...).
    bool SetFromVMValue(CValue const& value);
    // From a logic value into the given BACnet type, as a device expects a
    // property of that type written: Boolean from BOOL or a number (not 0 is
    // true); Unsigned Integer and Enumerated from BOOL (0 or 1) or a number
    // from 0 to 4294967295, Signed Integer from BOOL or a number that fits 32
    // bits (REAL and LREAL only when whole); Real from BOOL or a number within
    // the float range, Double from BOOL or any number.
    // False, the value Null, for a number outside the type's range, a
    // fraction for a whole-number type or a value that is not a number. A type without a conversion here takes the
    // value's own BACnet form (SetFromVMValue).
    bool SetFromVMValueAs(CValue const& value, int type);
    // To a logic value: Null undefined, Boolean BOOL, Unsigned Integer,
    // Enumerated and ObjectId UDINT, Signed Integer DINT, Real REAL, Double
    // LREAL, Character String WSTRING, Bit String LWORD (the first 64 bits),
    // Date DATE, Time TIME_OF_DAY, Octet String WSTRING of the printed value.
    void GetVMValue(CValue& value) const;
    // The text of a character string; other types leave text as it is.
    void GetStringValue(std::string& text) const;

    // "Null", or the type name, a blank and the value.
    void PrintTypeAndValue(CTextOutput& text) const;
    void PrintValue(CTextOutput& text) const;

private:
    void SetSignedIntegerValue(int value);
    void SetDoubleValue(double value);
    void CopyFrom(BACnetValue const& other);
    void MoveFrom(BACnetValue& other);

    int m_Type;
    union {
        bool m_Boolean;
        uint32_t m_Unsigned;
        int32_t m_Signed;
        float m_Real;
        double m_Double;
        BACnetOctetString* m_pOctetString;
        BACnetCharacterString* m_pCharacterString;
        BACnetBitString* m_pBitString;
        BACnetDate m_Date;
        BACnetTime m_Time;
        uint64_t m_Raw;
    };
};
