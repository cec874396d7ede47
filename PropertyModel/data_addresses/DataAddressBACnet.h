#pragma once

// The data address of a BACnet point: an object, named by its object name,
// its object identifier, or its object type and instance, then one of its
// properties by name or identifier, optionally with one bit of the value:
//   'Zone 1 Temp'.PresentValue   12345.85   AnalogInput:3.85   0:3.85.2
// Numbers must fit 32 bits; 0xFFFFFFFF is the "not given" mark of the
// property identifier and bit number and is refused there.
#include "DataAddress.h"

#include <string>

class PROPERTY_MODEL_API DataAddressBACnet : public DataAddress {
public:
    static constexpr unsigned int NotGiven = 0xFFFFFFFF;

    enum ObjectRefType : unsigned int {
        ObjectRefNone = 0,
        ObjectRefName = 1,         // 'Zone 1 Temp'
        ObjectRefId = 2,           // 12345
        ObjectRefTypeName = 3,     // AnalogInput:3
        ObjectRefTypeNumber = 4,   // 0:3
    };

    // Results of ParseBACnetPropertyRef.
    enum ParseResult : int {
        ParseOk = 0,
        ParseNoProperty = 1,         // the text ends after the object part
        ParseBadObject = 2,          // not a quoted name, an identifier or a number
        ParseBadInstance = 3,        // ':' not followed by a number
        ParseExpectedDot = 4,        // the object part followed by something other than '.'
        ParseBadProperty = 5,        // '.' not followed by a property name or number
        ParseBadBitNumber = 6,       // a second '.' not followed by a number
    };

    DataAddressBACnet() = default;
    DataAddressBACnet(DataAddressBACnet const&) = default;
    DataAddressBACnet& operator=(DataAddressBACnet const&) = default;
    ~DataAddressBACnet() override;

    ObjectRefType GetObjectRefType() const { return m_ObjectRefType; }
    std::string const& GetObjectNameOrType() const { return m_ObjectNameOrType; }
    unsigned int GetObjectIdOrTypeId() const { return m_ObjectIdOrTypeId; }
    unsigned int GetObjectInstanceNumber() const { return m_ObjectInstanceNumber; }
    std::string const& GetPropertyName() const { return m_PropertyName; }
    unsigned int GetPropertyIdentifier() const { return m_PropertyIdentifier; }
    unsigned int GetBitNumber() const { return m_BitNumber; }

    // Form 1 naming that object; instance, property and bit are cleared.
    void SetObjectName(std::string const& name);

    // Parses the text and returns a ParseResult. Text after the property or
    // bit number is not examined.
    int ParseBACnetPropertyRef(CTextInput& in);
    bool ParseAddress(CTextInput& in) override;
    void PrintAddressUsingDefaultPrecision(CTextOutput& out) const override;
    // The object name or type, quoted with ' (a quote doubled) unless it reads
    // back as an identifier.
    void PrintObjectNameOrType(CTextOutput& out) const;
    // Not empty, a letter first, then letters, ASCII digits and '_'.
    bool IsObjectNameOrTypeAnIdentifier() const;

private:
    ObjectRefType m_ObjectRefType = ObjectRefNone;
    std::string m_ObjectNameOrType;
    unsigned int m_ObjectIdOrTypeId = 0;
    unsigned int m_ObjectInstanceNumber = NotGiven;
    std::string m_PropertyName;
    unsigned int m_PropertyIdentifier = NotGiven;
    unsigned int m_BitNumber = NotGiven;
};
