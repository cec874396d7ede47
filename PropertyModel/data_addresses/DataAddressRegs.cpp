/*
 * Parses, prints, compares and moves register addresses by following the table entry that
 * m_pMetadata points to. ParseAddress settles the address type first, which picks the entry, then
 * resets the fields and fills them in table order; a character that ends a field is put back so
 * that the next step sees it. The offset methods turn the offset fields into one count of bits and
 * spread it over the fields again. The entry has to follow every change of scheme or type, so both
 * setters look it up anew, and field defaults are taken from it only afterwards.
 */
#include "DataAddressRegs.h"

#include "DataAddressRegsSchemes.h"
#include "TextInput.h"
#include "TextOutput.h"
#include "TextOutputOnCharArray.h"
#include "UnicodeCharacter.h"
#include "ZVTextLocation.h"

#include <cstdint>
#include <string>

namespace {

// The digits of value in radix (upper-case hexadecimal), zero-padded on the
// left to width: the text printf's "%0*u", "%0*o" and "%0*X" give, without
// going through a formatted print (addresses are printed on hot paths).
void PrintUnsigned(CTextOutput& out, unsigned int value, unsigned int radix, int width)
{
    // The longest text is a 32-bit value in octal, 11 digits. The loop body runs before the test,
    // so 0 still gives one digit.
    char digits[32];
    unsigned int count = 0;
    do {
        digits[count++] = "0123456789ABCDEF"[value % radix];
        value /= radix;
    } while (value != 0);
    // Compared as signed numbers, so a width of 0 adds nothing. Value 23 with width 4 gets two
    // zeros first.
    if (width > static_cast<int>(count))
        out.WriteCodePoints(static_cast<unsigned>(width) - count, '0');
    // The digits were collected from the last to the first and are turned round here.
    char text[32];
    for (unsigned int i = 0; i < count; ++i)
        text[i] = digits[count - 1 - i];
    out.WriteString(text, count);
}

// How many digits a field of a radix reads at most, and the weight of each
// digit position counted from the last digit.
struct NumberDefinition {
    // A digit beyond this count stays in the input for whatever is read next.
    unsigned int m_MaxDigits;
    uint32_t m_Weights[10];
};

constexpr NumberDefinition g_OctalNumber = {
    10, {1, 8, 64, 512, 4096, 32768, 262144, 2097152, 16777216, 134217728}};
constexpr NumberDefinition g_DecimalNumber = {
    10, {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000}};
constexpr NumberDefinition g_HexadecimalNumber = {8, {1, 16, 256, 4096, 65536, 1048576, 16777216, 268435456}};
// The last digit counts single bits and the one before it counts groups of eight, hence 8, 80 and
// 800 instead of powers of one radix.
constexpr NumberDefinition g_DecimalOctalBitNumber = {4, {1, 8, 80, 800}};

NumberDefinition const& NumberDefinitionOf(uint8_t radix)
{
    switch (radix) {
    case DataAddressField::RadixOctal:
        return g_OctalNumber;
    case DataAddressField::RadixHexadecimal:
        return g_HexadecimalNumber;
    case DataAddressField::RadixDecimalOctalBit:
        return g_DecimalOctalBitNumber;
    // RadixMelsecBit has no definition of its own; ParseAddressFieldValue sends such fields to
    // ParseMelsecBit before this is asked.
    default:
        return g_DecimalNumber;
    }
}

// The longest name a field lists; a longer word is refused as soon as its
// next letter is seen.
constexpr unsigned int MaxNamedValueLength = 3;

bool IsHexDigit(UnicodeCharacter const& c)
{
    int const cp = c.GetCodePoint();
    return c.IsDigit() || (cp >= 'A' && cp <= 'F') || (cp >= 'a' && cp <= 'f');
}

// Whether c may be a digit of a field of the radix. Octal fields take only
// 0-7; the octal bit digit of a radix-3 field is checked once the number has
// ended and its last digit is known.
bool IsDigitOfRadix(UnicodeCharacter const& c, uint8_t radix)
{
    switch (radix) {
    case DataAddressField::RadixOctal:
        return c.IsDigit() && c.GetNumericValue() < 8;
    case DataAddressField::RadixHexadecimal:
    case DataAddressField::RadixMelsecBit:
        return IsHexDigit(c);
    default:
        return c.IsDigit();
    }
}

// The list ends at its null character, so an empty list matches nothing. It must not be null
// itself.
bool IsSeparator(wchar_t const* separators, int cp)
{
    for (wchar_t const* s = separators; *s != 0; ++s)
        if (static_cast<int>(*s) == cp)
            return true;
    return false;
}

char ToUpperAscii(int cp)
{
    return static_cast<char>(cp >= 'a' && cp <= 'z' ? cp - 'a' + 'A' : cp);
}

// Both texts must end together: "AC" does not match "ACC". The test for the end of name comes
// first, so nothing is read past it.
bool EqualIgnoringAsciiCase(std::string const& word, char const* name)
{
    std::size_t i = 0;
    for (; i < word.size(); ++i)
        if (name[i] == 0 || ToUpperAscii(static_cast<unsigned char>(word[i])) != ToUpperAscii(name[i]))
            return false;
    return name[i] == 0;
}

// Reads the next character into c when accept takes it; any other character
// is put back. False at the end of the input or when accept refuses.
template <typename Accept>
bool ReadIf(CTextInput& in, UnicodeCharacter& c, Accept accept)
{
    // The location is kept so that a refused character goes back to the place it came from. After
    // a refusal c still holds that character.
    CZVTextLocation where;
    if (!in.ReadCodePointWithLocation(c, where))
        return false;
    if (accept(c))
        return true;
    in.ReplaceCodePoint(c, where);
    return false;
}

void SkipWhiteSpace(CTextInput& in)
{
    UnicodeCharacter c;
    while (ReadIf(in, c, [](UnicodeCharacter const& next) { return next.IsWhitespace(); })) {
    }
}

// Appends ASCII letters, upper-cased, until four characters are held. The
// character that ends the reading is put back; false when the input ends
// right after the letters.
bool ReadTypeLetters(CTextInput& in, std::string& text)
{
    UnicodeCharacter c;
    CZVTextLocation where;
    while (true) {
        if (!in.ReadCodePointWithLocation(c, where))
            return false;
        // The limit counts what the caller has already stored, including a leading '%'. A fifth
        // character is put back and still gives true; the table lookup then decides.
        if (text.size() >= 4 || !c.IsASCIILetter()) {
            in.ReplaceCodePoint(c, where);
            return true;
        }
        text += ToUpperAscii(c.GetCodePoint());
    }
}

} // namespace

