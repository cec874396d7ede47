/*
 * Holds one BACnet application value of a type chosen at run time and converts it between tags,
 * logic values, the encoder and log text. m_Type tells which of the overlapping members is in use;
 * the three string types are heap objects this value owns, the others lie in place. The setters go
 * through ClearValue before they store anything, since storing first would overwrite a pointer
 * still to be deleted. Received data comes in by SetFromBACnetTag and leaves by GetVMValue, logic
 * data comes in by SetFromVMValue or SetFromVMValueAs and leaves by EncodeValue.
 */
#include "BACnetValue.h"

#include "BACnetBitString.h"
#include "BACnetCharacterString.h"
#include "BACnetEncoder.h"
#include "BACnetOctetString.h"
#include "BACnetTag.h"
#include "ElementaryType.h"
#include "IORxFrame.h"
#include "TextOutput.h"
#include "TextOutputString.h"
#include "Utf8String.h"
#include "Value.h"

#include <cfloat>
#include <cmath>

namespace {

// Indexed by the type number, which is also the application tag number, so the order must match
// the type constants from Null (0) to ObjectId (12).
char const* const kTypeNames[] = {
    "Null", "Boolean",      "Unsigned Integer", "Signed Integer", "Real", "Double", "Octet String",
    "Character String", "Bit String", "Enumerated", "Date", "Time", "ObjectId",
};

} // namespace

BACnetValue::BACnetValue() : m_Type(Null), m_Raw(0) {}

// Starting as Null gives CopyFrom a value that owns nothing, as it frees nothing itself.
BACnetValue::BACnetValue(BACnetValue const& other) : m_Type(Null), m_Raw(0) { CopyFrom(other); }

BACnetValue::BACnetValue(BACnetValue&& other) noexcept : m_Type(Null), m_Raw(0) { MoveFrom(other); }

BACnetValue& BACnetValue::operator=(BACnetValue const& other)
{
    if (this != &other) {
        // The copy is complete before the old content is released, so an exception while copying
        // leaves this value unchanged. MoveFrom then takes the copy's content, and the copy is
        // destroyed as Null.
        BACnetValue copy(other);
        ClearValue();
        MoveFrom(copy);
    }
    return *this;
}

BACnetValue& BACnetValue::operator=(BACnetValue&& other) noexcept
{
    if (this != &other) {
        ClearValue();
        MoveFrom(other);
    }
    return *this;
}

BACnetValue::~BACnetValue() { ClearValue(); }

// Makes a deep copy of the string types, so that two values never delete the same object. The
// target must own nothing on entry, because its old pointer would be lost.
void BACnetValue::CopyFrom(BACnetValue const& other)
{
    switch (other.m_Type) {
    case OctetString:
        m_pOctetString = new BACnetOctetString(*other.m_pOctetString);
        break;
    case CharacterString:
        m_pCharacterString = new BACnetCharacterString(*other.m_pCharacterString);
        break;
    case BitString:
        m_pBitString = new BACnetBitString(*other.m_pBitString);
        break;
    default:
        m_Raw = other.m_Raw;
        break;
    }
    // Set last, so a failed allocation cannot leave a string type without its object.
    m_Type = other.m_Type;
}

// Copying m_Raw carries over whichever member is in use, a pointer included. The target must be
// cleared beforehand, and the source becomes Null so that the object keeps a single owner.
void BACnetValue::MoveFrom(BACnetValue& other)
{
    m_Type = other.m_Type;
    m_Raw = other.m_Raw;
    other.m_Type = Null;
    other.m_Raw = 0;
}

void BACnetValue::ClearValue()
{
    switch (m_Type) {
    case OctetString:
        delete m_pOctetString;
        break;
    case CharacterString:
        delete m_pCharacterString;
        break;
    case BitString:
        delete m_pBitString;
        break;
    default:
        break;
    }
    // Back to Null, so a second call, or the destructor after it, deletes nothing twice.
    m_Type = Null;
    m_Raw = 0;
}

char const* BACnetValue::GetTypeName(int type)
{
    // Tag numbers from a frame can lie beyond the table, so the range is checked before indexing.
    if (type < 0 || type > ObjectId)
        return "** Unknown **";
    return kTypeNames[type];
}

