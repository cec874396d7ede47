/*
 * Turns MELSEC device addresses into their 1C, 1E and 3C/3E frame forms and parses the 1E and
 * 3C/3E forms back. The constructor picks one of three scheme tables, which then decides the types
 * that exist, their radix and their register range. Each byte parser first sets the type through
 * SetListedAddressType and then the register through SetRegister, in that order because the range
 * belongs to the type. The generators read the current type and field 0 and leave the address
 * unchanged.
 */
#include "DataAddressRegsMelsec.h"

#include "DataAddressRegsSchemes.h"
#include "TextInput.h"
#include "UnicodeCharacter.h"
#include "ZVTextLocation.h"

#include <cstdio>
#include <cstring>

namespace {

// The values are the address types of the MELSEC tables and also the positions in g_DeviceCodes,
// so neither may be reordered alone. TypeUnknown is 18, one past the last device code, and has no
// table row.
enum MelsecType : unsigned char {
    TypeX = 0,
    TypeY = 1,
    TypeM = 2,
    TypeL = 3,
    TypeS = 4,
    TypeB = 5,
    TypeF = 6,
    TypeTS = 7,
    TypeTC = 8,
    TypeTN = 9,
    TypeCS = 10,
    TypeCC = 11,
    TypeCN = 12,
    TypeD = 13,
    TypeW = 14,
    TypeR = 15,
    TypeSM = 16,
    TypeSD = 17,
    TypeUnknown = 18,
};

// Device codes of the 3C/3E binary frames, indexed by address type.
constexpr unsigned char g_DeviceCodes[] = {0x9C, 0x9D, 0x90, 0x92, 0x96, 0xA0, 0x93, 0xC1, 0xC0,
                                           0xC2, 0xC4, 0xC3, 0xC5, 0xA8, 0xB4, 0xAF, 0x91, 0xA9};

// The address type of a one-character type text (second = 0) or of a
// two-character one; -1 when it names none. 'T' and 'C' never stand alone.
int MelsecTypeFromText(char first, char second)
{
    if (second == 0) {
        switch (first) {
        case 'X': return TypeX;
        case 'Y': return TypeY;
        case 'M': return TypeM;
        case 'L': return TypeL;
        case 'S': return TypeS;
        case 'B': return TypeB;
        case 'F': return TypeF;
        case 'D': return TypeD;
        case 'W': return TypeW;
        case 'R': return TypeR;
        default: return -1;
        }
    }
    char const text[3] = {first, second, 0};
    static constexpr struct {
        char const* m_Text;
        int m_Type;
    } twoLetterTypes[] = {{"SM", TypeSM}, {"SD", TypeSD}, {"TS", TypeTS}, {"TC", TypeTC},
                          {"TN", TypeTN}, {"CS", TypeCS}, {"CC", TypeCC}, {"CN", TypeCN}};
    for (auto const& entry : twoLetterTypes)
        if (std::strcmp(text, entry.m_Text) == 0)
            return entry.m_Type;
    return -1;
}

unsigned int RadixBase(uint8_t radix)
{
    return radix == DataAddressField::RadixOctal ? 8 : radix == DataAddressField::RadixDecimal ? 10 : 16;
}

// The value of an ASCII digit of the radix, or -1.
int AsciiDigitValue(unsigned char c, uint8_t radix)
{
    int value = -1;
    if (c >= '0' && c <= '9')
        value = c - '0';
    else if (c >= 'A' && c <= 'F')
        value = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
        value = c - 'a' + 10;
    // Digits too large for the radix fail here: '8' in octal gives 8, which is not below 8, so the
    // result is -1. A character that is no digit is still -1 and passes through.
    return value < static_cast<int>(RadixBase(radix)) ? value : -1;
}

DataAddressRegs::AddressScheme const* MelsecScheme(unsigned int schemeType)
{
    if (schemeType == DataAddressRegs::AddressSchemeMelsecFX)
        return &g_MelsecFXAddressScheme;
    if (schemeType == DataAddressRegs::AddressSchemeMelsecA)
        return &g_MelsecASeriesAddressScheme;
    return &g_MelsecQnAQAddressScheme;
}

} // namespace

DataAddressRegsMelsec::DataAddressRegsMelsec(unsigned int schemeType) : DataAddressRegs(MelsecScheme(schemeType)) {}

DataAddressRegsMelsec::~DataAddressRegsMelsec() = default;