unsigned int DataAddressMetadata::GetRegisterSizeInBits() const
{
    // The last field is read below, so a type without fields has to leave first. A lone optional
    // field has none before it and gives its own size.
    if (m_FieldCount == 0)
        return 0;
    DataAddressField const& last = m_Fields[m_FieldCount - 1];
    if (last.IsOptional() && m_FieldCount > 1)
        return m_Fields[m_FieldCount - 2].m_UnitSizeInBits;
    return last.m_UnitSizeInBits;
}

void DataAddressField::PrintValue(unsigned int value, CTextOutput& out) const
{
    // Names win over digits however the value was set: a field typed as a number prints as a name
    // when the table lists one for that value.
    if (m_NamedValues != nullptr) {
        for (DataAddressNamedValue const* named = m_NamedValues; named->m_Text != nullptr; ++named) {
            if (named->m_Value == value) {
                out.WriteString(named->m_Text);
                return;
            }
        }
    }
    int const width = m_PrintWidth;
    switch (m_Radix) {
    case RadixOctal:
        PrintUnsigned(out, value, 8, width);
        break;
    case RadixHexadecimal:
        PrintUnsigned(out, value, 16, width);
        break;
    case RadixDecimalOctalBit:
        // The octal bit digit takes one place of the width. For 87 and width 4, 87 / 8 = 10 is
        // padded to "010" and 87 % 8 = 7 follows, giving "0107".
        PrintUnsigned(out, value / 8, 10, width > 1 ? width - 1 : 0);
        PrintUnsigned(out, value % 8, 10, 0);
        break;
    case RadixMelsecBit:
        // Values 0 to 15 give a single hexadecimal digit, which ParseMelsecBit reads back to the
        // same value.
        PrintUnsigned(out, value, 16, 0);
        break;
    default:
        PrintUnsigned(out, value, 10, width);
        break;
    }
}