void BACnetValue::SetBooleanValue(bool value)
{
    ClearValue();
    m_Type = Boolean;
    m_Boolean = value;
}

void BACnetValue::SetUnsignedIntegerValue(unsigned value)
{
    ClearValue();
    m_Type = UnsignedInteger;
    m_Unsigned = value;
}

void BACnetValue::SetSignedIntegerValue(int value)
{
    ClearValue();
    m_Type = SignedInteger;
    m_Signed = value;
}

void BACnetValue::SetRealValue(float value)
{
    ClearValue();
    m_Type = Real;
    m_Real = value;
}

void BACnetValue::SetDoubleValue(double value)
{
    ClearValue();
    m_Type = Double;
    m_Double = value;
}

void BACnetValue::SetCharacterStringValue(std::string const& text)
{
    // The new string is built before ClearValue: if that throws, the old value remains, and text
    // is no longer needed once the old content is gone.
    BACnetCharacterString* s = new BACnetCharacterString(text);
    ClearValue();
    m_Type = CharacterString;
    m_pCharacterString = s;
}

void BACnetValue::SetBitStringValue(BACnetBitString const& bits)
{
    // Copied first for the same reason, which also keeps the call valid when bits is the bit
    // string this value owns.
    BACnetBitString* b = new BACnetBitString(bits);
    ClearValue();
    m_Type = BitString;
    m_pBitString = b;
}

void BACnetValue::SetEnumeratedValue(unsigned value)
{
    ClearValue();
    m_Type = Enumerated;
    m_Unsigned = value;
}

void BACnetValue::SetObjectIdentifier(unsigned id)
{
    ClearValue();
    m_Type = ObjectId;
    m_Unsigned = id;
}

// Takes the tag number as the type without looking at the class bit, so the caller passes
// application tags only; FormatTag, for one, returns earlier for context tags. The value is
// cleared at the start, so it is Null after a false result or an exception.
bool BACnetValue::SetFromBACnetTag(BACnetTag const& tag, IORxFrame const& frame)
{
    ClearValue();
    int const type = static_cast<int>(tag.m_TagNumber);
    switch (type) {
    case Null:
        m_Type = Null;
        return true;
    case Boolean:
        // An application Boolean has its value in the tag octet's low three bits, so no content is
        // read.
        SetBooleanValue(tag.GetLengthValueType() != 0);
        return true;
    case UnsignedInteger:
        SetUnsignedIntegerValue(tag.GetUnsignedIntegerValue(frame));
        return true;
    case SignedInteger:
        SetSignedIntegerValue(tag.GetSignedIntegerValue(frame));
        return true;
    case Real:
        // GetRealValue reads a fixed 4 bytes, so any other length is refused here; Double does the
        // same with 8.
        if (tag.m_ContentLength != 4)
            return false;
        SetRealValue(tag.GetRealValue(frame));
        return true;
    case Double:
        if (tag.m_ContentLength != 8)
            return false;
        SetDoubleValue(tag.GetDoubleValue(frame));
        return true;
    case OctetString: {
        BACnetOctetString* s = new BACnetOctetString;
        // Until m_pOctetString takes the object nothing else owns it, so an exception from reading
        // the frame must delete it here. The two string cases below work the same way.
        try {
            s->SetFromBACnetTag(frame, tag);
        } catch (...) {
            delete s;
            throw;
        }
        m_Type = OctetString;
        m_pOctetString = s;
        return true;
    }
    case CharacterString: {
        BACnetCharacterString* s = new BACnetCharacterString;
        bool ok;
        try {
            ok = s->SetFromBACnetTag(frame, tag);
        } catch (...) {
            delete s;
            throw;
        }
        // A refused string was never stored in the value, so it is deleted here and the value
        // stays Null.
        if (!ok) {
            delete s;
            return false;
        }
        m_Type = CharacterString;
        m_pCharacterString = s;
        return true;
    }
    case BitString: {
        BACnetBitString* b = new BACnetBitString;
        bool ok;
        try {
            ok = b->SetFromBACnetTag(frame, tag);
        } catch (...) {
            delete b;
            throw;
        }
        if (!ok) {
            delete b;
            return false;
        }
        m_Type = BitString;
        m_pBitString = b;
        return true;
    }
    // Enumerated and ObjectId have the same big-endian content as an unsigned integer, so they
    // share its reader; just the stored type differs.
    case Enumerated:
        SetEnumeratedValue(tag.GetUnsignedIntegerValue(frame));
        return true;
    case Date: {
        // Decoded into a local first, so m_Type changes only when the content was accepted.
        BACnetDate date;
        if (!date.SetFromBACnetTag(frame, tag))
            return false;
        m_Type = Date;
        m_Date = date;
        return true;
    }
    case Time: {
        BACnetTime time;
        if (!time.SetFromBACnetTag(frame, tag))
            return false;
        m_Type = Time;
        m_Time = time;
        return true;
    }
    case ObjectId:
        SetObjectIdentifier(tag.GetUnsignedIntegerValue(frame));
        return true;
    default:
        return false;
    }
}

