/*
 * Reads and prints the text form of a BACnet point address. The parser resets the address, then
 * works token by token through the object part, the property and an optional bit, filling members
 * as it goes and returning a distinct code at the first mismatch. The object reference type it
 * records decides which members the printer uses. For 0:3.85.2 it stores type 0, instance 3,
 * property 85 and bit 2.
 */
#include "DataAddressBACnet.h"

#include "AddressNumberText.h"
#include "OutputLog.h"
#include "ParseContextEx.h"
#include "TextInputZVString.h"
#include "TextOutput.h"
#include "UnicodeCharacter.h"

namespace {

bool NumberToken(CParseToken const& token, unsigned int& value)
{
    // The type is tested first, so a token that is not numeric never reaches the conversion.
    return token.Type() == ParseTokenNumeric && addressnumbertext::DecimalToUInt32(token.Text(), value);
}

} // namespace

DataAddressBACnet::~DataAddressBACnet() = default;

void DataAddressBACnet::SetObjectName(std::string const& name)
{
    m_ObjectRefType = ObjectRefName;
    m_ObjectNameOrType = name;
    m_ObjectInstanceNumber = NotGiven;
    m_PropertyName.clear();
    m_PropertyIdentifier = NotGiven;
    m_BitNumber = NotGiven;
}

int DataAddressBACnet::ParseBACnetPropertyRef(CTextInput& in)
{
    *this = DataAddressBACnet();
    COutputLogNull discard;
    ParseContextEx context(&in, &discard,
                           ParseContextEx::OptionSingleQuoteStrings | ParseContextEx::OptionExtendedIdentifiers);
    CParseToken token;

    // Remembers whether the object part was text or a number; together with the presence of ':'
    // this selects one of the four reference types below.
    bool objectIsText = true;
    int const objectType = context.GetNextTokenEx(token);
    // A quoted name without its closing quote fails this test and ends as ParseBadObject.
    if (objectType == ParseTokenSingleQuoteString && token.IsTerminated())
        ParseContextEx::SingleQuoteStringContentFromToken(token, m_ObjectNameOrType);
    else if (objectType == ParseTokenIdentifier)
        m_ObjectNameOrType = token.Text();
    else if (NumberToken(token, m_ObjectIdOrTypeId))
        objectIsText = false;
    else
        return ParseBadObject;

    if (context.GetNextTokenEx(token) == ':') {
        context.GetNextTokenEx(token);
        if (!NumberToken(token, m_ObjectInstanceNumber))
            return ParseBadInstance;
        m_ObjectRefType = objectIsText ? ObjectRefTypeName : ObjectRefTypeNumber;
        // Moves past the instance, so that after either branch the token is the one following the
        // object part.
        context.GetNextTokenEx(token);
    } else {
        m_ObjectRefType = objectIsText ? ObjectRefName : ObjectRefId;
    }

    // The object members are already filled here, so a caller can use an object given without a
    // property.
    if (token.Type() == ParseTokenEOF)
        return ParseNoProperty;
    if (token.Type() != '.')
        return ParseExpectedDot;
    int const propertyType = context.GetNextTokenEx(token);
    // A name and a number fill different members; the one not given keeps its cleared value, which
    // the printer relies on.
    if (propertyType == ParseTokenIdentifier)
        m_PropertyName = token.Text();
    else if (!NumberToken(token, m_PropertyIdentifier) || m_PropertyIdentifier == NotGiven)
        return ParseBadProperty;

    if (context.GetNextTokenEx(token) == '.') {
        context.GetNextTokenEx(token);
        if (!NumberToken(token, m_BitNumber) || m_BitNumber == NotGiven)
            return ParseBadBitNumber;
    }
    return ParseOk;
}

bool DataAddressBACnet::ParseAddress(CTextInput& in)
{
    return ParseBACnetPropertyRef(in) == ParseOk;
}

bool DataAddressBACnet::IsObjectNameOrTypeAnIdentifier() const
{
    TextInputZVString in(m_ObjectNameOrType, std::string());
    UnicodeCharacter c;
    if (!in.ReadCodePoint(c) || !c.IsLetter())
        return false;
    while (in.ReadCodePoint(c))
        if (!c.IsLetter() && !c.IsASCIIDigit() && !c.IsCodePoint('_'))
            return false;
    return true;
}

void DataAddressBACnet::PrintObjectNameOrType(CTextOutput& out) const
{
    if (IsObjectNameOrTypeAnIdentifier()) {
        out.WriteString(m_ObjectNameOrType);
        return;
    }
    // A quote inside the name is doubled, so O'Brien prints as 'O''Brien'.
    std::string quoted = "'";
    for (char c : m_ObjectNameOrType) {
        if (c == '\'')
            quoted += '\'';
        quoted += c;
    }
    quoted += '\'';
    out.WriteString(quoted);
}

void DataAddressBACnet::PrintAddressUsingDefaultPrecision(CTextOutput& out) const
{
    switch (m_ObjectRefType) {
    case ObjectRefName:
        PrintObjectNameOrType(out);
        break;
    case ObjectRefId:
        out.Print("%u", m_ObjectIdOrTypeId);
        break;
    case ObjectRefTypeName:
        PrintObjectNameOrType(out);
        out.Print(":%u", m_ObjectInstanceNumber);
        break;
    case ObjectRefTypeNumber:
        out.Print("%u:%u", m_ObjectIdOrTypeId, m_ObjectInstanceNumber);
        break;
    case ObjectRefNone:
        break;
    }
    // Without a property the bit number is not printed either, since it would read back as the
    // property.
    if (m_PropertyIdentifier == NotGiven && m_PropertyName.empty())
        return;
    if (m_PropertyIdentifier != NotGiven)
        out.Print(".%u", m_PropertyIdentifier);
    else
        out.Print(".%s", m_PropertyName.c_str());
    if (m_BitNumber != NotGiven)
        out.Print(".%u", m_BitNumber);
}