// The scheme has to be initialized before the metadata, because the lookup reads it; the members
// are declared in that order. The scheme must not be null.
DataAddressRegs::DataAddressRegs(AddressScheme const* scheme)
    : m_pAddressScheme(scheme), m_AddressType(0), m_pMetadata(FindAddressTypeMetadata(0)), m_Fields{}
{
    SetDefaultFieldValues();
}

DataAddressRegs::DataAddressRegs(AddressScheme const* scheme, unsigned char type, unsigned int firstValue)
    : m_pAddressScheme(scheme), m_AddressType(type), m_pMetadata(FindAddressTypeMetadata(type)), m_Fields{}
{
    // Fields without a value given here need their minimum, so the defaults go in before field 0
    // is set.
    SetDefaultFieldValues();
    SetFieldValue(0, firstValue);
}

DataAddressRegs::DataAddressRegs(AddressScheme const* scheme, unsigned char type, unsigned int firstValue,
                                 unsigned int secondValue)
    : DataAddressRegs(scheme, type, firstValue)
{
    SetFieldValue(1, secondValue);
}

DataAddressRegs::~DataAddressRegs() = default;

DataAddressRegs* DataAddressRegs::CreateDataAddressFromAddressSchemeType(AddressSchemeType type)
{
    if (type >= AddressSchemeCount)
        return nullptr;
    // The scheme type is itself the index into the table, so the check above has to come first.
    return g_AddressSchemes[type]->m_Factory();
}

DataAddressRegs* DataAddressRegs::CloneDataAddressRegs() const
{
    // The factory supplies an object of the right derived class. The assignment then copies the
    // members of this class and its base only, not state a derived class adds.
    DataAddressRegs* clone = m_pAddressScheme->m_Factory();
    *clone = *this;
    return clone;
}

void DataAddressRegs::SetAddressSchemeType(AddressSchemeType type)
{
    if (type >= AddressSchemeCount)
        return;
    m_pAddressScheme = g_AddressSchemes[type];
    // The type code and the field values stay as they were; they are not fitted to the ranges of
    // the new scheme.
    m_pMetadata = FindAddressTypeMetadata(m_AddressType);
}

void DataAddressRegs::SetAddressType(unsigned char type)
{
    // The code is kept even when the scheme does not list it, while the metadata then falls back
    // to the first entry. Field values are left alone.
    m_AddressType = type;
    m_pMetadata = FindAddressTypeMetadata(type);
}

DataAddressMetadata const* DataAddressRegs::FindAddressTypeMetadata(unsigned char type) const
{
    DataAddressMetadata const* table = m_pAddressScheme->m_Metadata;
    uint32_t const count = m_pAddressScheme->m_MetadataCount;
    if (m_pAddressScheme->m_Sorted != 0) {
        uint32_t low = 0;
        uint32_t high = count;
        // Entries before low have smaller codes, and entries from high on have codes equal or
        // greater. The loop ends at the first entry not below type, which still has to be
        // compared.
        while (low < high) {
            uint32_t const middle = low + (high - low) / 2;
            if (table[middle].m_AddressType < type)
                low = middle + 1;
            else
                high = middle;
        }
        if (low < count && table[low].m_AddressType == type)
            return &table[low];
    } else {
        for (uint32_t i = 0; i < count; ++i)
            if (table[i].m_AddressType == type)
                return &table[i];
    }
    // The fallback gives callers an entry to work with even for an unknown code, so each scheme
    // needs at least one entry.
    return &table[0];
}

void DataAddressRegs::SetFieldValue(int index, unsigned int value)
{
    if (index >= 0 && index < MaxFields)
        m_Fields[index] = {FieldSetByNumber, value};
}

void DataAddressRegs::SetFieldNotSet(int index)
{
    if (index < 0 || index >= MaxFields)
        return;
    // The entry lists only m_FieldCount fields, so the slots after them take 0 instead of reading
    // past its array.
    uint32_t const minimum = index < m_pMetadata->m_FieldCount ? m_pMetadata->m_Fields[index].m_Minimum : 0;
    m_Fields[index] = {FieldNotSet, minimum};
}

