/*
 * Parses, prints and compares tag addresses such as "Line[2,5].Motor.Speed[3]" and encodes them as
 * request paths. Parsing fills the tag name, its indexes and a list of member operators, and the
 * other methods work from these. Each encoder has a matching word count: the caller sizes the
 * buffer with GetSymbolicAddressSizeInWords, because GetSymbolicAddress writes without a bounds
 * check, so a change to one needs the same change to the other. A path starts with either the tag
 * name or an instance id, and the elements and members follow in the same form.
 */
#include "DataAddressABLogixTag.h"

#include "AddressNumberText.h"
#include "OutputLog.h"
#include "ParseContext.h"
#include "PropertyModelModule.h"
#include "TextInput.h"
#include "TextInputZVString.h"
#include "TextOutput.h"

#include <algorithm>
#include <cstring>

namespace {

// AddIntegerToTxFrame adds 1 or 2 to the element and instance types for wider values, so 0x28
// becomes 0x29 or 0x2A.
constexpr unsigned char SegmentSymbol = 0x91;
constexpr unsigned char SegmentElement = 0x28;
constexpr unsigned char SegmentInstance = 0x24;
// These two bytes are the one word that the instance form of GetSymbolicAddressSizeInWords adds.
constexpr unsigned char SymbolObjectClass[] = {0x20, 0x6B};

// A tag or member name: an identifier or '_', then every directly following
// '_', identifier, number or ':' token. The token that ends it is pushed back.
// On failure name holds the offending token.
bool ReadName(CParseContext& context, CParseToken& name)
{
    int const type = context.GetNextTokenSkipWS(name);
    if (type != ParseTokenIdentifier && type != '_')
        return false;
    CParseToken part;
    for (;;) {
        int const partType = context.GetNextToken(part);
        if (partType != '_' && partType != ParseTokenIdentifier && partType != ParseTokenNumeric && partType != ':') {
            // The callers read this token next to see whether '[', '.' or the end follows, so it
            // must not be lost. "Local:1:I" is joined into a single name before that.
            context.ReplaceToken(std::move(part));
            return true;
        }
        name.Append(part);
    }
}

// A name that is too long is refused rather than cut, and text is assigned only on success.
bool ReadNameOrLog(CParseContext& context, char const* expected, std::string& text)
{
    CParseToken name;
    if (!ReadName(context, name)) {
        context.LogUnexpectedTokenError(name, expected);
        return false;
    }
    if (name.Text().size() > DataAddressABLogixTag::MaxNameBytes) {
        context.LogSyntaxError(name);
        return false;
    }
    text = name.Text();
    return true;
}

// Both the word count and the encoder use this cap, so they agree even for a name longer than
// MaxNameBytes.
unsigned int EncodedNameLength(std::string const& text)
{
    return static_cast<unsigned int>(std::min<size_t>(text.size(), DataAddressABLogixTag::MaxNameBytes));
}

} // namespace

DataAddressABLogixTag::~DataAddressABLogixTag() = default;

// ---- ArrayIndex

bool DataAddressABLogixTag::ArrayIndex::ParseIndex(CParseContext& context)
{
    // A numeric token is not enough: its text must be all decimal digits and fit 32 bits, so
    // 4294967295 passes and 4294967296 is refused.
    CParseToken token;
    if (context.GetNextTokenSkipWS(token) != ParseTokenNumeric
        || !addressnumbertext::DecimalToUInt32(token.Text(), m_Index)) {
        context.LogUnexpectedTokenError(token, "Array Index");
        return false;
    }
    return true;
}

unsigned int DataAddressABLogixTag::ArrayIndex::GetOperatorSymbolicAddressWords() const
{
    return GetIntegerLengthInWords(m_Index);
}

unsigned int DataAddressABLogixTag::ArrayIndex::GetSymbolicAddress(unsigned char* buffer) const
{
    return AddIntegerToTxFrame(m_Index, SegmentElement, buffer);
}

// ---- PostFixOperator

bool DataAddressABLogixTag::PostFixOperator::operator!=(PostFixOperator const& other) const
{
    // The index is compared even when neither side has an array, which relies on ParseOperator
    // resetting it.
    return m_StructMember != other.m_StructMember || m_HasArray != other.m_HasArray
        || m_ArrayIndex != other.m_ArrayIndex;
}

bool DataAddressABLogixTag::PostFixOperator::ParseOperator(CParseContext& context)
{
    // Clears what an earlier parse left; without this, two members without an array could differ
    // by a stale index.
    m_HasArray = 0;
    m_ArrayIndex = ArrayIndex();
    if (!ReadNameOrLog(context, "Struct Member Name", m_StructMember))
        return false;
    CParseToken token;
    if (context.GetNextTokenSkipWS(token) != '[') {
        context.ReplaceToken(std::move(token));
        return true;
    }
    if (!m_ArrayIndex.ParseIndex(context))
        return false;
    // A member takes one index only: "[1,2]" fails here at the comma, unlike the index list of the
    // tag itself.
    if (context.GetNextTokenSkipWS(token) != ']') {
        context.LogUnexpectedTokenError(token, "]");
        return false;
    }
    m_HasArray = 1;
    return true;
}