// The negative test comes first because the cast would turn -1 into 255. The row found must carry
// the requested type itself, so 17 (SD) fails in the FX scheme and the current type stays as it
// was.
bool DataAddressRegsMelsec::SetListedAddressType(int type)
{
    if (type < 0 || FindAddressTypeMetadata(static_cast<unsigned char>(type))->m_AddressType != type)
        return false;
    SetAddressType(static_cast<unsigned char>(type));
    return true;
}

// The range is that of the current type, so the type must be set first. The defaults are set
// before the test, so a refused value does not leave the earlier register in place.
bool DataAddressRegsMelsec::SetRegister(unsigned long long value)
{
    SetDefaultFieldValues();
    DataAddressField const& field = GetDataAddressMetadata()->m_Fields[0];
    if (value < field.m_Minimum || value > field.m_Maximum)
        return false;
    SetFieldValue(0, static_cast<unsigned int>(value));
    return true;
}

// Reads one letter, and after S, T or C a second character that is put back when the pair names no
// type. "SD100" uses up "SD"; "S100" reads the '1', returns it and keeps type S; "T5" ends with -1
// and is refused.
bool DataAddressRegsMelsec::ParseAddressType(CTextInput& in)
{
    UnicodeCharacter c;
    if (!in.ReadCodePoint(c) || c.GetCodePoint() < 'A' || c.GetCodePoint() > 'Z')
        return false;
    char const first = static_cast<char>(c.GetCodePoint());
    int type = MelsecTypeFromText(first, 0);
    if (first == 'S' || first == 'T' || first == 'C') {
        UnicodeCharacter next;
        CZVTextLocation where;
        if (!in.ReadCodePointWithLocation(next, where))
            return false;
        int const cp = next.GetCodePoint();
        // The range test precedes the cast to char, so a large code point cannot be cut down to a
        // matching letter.
        int const twoLetterType = cp >= 'A' && cp <= 'Z' ? MelsecTypeFromText(first, static_cast<char>(cp)) : -1;
        if (twoLetterType >= 0)
            type = twoLetterType;
        else
            in.ReplaceCodePoint(next, where);
    }
    return SetListedAddressType(type);
}

// Must agree with the rows that use g_FXOctalBit: GenerateAddressAscii3C picks its format here,
// while ParseAddressAscii3C takes the radix from the table.
bool DataAddressRegsMelsec::IsOctal() const
{
    unsigned char const type = GetAddressType();
    return GetAddressScheme()->m_SchemeType == AddressSchemeMelsecFX && (type == TypeX || type == TypeY);
}

// Must agree in the same way with the rows that use g_QHexBit and g_QHexWord.
bool DataAddressRegsMelsec::IsHexadecimal() const
{
    unsigned char const type = GetAddressType();
    if (type == TypeB || type == TypeW)
        return true;
    return GetAddressScheme()->m_SchemeType != AddressSchemeMelsecFX && (type == TypeX || type == TypeY);
}

// Register 100 of type D with width 5 leaves four digits and gives "D0100". Register 10000 would
// make six characters, so the result is 0 and the buffer keeps the empty text set at the start.
int DataAddressRegsMelsec::GenerateAddressAscii1C(char* buffer, int width) const
{
    constexpr int bufferSize = 16;
    buffer[0] = 0;
    char const* typeText = GetDataAddressMetadata()->m_TypeText;
    int const typeLength = static_cast<int>(std::strlen(typeText));
    int const digits = width - typeLength;
    if (width >= bufferSize || digits < 1)
        return 0;
    uint8_t const radix = GetDataAddressMetadata()->m_Fields[0].m_Radix;
    char const* format = radix == DataAddressField::RadixOctal ? "%s%0*o"
                        : radix == DataAddressField::RadixDecimal ? "%s%0*u" : "%s%0*X";
    // The field width in the format is only a minimum, so an oversized register gives a longer
    // text; it is built here and copied only once its length is right.
    char text[32];
    int const length = std::snprintf(text, sizeof(text), format, typeText, digits, GetFieldValue(0));
    if (length != width)
        return 0;
    std::memcpy(buffer, text, static_cast<std::size_t>(length) + 1);
    return width;
}

// Register 100 of type D gives the bytes 64 00 00 00 20 44 in hexadecimal.
int DataAddressRegsMelsec::GenerateAddressBinary1E(unsigned char* buffer) const
{
    unsigned int const value = GetFieldValue(0);
    char const* typeText = GetDataAddressMetadata()->m_TypeText;
    for (int i = 0; i < 4; ++i)
        buffer[i] = static_cast<unsigned char>(value >> (8 * i));
    buffer[4] = static_cast<unsigned char>(typeText[1] != 0 ? typeText[1] : ' ');
    buffer[5] = static_cast<unsigned char>(typeText[0]);
    return 6;
}