void DataAddressRegs::SetDefaultFieldValues()
{
    for (int i = 0; i < MaxFields; ++i)
        SetFieldNotSet(i);
}

unsigned int DataAddressRegs::GetFieldValue(int index) const
{
    return index >= 0 && index < MaxFields ? m_Fields[index].m_Value : 0;
}

unsigned int DataAddressRegs::GetZeroBasedOffset(int index) const
{
    unsigned int const value = GetFieldValue(index);
    // An index without a field in the table has no minimum to subtract, so its stored value is
    // returned as it is.
    if (index >= 0 && index < m_pMetadata->m_FieldCount)
        return value - m_pMetadata->m_Fields[index].m_Minimum;
    return value;
}

// A false result does not bring back the earlier address: the type and the fields read up to the
// failure stay in the object.
bool DataAddressRegs::ParseAddress(CTextInput& in)
{
    SkipWhiteSpace(in);
    if (!ParseAddressType(in))
        return false;
    SetAddressType(m_AddressType);
    // This has to follow the type, whose entry holds the minimums. It also clears values left from
    // an earlier address.
    SetDefaultFieldValues();
    for (int i = 0; i < m_pMetadata->m_FieldCount; ++i) {
        SkipWhiteSpace(in);
        switch (m_pMetadata->m_Fields[i].m_Presence) {
        case DataAddressField::PresenceRequired:
            if (!ParseRequiredAddressField(in, i))
                return false;
            break;
        case DataAddressField::PresenceOptional:
            if (!ParseOptionalAddressField(in, i))
                return false;
            break;
        // The text must still be a valid value, or the whole address is refused; only then is the
        // value dropped.
        case DataAddressField::PresenceOptionalIgnored:
            if (!ParseOptionalAddressField(in, i))
                return false;
            SetFieldNotSet(i);
            break;
        default:
            SetFieldNotSet(i);
            break;
        }
    }
    UnicodeCharacter c;
    // Anything left refuses the address. A trailing blank passes only where a field that is not in
    // the text follows in the table, since white space was skipped ahead of it.
    return !in.ReadCodePoint(c);
}

bool DataAddressRegs::ParseAddressType(CTextInput& in)
{
    UnicodeCharacter c;
    CZVTextLocation where;
    std::string text;
    switch (m_pAddressScheme->m_PrefixKind) {
    case PrefixDigit:
        if (!in.ReadCodePoint(c) || !c.IsDigit())
            return false;
        // The digit is stored as an ASCII character because the table texts are compared as plain
        // characters.
        text += static_cast<char>('0' + c.GetNumericValue());
        break;
    case PrefixLetter:
        if (!in.ReadCodePoint(c) || !c.IsASCIILetter())
            return false;
        text += ToUpperAscii(c.GetCodePoint());
        break;
    case PrefixLetters:
        // The first character is taken whatever it is; only ASCII can match.
        if (!in.ReadCodePoint(c) || c.GetCodePoint() > 0x7F)
            return false;
        text += ToUpperAscii(c.GetCodePoint());
        if (!ReadTypeLetters(in, text))
            return false;
        break;
    case PrefixOptionalLetters:
        // With no letter, or at the end of the input, the text stays empty and is looked up like
        // that. A character that is no letter is put back as the start of the first field.
        if (in.ReadCodePointWithLocation(c, where)) {
            if (c.IsASCIILetter()) {
                text += ToUpperAscii(c.GetCodePoint());
                if (!ReadTypeLetters(in, text))
                    return false;
            } else {
                in.ReplaceCodePoint(c, where);
            }
        }
        break;
    case PrefixPercentLetters:
        if (!in.ReadCodePoint(c) || !c.IsCodePoint('%'))
            return false;
        // The '%' is part of the text that is matched and uses one of the four places, which
        // leaves three for letters.
        text += '%';
        if (!ReadTypeLetters(in, text))
            return false;
        break;
    // PrefixMelsec ends here too: a class with that kind needs its own ParseAddressType.
    default:
        return false;
    }
    for (uint32_t i = 0; i < m_pAddressScheme->m_MetadataCount; ++i) {
        DataAddressMetadata const& entry = m_pAddressScheme->m_Metadata[i];
        // The first match in table order wins, so the order matters where two entries share a
        // text. Neither text may be null.
        if (text == entry.m_TypeText || text == entry.m_AlternativeTypeText) {
            SetAddressType(entry.m_AddressType);
            return true;
        }
    }
    return false;
}