// Writes the value as one application-tagged item, choosing the encoder call by m_Type. A cleared
// value is sent as a BACnet Null, not left out.
void BACnetValue::EncodeValue(BACnetEncoder& encoder) const
{
    switch (m_Type) {
    case Null:
        encoder.PutApplicationNullValue();
        break;
    case Boolean:
        encoder.PutApplicationBooleanValue(m_Boolean);
        break;
    case UnsignedInteger:
        encoder.PutApplicationUnsignedInteger(m_Unsigned);
        break;
    case SignedInteger:
        encoder.PutApplicationSignedInteger(m_Signed);
        break;
    case Real:
        encoder.PutApplicationFloatValue(m_Real);
        break;
    case Double:
        encoder.PutApplicationDoubleValue(m_Double);
        break;
    case OctetString:
        encoder.PutApplicationOctetString(*m_pOctetString);
        break;
    case CharacterString:
        encoder.PutApplicationCharacterString(*m_pCharacterString);
        break;
    case BitString:
        encoder.PutApplicationBitString(*m_pBitString);
        break;
    case Enumerated:
        encoder.PutApplicationEnumeratedValue(m_Unsigned);
        break;
    case Date:
        encoder.PutApplicationDateValue(m_Date);
        break;
    case Time:
        encoder.PutApplicationTimeValue(m_Time);
        break;
    case ObjectId:
        encoder.PutApplicationObjectIdentifier(m_Unsigned);
        break;
    default:
        break;
    }
}

namespace {

// The number a logic value holds: BOOL as 0 or 1, integers exactly (as a
// double they are exact up to 2^53, beyond every 32-bit range), REAL and
// LREAL as they are. False for a value that is not a number.
bool GetNumber(CValue const& value, double& number)
{
    switch (value.GetType()) {
    case ET_BOOL:
        number = value.GetBool() ? 1.0 : 0.0;
        return true;
    case ET_SINT:
        number = value.GetSINT();
        return true;
    case ET_INT:
        number = value.GetINT();
        return true;
    case ET_DINT:
        number = value.GetDINT();
        return true;
    case ET_LINT:
        number = static_cast<double>(value.GetLINT());
        return true;
    // The bit-string types BYTE, WORD, DWORD and LWORD count as unsigned numbers of the same
    // width.
    case ET_USINT:
    case ET_BYTE:
        number = value.GetUSINT();
        return true;
    case ET_UINT:
    case ET_WORD:
        number = value.GetUINT();
        return true;
    case ET_UDINT:
    case ET_DWORD:
        number = value.GetUDINT();
        return true;
    case ET_ULINT:
    case ET_LWORD:
        number = static_cast<double>(value.GetULINT());
        return true;
    case ET_REAL:
        number = value.GetREAL();
        return true;
    case ET_LREAL:
        number = value.GetLREAL();
        return true;
    default:
        return false;
    }
}

} // namespace