void DataAddressABLogixTag::PostFixOperator::PrintOperator(CTextOutput& out) const
{
    out.Print(".%s", m_StructMember.c_str());
    if (HasArray())
        out.Print("[%u]", m_ArrayIndex.GetIndex());
}

unsigned int DataAddressABLogixTag::PostFixOperator::GetOperatorSymbolicAddressWords() const
{
    // Must match what GetSymbolicAddress writes. "Speed[300]" takes 4 words for the name and 2 for
    // the index, 12 bytes in all.
    return GetStringLengthInWords(m_StructMember) + (HasArray() ? m_ArrayIndex.GetOperatorSymbolicAddressWords() : 0);
}

unsigned int DataAddressABLogixTag::PostFixOperator::GetSymbolicAddress(unsigned char* buffer) const
{
    unsigned int bytes = AddStringToTxFrame(m_StructMember, buffer);
    if (HasArray())
        bytes += m_ArrayIndex.GetSymbolicAddress(buffer + bytes);
    return bytes;
}

// ---- Parsing and printing

bool DataAddressABLogixTag::ParseAddress(CTextInput& in)
{
    // The scanner reads a NUL character as an end of text that, pushed back,
    // is skipped: "Motor\0.Speed" would read as "Motor.Speed". A NUL is never
    // part of a tag address.
    std::string text;
    in.ReadAllInput(text);
    if (text.find('\0') != std::string::npos)
        return false;
    // ReadAllInput has used up the caller's input, so the copy is parsed through a new one.
    // Messages are dropped because this form reports only its result.
    TextInputZVString whole(text, std::string());
    COutputLogNull discard;
    CParseContext context(&whole, &discard);
    return ParseAddress(context);
}

// Resets the object first, so after a failure it holds only the parts read before the error, never
// a mix with the previous address. Callers should not use it then.
bool DataAddressABLogixTag::ParseAddress(CParseContext& context)
{
    *this = DataAddressABLogixTag();
    CParseToken name;
    if (!ReadName(context, name)) {
        context.LogUnexpectedTokenError(name, "Tag Name");
        return false;
    }
    if (name.Text().size() > MaxNameBytes) {
        context.LogSyntaxError(name);
        return false;
    }
    m_TagName = name.Text();

    CParseToken token;
    if (context.GetNextTokenSkipWS(token) == '[') {
        for (;;) {
            // Checked before each index is read, so nothing is written past the end of m_Indexes.
            // An empty "[]" fails in ParseIndex.
            if (m_IndexCount == MaxArrayIndexes) {
                context.LogTokenError(name, g_PropertyModelModule, PM_MSG_TOO_MANY_ARRAY_INDEXES);
                return false;
            }
            if (!m_Indexes[m_IndexCount].ParseIndex(context))
                return false;
            ++m_IndexCount;
            int const type = context.GetNextTokenSkipWS(token);
            if (type == ']')
                break;
            if (type != ',') {
                context.LogUnexpectedTokenError(token, "]");
                return false;
            }
        }
        // Fetches the token after ']' so that the member loop starts in the same state with or
        // without an index list: token holds the first one not yet used.
        context.GetNextTokenSkipWS(token);
    }
    while (token.Type() == '.') {
        PostFixOperator op;
        if (!op.ParseOperator(context))
            return false;
        m_Operators.push_back(std::move(op));
        context.GetNextTokenSkipWS(token);
    }
    // Whatever is left over makes the address invalid: in "Motor[1][2]" the second '[' ends up
    // here.
    if (token.Type() != ParseTokenEOF) {
        context.LogSyntaxError(token);
        return false;
    }
    return true;
}

void DataAddressABLogixTag::PrintAddressUsingDefaultPrecision(CTextOutput& out) const
{
    // Blanks in the parsed text are not kept: "Line[ 2 , 5 ]" prints as "Line[2,5]".
    out.WriteString(m_TagName);
    if (m_IndexCount > 0) {
        out.PrintChar('[');
        for (unsigned char i = 0; i < m_IndexCount; ++i)
            out.Print(i == 0 ? "%u" : ",%u", m_Indexes[i].GetIndex());
        out.PrintChar(']');
    }
    for (PostFixOperator const& op : m_Operators)
        op.PrintOperator(out);
}

// ---- Building and comparing

void DataAddressABLogixTag::SetTagRef(DataAddressABLogixTag const* other)
{
    // Only the tag name and its indexes are taken over; this object's members stay. "A.Speed"
    // given "B[2].Run" becomes "B[2].Speed".
    m_TagName = other->m_TagName;
    m_IndexCount = other->m_IndexCount;
    std::copy(std::begin(other->m_Indexes), std::end(other->m_Indexes), std::begin(m_Indexes));
}