bool DataAddressRegs::ParseRequiredAddressField(CTextInput& in, int index)
{
    DataAddressField const& field = m_pMetadata->m_Fields[index];
    UnicodeCharacter c;
    CZVTextLocation where;
    if (!in.ReadCodePointWithLocation(c, where))
        return false;
    // A separator is used up here, and a wrong one refuses the address. Without a separator list
    // the character already belongs to the value and goes back.
    if (field.m_Separators != nullptr) {
        if (!IsSeparator(field.m_Separators, c.GetCodePoint()))
            return false;
    } else {
        in.ReplaceCodePoint(c, where);
    }
    return ParseAddressFieldValue(in, index);
}

bool DataAddressRegs::ParseOptionalAddressField(CTextInput& in, int index)
{
    DataAddressField const& field = m_pMetadata->m_Fields[index];
    UnicodeCharacter c;
    CZVTextLocation where;
    // The end of the input means the field was left out, which is no error.
    if (!in.ReadCodePointWithLocation(c, where)) {
        SetFieldNotSet(index);
        return true;
    }
    // Without separators only a digit can start the field, so a listed name is not recognized
    // there.
    bool const present = field.m_Separators != nullptr ? IsSeparator(field.m_Separators, c.GetCodePoint())
                                                       : IsDigitOfRadix(c, field.m_Radix);
    // Only a separator that was found stays consumed. A digit goes back to be read as part of the
    // value, and a foreign character goes back for the next field or the final check.
    if (!present || field.m_Separators == nullptr)
        in.ReplaceCodePoint(c, where);
    if (!present) {
        SetFieldNotSet(index);
        return true;
    }
    // Once a separator has been read a value must follow, so an address that ends in the separator
    // is refused.
    return ParseAddressFieldValue(in, index);
}

bool DataAddressRegs::ParseAddressFieldValue(CTextInput& in, int index)
{
    if (m_pMetadata->m_Fields[index].m_Radix == DataAddressField::RadixMelsecBit)
        return ParseMelsecBit(in, index);
    return ParseUnsignedInt(in, index);
}

bool DataAddressRegs::ParseUnsignedInt(CTextInput& in, int index)
{
    DataAddressField const& field = m_pMetadata->m_Fields[index];
    NumberDefinition const& number = NumberDefinitionOf(field.m_Radix);
    UnicodeCharacter c;
    CZVTextLocation where;
    if (!in.ReadCodePointWithLocation(c, where))
        return false;
    // Digits are tested before names. In a hexadecimal field a word that starts with A to F is
    // therefore read as a number.
    if (!IsDigitOfRadix(c, field.m_Radix)) {
        if (!c.IsASCIILetter())
            return false;
        // The letter goes back so that ParseFieldName sees the whole word.
        in.ReplaceCodePoint(c, where);
        return ParseFieldName(in, index);
    }
    // The size matches the largest m_MaxDigits in the number definitions and has to grow with it.
    uint8_t digits[10];
    unsigned int count = 0;
    digits[count++] = static_cast<uint8_t>(c.GetHexDigitValue());
    auto const isDigit = [&field](UnicodeCharacter const& next) { return IsDigitOfRadix(next, field.m_Radix); };
    // The count is tested first, so once the limit is reached no further character is taken from
    // the input.
    while (count < number.m_MaxDigits && ReadIf(in, c, isDigit))
        digits[count++] = static_cast<uint8_t>(c.GetHexDigitValue());
    // Only the last digit is an octal bit digit: "17" is 1 * 8 + 7 = 15, while "18" is refused.
    if (field.m_Radix == DataAddressField::RadixDecimalOctalBit && digits[count - 1] > 7)
        return false;
    // 64 bits: ten decimal digits do not wrap before the range check.
    uint64_t value = 0;
    // The first digit gets the highest weight in use. With the decimal octal bit weights, "107"
    // gives 1 * 80 + 0 * 8 + 7 * 1 = 87.
    for (unsigned int i = 0; i < count; ++i)
        value += static_cast<uint64_t>(digits[i]) * number.m_Weights[count - 1 - i];
    if (value < field.m_Minimum || value > field.m_Maximum)
        return false;
    m_Fields[index] = {FieldSetByNumber, static_cast<uint32_t>(value)};
    return true;
}