// Converts to the BACnet type the caller asks for, where SetFromVMValue lets the logic type
// decide. Numbers pass through a double, so the range checks are the same for every source type.
// When the result is false the value is Null.
bool BACnetValue::SetFromVMValueAs(CValue const& value, int type)
{
    ClearValue();
    double number = 0;
    switch (type) {
    case Boolean:
        // NaN is neither true nor false and is refused. Any other number but 0 is true, 0.5
        // included.
        if (!GetNumber(value, number) || std::isnan(number))
            return false;
        SetBooleanValue(number != 0);
        return true;
    case UnsignedInteger:
    case Enumerated: {
        // A fraction has no whole-number form: refused like a number out of
        // range, never rounded.
        if (!GetNumber(value, number) || !std::isfinite(number) || number != std::trunc(number))
            return false;
        // Checked before the cast, because converting a double outside the target range is
        // undefined in C++. 4294967295 is accepted, 4294967296 and -1 are not.
        if (number < 0 || number > 4294967295.0)
            return false;
        if (type == Enumerated)
            SetEnumeratedValue(static_cast<unsigned>(number));
        else
            SetUnsignedIntegerValue(static_cast<unsigned>(number));
        return true;
    }
    case SignedInteger: {
        if (!GetNumber(value, number) || !std::isfinite(number) || number != std::trunc(number))
            return false;
        // Both limits are exact as doubles, so -2147483648 and 2147483647 themselves are accepted.
        if (number < -2147483648.0 || number > 2147483647.0)
            return false;
        SetSignedIntegerValue(static_cast<int>(number));
        return true;
    }
    case Real:
        // A finite number beyond the float range has no Real form.
        if (!GetNumber(value, number) || (std::isfinite(number) && std::fabs(number) > FLT_MAX))
            return false;
        // Infinities and NaN pass the check and stay what they are. Other numbers are rounded to
        // float precision, so an LREAL 0.1 becomes the nearest float, while 1E39 was refused
        // above.
        SetRealValue(static_cast<float>(number));
        return true;
    case Double:
        if (!GetNumber(value, number))
            return false;
        SetDoubleValue(number);
        return true;
    // For the remaining types no number is converted, and the result takes the type that fits the
    // logic value.
    default:
        return SetFromVMValue(value);
    }
}

// Picks the BACnet type from the logic type: signed integers, unsigned integers and bit types, and
// floating point each keep their kind. The 64-bit types LINT, ULINT and LWORD have no case and
// give false, although SetFromVMValueAs accepts them when the number fits.
bool BACnetValue::SetFromVMValue(CValue const& value)
{
    ClearValue();
    switch (value.GetType()) {
    // An undefined logic value is a valid Null, so this is a success with the value just cleared.
    case ET_UNDEFINED:
        return true;
    case ET_BOOL:
        SetBooleanValue(value.GetBool());
        return true;
    case ET_SINT:
        SetSignedIntegerValue(value.GetSINT());
        return true;
    case ET_INT:
        SetSignedIntegerValue(value.GetINT());
        return true;
    case ET_DINT:
        SetSignedIntegerValue(value.GetDINT());
        return true;
    case ET_USINT:
    case ET_BYTE:
        SetUnsignedIntegerValue(value.GetUSINT());
        return true;
    case ET_UINT:
    case ET_WORD:
        SetUnsignedIntegerValue(value.GetUINT());
        return true;
    case ET_UDINT:
    case ET_DWORD:
        SetUnsignedIntegerValue(value.GetUDINT());
        return true;
    case ET_REAL:
        SetRealValue(value.GetREAL());
        return true;
    case ET_LREAL:
        SetDoubleValue(value.GetLREAL());
        return true;
    case ET_TIME_OF_DAY:
        m_Type = Time;
        // Puts a fresh object in the shared storage before its fields are set from the
        // milliseconds.
        m_Time = BACnetTime();
        m_Time.SetFromVMTimeOfDay(value.GetUDINT());
        return true;
    case ET_DATE:
        m_Type = Date;
        m_Date = BACnetDate();
        m_Date.SetFromVMDate(value.GetUDINT());
        return true;
    case ET_STRING: {
        Utf8String const* s = value.GetUtf8String();
        // Created before m_Type changes, so the value is still Null if the constructor throws.
        BACnetCharacterString* text = new BACnetCharacterString(s);
        m_Type = CharacterString;
        m_pCharacterString = text;
        return true;
    }
    case ET_WSTRING: {
        Utf16String const* s = value.GetUtf16String();
        BACnetCharacterString* text = new BACnetCharacterString(s);
        m_Type = CharacterString;
        m_pCharacterString = text;
        return true;
    }
    default:
        return false;
    }
}

