/*
 * Converts node ids between their text form and their value, and compares them. ParseNodeId reads
 * an optional namespace prefix, then uses the type letter to choose a reader that must account for
 * the rest of the input. It fills a local id and assigns it only on success; PrintNodeId writes
 * the same form from the members. Both comparisons look at the namespace, then the type, then only
 * the identifier member which that type uses.
 */
#include "OpcUANodeId.h"

#include "Base64.h"
#include "TextInput.h"
#include "TextOutput.h"

#include <utility>
#include <vector>

namespace {

bool IsDecimal(int cp)
{
    return cp >= '0' && cp <= '9';
}

// The digit's value from 0 to 15, or -1 for any other code point: 'b' gives 98 - 97 + 10 = 11.
int HexValue(int cp)
{
    if (cp >= '0' && cp <= '9')
        return cp - '0';
    if (cp >= 'a' && cp <= 'f')
        return cp - 'a' + 10;
    if (cp >= 'A' && cp <= 'F')
        return cp - 'A' + 10;
    return -1;
}

// Negative, so that it cannot be mistaken for a stop character such as ';'.
constexpr int EndOfInput = -1;

// Decimal digits up to the code point stop (consumed), or up to the end of
// the input when stop is EndOfInput; false for no digit, another code point,
// or a value above max.
bool ReadDecimal(CTextInput& in, uint32_t max, int stop, uint32_t& value)
{
    // 64 bits, because the value is checked only after a digit is added: 4294967295 followed by a
    // 0 becomes 42949672950, which is rejected instead of wrapping to a small number.
    uint64_t number = 0;
    unsigned digits = 0;
    int cp = 0;
    bool more;
    // more tells afterwards why the loop ended: true for a code point that is no digit (consumed
    // and left in cp), false for the end of the input.
    while ((more = in.ReadCodePoint(cp)) && IsDecimal(cp)) {
        number = number * 10 + static_cast<uint64_t>(cp - '0');
        if (number > max)
            return false;
        ++digits;
    }
    // With stop ';' the text "2;" passes, but "2" fails because the input ended first. With
    // EndOfInput "85" passes, but "85x" fails because more is still true.
    if (digits == 0 || (more ? cp != stop : stop != EndOfInput))
        return false;
    value = static_cast<uint32_t>(number);
    return true;
}

// A GUID written 8-4-4-4-12 in hexadecimal digits of either case, and then
// the end of the input.
bool ReadGuid(CTextInput& in, OpcUAGuid& guid)
{
    // The pattern drives the loop: a '-' must be matched exactly, and each x takes one hexadecimal
    // digit. Its 32 x's fill the 16 bytes exactly.
    static constexpr char Pattern[] = "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx";
    uint8_t bytes[16] = {};
    unsigned nibble = 0;
    for (char const* p = Pattern; *p != 0; ++p) {
        int cp = 0;
        if (!in.ReadCodePoint(cp))
            return false;
        if (*p == '-') {
            if (cp != '-')
                return false;
            continue;
        }
        int const v = HexValue(cp);
        if (v < 0)
            return false;
        // Two digits make a byte, the high one first: "75" stores 7, then 7 << 4 | 5 = 0x75.
        bytes[nibble / 2] = static_cast<uint8_t>(bytes[nibble / 2] << 4 | v);
        ++nibble;
    }
    int cp = 0;
    if (in.ReadCodePoint(cp))
        return false;
    // The fields are put together by shifts from the order of the text, so the result does not
    // depend on the machine's byte order: "09087E75" gives 0x09087E75.
    guid.m_Data1 = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    guid.m_Data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
    guid.m_Data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
    for (unsigned i = 0; i < 8; ++i)
        guid.m_Data4[i] = bytes[8 + i];
    return true;
}

// The rest of the input as standard Base64; padding only at the end.
bool ReadBase64(CTextInput& in, std::string& bytes)
{
    std::string text;
    in.ReadAllInput(text);
    // The first '=' must be among the last four characters. In "AQ==AQID" it is at 2, and 2 + 4 <
    // 8, so the text is rejected; "AQ==" goes on to the decoder.
    auto const pad = text.find('=');
    if (pad != std::string::npos && pad + 4 < text.size())
        return false;
    // Four characters hold at most three bytes, so this is the largest possible result; length
    // then says how many bytes were really decoded.
    std::vector<unsigned char> decoded(text.size() / 4 * 3);
    unsigned length = 0;
    if (!CBase64::DecodeBase64(text.data(), static_cast<unsigned>(text.size()), decoded.data(),
                               static_cast<unsigned>(decoded.size()), length))
        return false;
    bytes.assign(reinterpret_cast<char const*>(decoded.data()), length);
    return true;
}

// Keeps the input's line ends raw while a node id is read, so that a string
// identifier keeps its CR and CR LF exactly.
class RawLineEnds {
public:
    explicit RawLineEnds(CTextInput& in) : m_In(in), m_Previous(in.GetRawLineEnds()) { in.SetRawLineEnds(true); }
    // Runs on every return of ParseNodeId, so the caller's line-end mode comes back after a failed
    // parse too.
    ~RawLineEnds() { m_In.SetRawLineEnds(m_Previous); }
    RawLineEnds(RawLineEnds const&) = delete;
    RawLineEnds& operator=(RawLineEnds const&) = delete;

private:
    CTextInput& m_In;
    bool m_Previous;
};

} // namespace