// A blank second character becomes 0, the form MelsecTypeFromText expects for one-letter types.
// When only the register is refused, the new type stays set although the call fails.
bool DataAddressRegsMelsec::ParseAddressBinary1E(unsigned char const* bytes)
{
    char const second = bytes[4] == ' ' ? 0 : static_cast<char>(bytes[4]);
    if (!SetListedAddressType(MelsecTypeFromText(static_cast<char>(bytes[5]), second)))
        return false;
    unsigned int const value = static_cast<unsigned int>(bytes[0]) | (static_cast<unsigned int>(bytes[1]) << 8)
        | (static_cast<unsigned int>(bytes[2]) << 16) | (static_cast<unsigned int>(bytes[3]) << 24);
    return SetRegister(value);
}

// X with register 0x17 gives "X*000017" in the QnA/Q scheme. The format pads but never cuts, so a
// seventh digit makes the length 9 and the result 0.
int DataAddressRegsMelsec::GenerateAddressAscii3C(unsigned char* buffer) const
{
    buffer[0] = 0;
    unsigned long const value = GetFieldValue(0);
    char const* format = IsOctal() ? "%c%c%06lo" : IsHexadecimal() ? "%c%c%06lX" : "%c%c%06lu";
    char const* typeText = GetDataAddressMetadata()->m_TypeText;
    char text[32];
    char const second = typeText[1] != 0 ? typeText[1] : '*';
    int const length = std::snprintf(text, sizeof(text), format, typeText[0], second, value);
    if (length != 8)
        return 0;
    std::memcpy(buffer, text, 9);
    return 8;
}

// The type decides the radix, so it is handled before the digits: "X*000017" is register 23 in the
// QnA/Q scheme but 15 in the FX scheme, where an '8' would be refused.
bool DataAddressRegsMelsec::ParseAddressAscii3C(unsigned char const* bytes)
{
    char const second = bytes[1] == '*' ? 0 : static_cast<char>(bytes[1]);
    if (!SetListedAddressType(MelsecTypeFromText(static_cast<char>(bytes[0]), second)))
        return false;
    uint8_t const radix = GetDataAddressMetadata()->m_Fields[0].m_Radix;
    unsigned long long const base = RadixBase(radix);
    unsigned long long value = 0;
    for (int i = 2; i < 8; ++i) {
        int const digit = AsciiDigitValue(bytes[i], radix);
        if (digit < 0)
            return false;
        value = value * base + static_cast<unsigned long long>(digit);
    }
    return SetRegister(value);
}

// Register 100 of type D gives 64 00 00 A8 in hexadecimal.
int DataAddressRegsMelsec::GenerateAddressBinary3C3E(unsigned char* buffer) const
{
    unsigned int const value = GetFieldValue(0);
    unsigned char const type = GetAddressType();
    if (value > 0xFFFFFF || type >= sizeof(g_DeviceCodes))
        return 0;
    buffer[0] = static_cast<unsigned char>(value);
    buffer[1] = static_cast<unsigned char>(value >> 8);
    buffer[2] = static_cast<unsigned char>(value >> 16);
    buffer[3] = g_DeviceCodes[type];
    return 4;
}

// Unlike the other two byte parsers, this one keeps what it read when it fails. D with 20000 in
// the FX scheme, whose limit is 9999, returns false but leaves 20000 in field 0.
bool DataAddressRegsMelsec::ParseAddressBinary3C3E(unsigned char const* bytes)
{
    int type = TypeUnknown;
    for (unsigned int i = 0; i < sizeof(g_DeviceCodes); ++i)
        if (g_DeviceCodes[i] == bytes[3])
            type = static_cast<int>(i);
    // A known device code can still be unlisted: 0xA9 gives type 17, which the FX scheme lacks,
    // and that type is then set directly.
    bool const listed = SetListedAddressType(type);
    if (!listed)
        SetAddressType(static_cast<unsigned char>(type));
    unsigned int const value = static_cast<unsigned int>(bytes[0]) | (static_cast<unsigned int>(bytes[1]) << 8)
        | (static_cast<unsigned int>(bytes[2]) << 16);
    bool const inRange = SetRegister(value);
    if (!inRange)
        SetFieldValue(0, value);
    return listed && inRange;
}