bool DataAddressABLogixTag::IsBaseAddressForRelativeAddress(DataAddressABLogixTag const* other) const
{
    // The counts are compared first, so equal only looks at index slots in use on both sides.
    if (m_TagName != other->m_TagName || m_IndexCount != other->m_IndexCount
        || !std::equal(m_Indexes, m_Indexes + m_IndexCount, other->m_Indexes))
        return false;
    // The loop below steps through the other list without an end test, so that list must be at
    // least as long. "Line.Motor" is a base of "Line.Motor.Speed" and of itself, but not of
    // "Line.Motor[2]", since a member is compared together with its index.
    if (other->m_Operators.size() < m_Operators.size())
        return false;
    auto theirs = other->m_Operators.begin();
    for (PostFixOperator const& mine : m_Operators)
        if (mine != *theirs++)
            return false;
    return true;
}

// ---- Request paths

unsigned int DataAddressABLogixTag::GetStringLengthInWords(std::string const& text)
{
    // Rounds the characters up to whole words and adds one word for the type and length bytes.
    return (EncodedNameLength(text) + 1) / 2 + 1;
}

unsigned int DataAddressABLogixTag::AddStringToTxFrame(std::string const& text, unsigned char* buffer)
{
    // The length byte does not count the pad: "Motor" gives 0x91, 0x05, five letters and 0x00, 8
    // bytes, while "Tank" needs no pad and takes 6.
    unsigned int const length = EncodedNameLength(text);
    buffer[0] = SegmentSymbol;
    buffer[1] = static_cast<unsigned char>(length);
    std::memcpy(buffer + 2, text.data(), length);
    unsigned int bytes = 2 + length;
    if (length % 2 != 0)
        buffer[bytes++] = 0x00;
    return bytes;
}

unsigned int DataAddressABLogixTag::GetIntegerLengthInWords(unsigned int value)
{
    // The limits must be the same as in AddIntegerToTxFrame, which picks its form by them.
    return value < 0x100 ? 1 : value < 0x10000 ? 2 : 3;
}

unsigned int DataAddressABLogixTag::AddIntegerToTxFrame(unsigned int value, unsigned char segmentType,
                                                       unsigned char* buffer)
{
    if (value < 0x100) {
        buffer[0] = segmentType;
        buffer[1] = static_cast<unsigned char>(value);
        return 2;
    }
    // Wider values have a zero byte after the type, which keeps the segment in whole words, then
    // the value with its low byte first. Element 300 becomes 0x29, 0x00, 0x2C, 0x01.
    buffer[1] = 0x00;
    unsigned int const valueBytes = value < 0x10000 ? 2 : 4;
    buffer[0] = static_cast<unsigned char>(segmentType + (valueBytes == 2 ? 1 : 2));
    for (unsigned int i = 0; i < valueBytes; ++i)
        buffer[2 + i] = static_cast<unsigned char>(value >> (8 * i));
    return 2 + valueBytes;
}

unsigned int DataAddressABLogixTag::GetElementAndMemberWords() const
{
    unsigned int words = 0;
    for (unsigned char i = 0; i < m_IndexCount; ++i)
        words += m_Indexes[i].GetOperatorSymbolicAddressWords();
    for (PostFixOperator const& op : m_Operators)
        words += op.GetOperatorSymbolicAddressWords();
    return words;
}

unsigned int DataAddressABLogixTag::AddElementsAndMembers(unsigned char* buffer) const
{
    // Each call returns the bytes it wrote, which is where the next segment starts. The tag's
    // indexes come before its members, as in the text.
    unsigned int bytes = 0;
    for (unsigned char i = 0; i < m_IndexCount; ++i)
        bytes += m_Indexes[i].GetSymbolicAddress(buffer + bytes);
    for (PostFixOperator const& op : m_Operators)
        bytes += op.GetSymbolicAddress(buffer + bytes);
    return bytes;
}

unsigned int DataAddressABLogixTag::GetSymbolicAddressSizeInWords() const
{
    return GetStringLengthInWords(m_TagName) + GetElementAndMemberWords();
}

unsigned int DataAddressABLogixTag::GetSymbolicAddress(unsigned char* buffer) const
{
    unsigned int const bytes = AddStringToTxFrame(m_TagName, buffer);
    return bytes + AddElementsAndMembers(buffer + bytes);
}

unsigned int DataAddressABLogixTag::GetSymbolicAddressSizeInWords(unsigned int instanceId) const
{
    return 1 + GetIntegerLengthInWords(instanceId) + GetElementAndMemberWords();
}

unsigned int DataAddressABLogixTag::GetSymbolicAddress(unsigned int instanceId, unsigned char* buffer) const
{
    // Here the class and instance id replace the tag name, which is not written. Instance 5 with
    // the index 2 gives 0x20, 0x6B, 0x24, 0x05, 0x28, 0x02: 3 words.
    std::memcpy(buffer, SymbolObjectClass, sizeof(SymbolObjectClass));
    unsigned int bytes = sizeof(SymbolObjectClass);
    bytes += AddIntegerToTxFrame(instanceId, SegmentInstance, buffer + bytes);
    return bytes + AddElementsAndMembers(buffer + bytes);
}