OpcUANodeId::OpcUANodeId(uint16_t namespaceIndex, uint32_t number) : m_NamespaceIndex(namespaceIndex), m_Number(number)
{
}

OpcUANodeId::OpcUANodeId(uint16_t namespaceIndex, std::string text)
    : m_NamespaceIndex(namespaceIndex), m_Type(IdentifierString), m_Text(std::move(text))
{
}

int OpcUANodeId::ParseNodeId(CTextInput* input)
{
    if (input == nullptr)
        return ParseBadIdentifierType;
    CTextInput& in = *input;
    RawLineEnds raw(in);
    OpcUANodeId id;

    int type = 0;
    int cp = 0;
    if (!in.ReadCodePoint(type) || !in.ReadCodePoint(cp))
        return ParseBadIdentifierType;
    // The first two code points are either a type letter and '=' or the start of "ns=". After a
    // prefix, ReadDecimal has consumed the ';', so the next two are read again as letter and '='.
    if (type == 'n' && cp == 's') {
        uint32_t namespaceIndex = 0;
        if (!in.ReadCodePoint(cp) || cp != '=' || !ReadDecimal(in, 0xFFFF, ';', namespaceIndex))
            return ParseBadNamespace;
        // The cast loses nothing, since ReadDecimal refused anything above 0xFFFF.
        id.m_NamespaceIndex = static_cast<uint16_t>(namespaceIndex);
        if (!in.ReadCodePoint(type) || !in.ReadCodePoint(cp))
            return ParseBadIdentifierType;
    }
    if (cp != '=')
        return ParseBadIdentifierType;

    switch (type) {
    case 'i':
        id.m_Type = IdentifierNumeric;
        if (!ReadDecimal(in, 0xFFFFFFFF, EndOfInput, id.m_Number))
            return ParseBadNumber;
        break;
    case 's':
        id.m_Type = IdentifierString;
        // Nothing is rejected here: whatever follows "s=" is the identifier.
        in.ReadAllInput(id.m_Text);
        break;
    case 'g':
        id.m_Type = IdentifierGuid;
        if (!ReadGuid(in, id.m_Guid))
            return ParseBadGuid;
        break;
    case 'b':
        // The bytes share m_Text with string ids; only m_Type tells the two kinds apart.
        id.m_Type = IdentifierByteString;
        if (!ReadBase64(in, id.m_Text))
            return ParseBadByteString;
        break;
    default:
        return ParseBadIdentifierType;
    }
    *this = std::move(id);
    return ParseOk;
}

void OpcUANodeId::PrintNodeId(CTextOutput& out) const
{
    if (m_NamespaceIndex != 0)
        out.Print("ns=%u;", static_cast<unsigned>(m_NamespaceIndex));
    auto const* bytes = reinterpret_cast<uint8_t const*>(m_Text.data());
    auto const length = static_cast<unsigned>(m_Text.size());
    switch (m_Type) {
    case IdentifierNumeric:
        out.Print("i=%u", static_cast<unsigned>(m_Number));
        break;
    case IdentifierString:
        out.Print("s=");
        out.PrintUtf8String(bytes, length);
        break;
    case IdentifierGuid:
        // Zero-padded to fixed widths, because ReadGuid expects an exact number of digits: an
        // m_Data2 of 0x1A is written as 001A.
        out.Print("g=%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", static_cast<unsigned>(m_Guid.m_Data1),
                  static_cast<unsigned>(m_Guid.m_Data2), static_cast<unsigned>(m_Guid.m_Data3), m_Guid.m_Data4[0],
                  m_Guid.m_Data4[1], m_Guid.m_Data4[2], m_Guid.m_Data4[3], m_Guid.m_Data4[4], m_Guid.m_Data4[5],
                  m_Guid.m_Data4[6], m_Guid.m_Data4[7]);
        break;
    case IdentifierByteString:
        out.Print("b=");
        out.PrintBase64(bytes, length);
        break;
    }
}

bool OpcUANodeId::operator==(OpcUANodeId const& other) const
{
    if (m_NamespaceIndex != other.m_NamespaceIndex || m_Type != other.m_Type)
        return false;
    switch (m_Type) {
    case IdentifierNumeric:
        return m_Number == other.m_Number;
    case IdentifierGuid:
        return m_Guid == other.m_Guid;
    // Strings and byte strings both compare m_Text; the type test above already keeps a string
    // from equalling a byte string with the same bytes.
    default:
        return m_Text == other.m_Text;
    }
}

// A later member decides only when all earlier ones are equal. This must stay a strict order that
// agrees with operator==, or maps keyed by node ids would lose or merge entries.
bool OpcUANodeId::operator<(OpcUANodeId const& other) const
{
    if (m_NamespaceIndex != other.m_NamespaceIndex)
        return m_NamespaceIndex < other.m_NamespaceIndex;
    if (m_Type != other.m_Type)
        return m_Type < other.m_Type;
    switch (m_Type) {
    case IdentifierNumeric:
        return m_Number < other.m_Number;
    case IdentifierGuid:
        return m_Guid < other.m_Guid;
    default:
        // std::string compares its chars as unsigned char.
        return m_Text < other.m_Text;
    }
}