bool DataAddressRegs::ParseFieldName(CTextInput& in, int index)
{
    DataAddressField const& field = m_pMetadata->m_Fields[index];
    std::string word;
    UnicodeCharacter c;
    // A character that is neither letter nor digit ends the word and is put back, so a separator
    // can follow a name.
    while (ReadIf(in, c, [](UnicodeCharacter const& next) { return next.IsASCIILetterOrDigit(); })) {
        if (word.size() == MaxNamedValueLength)
            return false;
        word += static_cast<char>(c.GetCodePoint());
    }
    if (field.m_NamedValues == nullptr)
        return false;
    for (DataAddressNamedValue const* named = field.m_NamedValues; named->m_Text != nullptr; ++named) {
        if (EqualIgnoringAsciiCase(word, named->m_Text)) {
            // The value is the same as if its number had been typed; only the state differs, and
            // GetOffsetDiagnostic shows it.
            m_Fields[index] = {FieldSetByName, named->m_Value};
            return true;
        }
    }
    return false;
}

// Takes one or two characters and does not consult the field's minimum and maximum; the limit of
// 15 is built in.
bool DataAddressRegs::ParseMelsecBit(CTextInput& in, int index)
{
    UnicodeCharacter first;
    UnicodeCharacter second;
    CZVTextLocation where;
    if (!in.ReadCodePoint(first) || !IsHexDigit(first))
        return false;
    unsigned int value = static_cast<unsigned int>(first.GetHexDigitValue());
    if (in.ReadCodePointWithLocation(second, where)) {
        // Two characters form one number only if both are decimal: "12" is 12. In "1F" the F goes
        // back and the value is 1.
        if (first.IsDigit() && second.IsDigit()) {
            value = value * 10 + static_cast<unsigned int>(second.GetNumericValue());
            // Two digits above 15 are lowered, not refused: "19" gives 15.
            if (value > 15)
                value = 15;
        } else {
            in.ReplaceCodePoint(second, where);
        }
    }
    m_Fields[index] = {FieldSetByNumber, value};
    return true;
}

void DataAddressRegs::PrintAddress(CTextOutput& out, int /*precision*/) const
{
    if ((m_pMetadata->m_Flags & DataAddressMetadata::FlagNoTypeTextPrinted) == 0)
        out.WriteString(m_pMetadata->m_TypeText);
    for (int i = 0; i < m_pMetadata->m_FieldCount; ++i) {
        DataAddressField const& field = m_pMetadata->m_Fields[i];
        // A required field is printed even when it was not set, and then shows its stored value.
        // Other fields appear only once set.
        if (!field.IsRequired() && m_Fields[i].m_State == FieldNotSet)
            continue;
        // The list may be empty as well as null, and then no separator is written.
        if (field.m_Separators != nullptr && field.m_Separators[0] != 0)
            out.WriteCodePoint(static_cast<int>(field.m_Separators[0]));
        field.PrintValue(m_Fields[i].m_Value, out);
    }
}

char* DataAddressRegs::GetAddress(char* buffer) const
{
    // The buffer must have room for the 32 characters that the output is told of below.
    buffer[0] = 0;
    CTextOutputOnCharArray out(buffer, 32);
    PrintAddress(out, 0);
    return buffer;
}

char* DataAddressRegs::GetDescription(char* buffer) const
{
    buffer[0] = 0;
    CTextOutputOnCharArray out(buffer, 64);
    out.WriteString(m_pMetadata->m_Description);
    out.WriteCodePoint(' ');
    PrintAddress(out, 0);
    return buffer;
}