// Gives the logic the nearest type it has, so not every type survives a round trip: Enumerated and
// ObjectId both arrive as UDINT and would go back as Unsigned Integer.
void BACnetValue::GetVMValue(CValue& value) const
{
    switch (m_Type) {
    case Boolean:
        value.SetBool(m_Boolean);
        break;
    case UnsignedInteger:
    case Enumerated:
    case ObjectId:
        value = CValue(m_Unsigned, ET_UDINT);
        break;
    case SignedInteger:
        value = CValue(static_cast<int>(m_Signed));
        break;
    case Real:
        value.SetFloat(m_Real);
        break;
    case Double:
        value.SetDouble(m_Double);
        break;
    case CharacterString:
        // The length is passed along with the text, and the result is a WSTRING even if the value
        // was set from a STRING.
        value.SetString(m_pCharacterString->GetText(), m_pCharacterString->GetTextLength(), ET_WSTRING);
        break;
    // Bits travel as one LWORD, so the logic receives 64 bits at most.
    case BitString:
        value = CValue(static_cast<unsigned long long>(m_pBitString->GetAsLWORD()), ET_LWORD);
        break;
    case Date:
        value = CValue(m_Date.GetAsVMDate(), ET_DATE);
        break;
    case Time:
        value = CValue(m_Time.GetAsVMTimeOfDay(), ET_TIME_OF_DAY);
        break;
    // The logic gets the printed form, not the bytes: 01 AB becomes the text X'01AB'. A string
    // over 16 bytes is cut there and ends in "...".
    case OctetString: {
        CTextOutputString printed;
        m_pOctetString->PrintOctetString(printed);
        value.SetString(printed.GetString(), ET_WSTRING);
        break;
    }
    // Null comes here and makes the logic value undefined, the reverse of SetFromVMValue.
    default:
        value.SetUndefined();
        break;
    }
}

void BACnetValue::GetStringValue(std::string& text) const
{
    // For any other type text keeps its old content, so the caller should clear it or check the
    // type beforehand.
    if (m_Type == CharacterString)
        text.assign(m_pCharacterString->GetText(), m_pCharacterString->GetTextLength());
}

void BACnetValue::PrintTypeAndValue(CTextOutput& text) const
{
    // Handled apart because PrintValue prints "Null" as well, and the word would appear twice.
    if (m_Type == Null) {
        text.Print("Null");
        return;
    }
    text.Print("%s ", GetTypeName());
    PrintValue(text);
}

// Prints the value without its type name. Enumerated values appear as plain numbers, since the
// value does not know which enumeration it belongs to.
void BACnetValue::PrintValue(CTextOutput& text) const
{
    switch (m_Type) {
    case Null:
        text.Print("Null");
        break;
    case Boolean:
        text.Print("%s", m_Boolean ? "True" : "False");
        break;
    case UnsignedInteger:
    case Enumerated:
        text.Print("%u", m_Unsigned);
        break;
    case SignedInteger:
        text.Print("%d", m_Signed);
        break;
    case Real:
        text.PrintFloat(m_Real);
        break;
    case Double:
        text.PrintDouble(m_Double);
        break;
    case OctetString:
        m_pOctetString->PrintOctetString(text);
        break;
    case CharacterString:
        m_pCharacterString->PrintString(text);
        break;
    case BitString:
        m_pBitString->PrintBitString(text);
        break;
    case Date:
        m_Date.PrintDate(text);
        break;
    case Time:
        m_Time.PrintTime(text);
        break;
    case ObjectId:
        // The whole identifier in decimal and hex, not split into type and instance: type 8,
        // instance 5 is 8 * 4194304 + 5 and prints as 33554437/2000005h.
        text.Print("%u/%Xh", m_Unsigned, m_Unsigned);
        break;
    default:
        break;
    }
}