char* DataAddressRegs::GetOffsetDiagnostic(char* buffer, unsigned int size) const
{
    if (size == 0)
        return buffer;
    // A type without fields writes nothing, and this leaves an empty string in that case.
    buffer[0] = 0;
    CTextOutputOnCharArray out(buffer, size);
    for (int i = 0; i < m_pMetadata->m_FieldCount && i < MaxFields; ++i) {
        if (i > 0)
            out.WriteCodePoint(' ');
        // A register set to 100 with its bit position left out gives "N100 D"; with bit 5 typed as
        // a number it gives "N100 N5".
        switch (m_Fields[i].m_State) {
        case FieldSetByNumber:
            out.Print("N%u", m_Fields[i].m_Value);
            break;
        case FieldSetByName:
            out.Print("A%u", m_Fields[i].m_Value);
            break;
        default:
            out.WriteCodePoint('D');
            break;
        }
    }
    return buffer;
}

bool DataAddressRegs::IsSameAddressTypeAndMemoryBlock(DataAddressRegs const* other) const
{
    // Entries are compared by pointer, which covers scheme and type at once because each scheme
    // points to its own constant table.
    if (other == nullptr || other->m_pMetadata != m_pMetadata)
        return false;
    // Offset fields are passed over, so two registers of one block count as the same block even
    // when their numbers differ.
    for (int i = 0; i < m_pMetadata->m_FieldCount; ++i)
        if (m_pMetadata->m_Fields[i].FieldDefinesType() && m_Fields[i].m_Value != other->m_Fields[i].m_Value)
            return false;
    return true;
}

long long DataAddressRegs::GetBitOffset() const
{
    long long offset = 0;
    for (int i = 0; i < m_pMetadata->m_FieldCount; ++i) {
        DataAddressField const& field = m_pMetadata->m_Fields[i];
        if (!field.FieldDefinesType())
            offset += static_cast<long long>(field.m_UnitSizeInBits)
                * (static_cast<long long>(m_Fields[i].m_Value) - static_cast<long long>(field.m_Minimum));
    }
    return offset;
}

void DataAddressRegs::AddOffset(OffsetType type, int n)
{
    long long const unit = type == OffsetWords ? 16 : type == OffsetBytes ? 8 : 1;
    // The move is made on the total count of bits, so a carry from bit to register needs no code
    // of its own: 1605 plus 12 bits is 1617.
    long long remaining = GetBitOffset() + unit * n;
    for (int i = 0; i < m_pMetadata->m_FieldCount; ++i) {
        DataAddressField const& field = m_pMetadata->m_Fields[i];
        // Fields that select the block are not part of the total, and a unit of 0 bits would
        // divide by zero below.
        if (field.FieldDefinesType() || field.m_UnitSizeInBits == 0)
            continue;
        // Each field takes as many whole units as fit and leaves the rest to later fields, so
        // larger units have to come first in the table. From 1617 the register takes 101 and the
        // bit gets 1. A rest smaller than the last unit is dropped.
        long long const steps = remaining / field.m_UnitSizeInBits;
        uint32_t const value = static_cast<uint32_t>(steps + field.m_Minimum);
        // An unchanged field keeps its state, so moving a register by whole words does not make an
        // unset bit position appear in the printed address.
        if (value != m_Fields[i].m_Value)
            m_Fields[i] = {FieldSetByNumber, value};
        remaining -= steps * field.m_UnitSizeInBits;
    }
}

void DataAddressRegs::AddBits(int n)
{
    AddOffset(OffsetBits, n);
}

void DataAddressRegs::EnableBitOffset()
{
    int const last = m_pMetadata->m_FieldCount - 1;
    // The test for last > 0 keeps an only field from being taken for a bit position. Once marked
    // set, the bit is printed even when it is 0.
    if (!IsBitAddress() && last > 0 && m_pMetadata->m_Fields[last].IsOptional())
        m_Fields[last].m_State = FieldSetByNumber;
}

void DataAddressRegs::DisableBitOffset()
{
    int const last = m_pMetadata->m_FieldCount - 1;
    // Clearing the state makes PrintAddress leave the bit position out again.
    if (!IsBitAddress() && last > 0 && m_pMetadata->m_Fields[last].IsOptional())
        m_Fields[last] = {FieldNotSet, 0};
}
