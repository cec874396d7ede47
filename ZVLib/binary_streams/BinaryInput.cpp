/*
 * Decodes numbers, strings and lists from a byte source that subclasses provide. Fixed-width
 * values are read whole and converted from little-endian; strings take a length in the form chosen
 * by m_StringLengthMode, then one variable-length character per counted code point, re-encoded
 * into the output. Lists and logs are built from these readers. Nothing in the stream is tagged
 * with a type, so values must be read in the order and with the widths they were written, and an
 * exception midway does not give back the bytes of fields already read.
 */
#include "BinaryInput.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "OutputLog.h"
#include "ZVDataSink.h"
#include "ZVRandomGenerator.h"
#include "ZVSecureWString.h"
#include "ZVTimeInterval.h"
#include "ZVTimestamp.h"
#include "ZVUtf8.h"
#include "detail/BinaryStreamDetail.h"

namespace {

// A count can claim far more than the stream holds; reserve at most this much
// up front and let the string grow with the data actually read.
constexpr unsigned MaxStringReserve = 4096;

// Appends a decoded code point as UTF-8 (values above U+10FFFF and surrogates
// are encoded as they are, like every other conversion of the system).
inline void AppendReadCodePoint(int cp, std::string& out)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
        return;
    }
    char bytes[4];
    unsigned n = zv_zvchar_from_codepoint(cp, bytes);
    out.append(bytes, n);
}

// The number of continuation bytes announced by a lead byte of the
// UTF-8-character form (0x80 and above) and the bits the lead contributes:
// 110xxxxx 1, 1110xxxx 2, 11110xxx 3, 111110xx 4; every other lead (1111110x,
// 0xFE, 0xFF and a stray continuation byte) 5, giving only its lowest bit.
inline unsigned LeadOfUTF8Character(unsigned char lead, uint32_t& value)
{
    // Each test looks at one more leading bit than the one before: 0xE2 fails here (0xE2 & 0xE0 is
    // 0xE0), passes the next test and contributes 2 as its top bits.
    if ((lead & 0xE0) == 0xC0) {
        value = lead & 0x1F;
        return 1;
    }
    if ((lead & 0xF0) == 0xE0) {
        value = lead & 0x0F;
        return 2;
    }
    if ((lead & 0xF8) == 0xF0) {
        value = lead & 0x07;
        return 3;
    }
    if ((lead & 0xFC) == 0xF8) {
        value = lead & 0x03;
        return 4;
    }
    // One bit plus five continuation bytes of six bits makes 31 bits, so the final value still
    // fits a non-negative int.
    value = lead & 0x01;
    return 5;
}

} // namespace

char const* CBinaryInput::EOFException::what() const noexcept
{
    return "EOF Exception";
}

// Fills the whole value before converting it, so the number operators, which assign only the
// result, leave their target unchanged on EOFException. The bytes 2C 01 read as an unsigned short
// give 0x012C, 300.
template <typename T> T CBinaryInput::ReadLE()
{
    unsigned char bytes[sizeof(T)];
    Read(bytes, sizeof(T));
    return zv_from_little_endian<T>(bytes);
}

// Rewinds, counts single-byte reads until IsEOF, then returns to the saved position. The cost is
// one virtual Read per byte of the stream.
unsigned CBinaryInput::GetLength() const
{
    // Streams are never created const; counting needs to move the position.
    CBinaryInput* self = const_cast<CBinaryInput*>(this);
    unsigned position = Tell();
    self->Seek(0);
    unsigned count = 0;
    unsigned char byte;
    while (!IsEOF()) {
        self->Read(&byte, 1);
        ++count;
    }
    self->Seek(position);
    return count;
}

// A nonzero byte of whatever value reads as true.
CBinaryInput& CBinaryInput::operator>>(bool& v)
{
    v = ReadLE<unsigned char>() != 0;
    return *this;
}

CBinaryInput& CBinaryInput::operator>>(signed char& v)
{
    v = ReadLE<signed char>();
    return *this;
}

CBinaryInput& CBinaryInput::operator>>(unsigned char& v)
{
    v = ReadLE<unsigned char>();
    return *this;
}

CBinaryInput& CBinaryInput::operator>>(char& v)
{
    v = ReadLE<char>();
    return *this;
}

CBinaryInput& CBinaryInput::operator>>(short& v)
{
    v = ReadLE<short>();
    return *this;
}

CBinaryInput& CBinaryInput::operator>>(unsigned short& v)
{
    v = ReadLE<unsigned short>();
    return *this;
}

CBinaryInput& CBinaryInput::operator>>(int& v)
{
    v = ReadLE<int>();
    return *this;
}

CBinaryInput& CBinaryInput::operator>>(unsigned int& v)
{
    v = ReadLE<unsigned int>();
    return *this;
}

CBinaryInput& CBinaryInput::operator>>(float& v)
{
    v = ReadLE<float>();
    return *this;
}

CBinaryInput& CBinaryInput::operator>>(double& v)
{
    v = ReadLE<double>();
    return *this;
}

CBinaryInput& CBinaryInput::operator>>(CZVTimestamp& v)
{
    v = CZVTimestamp(ReadLE<long long>());
    return *this;
}

CBinaryInput& CBinaryInput::operator>>(CZVTimeInterval& v)
{
    v = CZVTimeInterval(ReadLE<long long>());
    return *this;
}

CBinaryInput& CBinaryInput::operator>>(std::string& v)
{
    ReadWString(MaxStringCodePoints, v);
    return *this;
}

CBinaryInput& CBinaryInput::operator>>(CZVSecureWString& v)
{
    v.Clear();
    unsigned length = ReadStringLength();
    // Checked before the first character is read; a count of exactly 256 passes.
    if (length > MaxSecureStringCodePoints)
        throw std::length_error("string too long");
    for (unsigned i = 0; i < length; ++i) {
        char bytes[4];
        unsigned n = zv_zvchar_from_codepoint(ReadUTF8Character(), bytes);
        for (unsigned k = 0; k < n; ++k)
            v.Append(bytes[k]);
        // The encoded copy is handed over for clearing once it is appended, because going out of
        // scope would leave the text in stack memory.
        ZVRandomGenerator::ClearMemory(bytes, sizeof bytes);
    }
    return *this;
}

// v is emptied before the count is read, and each string is added only when complete, so an early
// end of data leaves the finished strings in v.
CBinaryInput& CBinaryInput::operator>>(std::list<std::string>& v)
{
    v.clear();
    uint32_t count = ReadLE<uint32_t>();
    for (uint32_t i = 0; i < count; ++i) {
        std::string s;
        ReadWString(MaxStringCodePoints, s);
        v.push_back(std::move(s));
    }
    return *this;
}

CBinaryInput& CBinaryInput::operator>>(std::list<unsigned int>& v)
{
    v.clear();
    uint32_t count = ReadLE<uint32_t>();
    for (uint32_t i = 0; i < count; ++i) {
        unsigned int value = ReadLE<unsigned int>();
        v.push_back(value);
    }
    return *this;
}

CBinaryInput& CBinaryInput::operator>>(COutputLog& log)
{
    uint32_t count = ReadLE<uint32_t>();
    // One string serves all entries, since ReadWString clears it. The pointer given to
    // AppendMessage therefore holds this entry's text only until the next round.
    std::string text;
    for (uint32_t i = 0; i < count; ++i) {
        int32_t type = ReadLE<int32_t>();
        int32_t code = ReadLE<int32_t>();
        ReadWString(MaxStringCodePoints, text);
        // The type comes from outside: anything but a known type is shown as
        // an error rather than passed on as an invalid enumerator.
        COutputLog::LogType logType = COutputLog::LogTypeError;
        if (type == COutputLog::LogTypeInformation || type == COutputLog::LogTypeWarning)
            logType = static_cast<COutputLog::LogType>(type);
        log.AppendMessage(logType, code, text.data(), static_cast<unsigned>(text.size()));
    }
    return *this;
}

void CBinaryInput::ReadWString(unsigned maxCodePoints, std::string& out)
{
    out.clear();
    unsigned length = ReadStringLength();
    if (length > maxCodePoints)
        throw std::length_error("string too long");
    // The length counts code points, not bytes, so this is a lower estimate even for short strings
    // with characters outside ASCII.
    out.reserve(std::min(length, MaxStringReserve));

    // Every code point still to come takes at least one byte, so as many
    // bytes as code points remain can be read in one go without reading past
    // the string; continuation bytes beyond the chunk are read as needed.
    unsigned char chunk[512];
    unsigned remaining = length;
    while (remaining > 0) {
        // For "é€" (C3 A9 E2 82 AC, length 2) the first chunk takes 2 bytes, which is all of "é";
        // one code point remains, so the next chunk is the single byte E2 and its tail is read
        // separately.
        unsigned n = std::min(remaining, static_cast<unsigned>(sizeof chunk));
        Read(chunk, n);
        unsigned i = 0;
        while (i < n) {
            unsigned char lead = chunk[i++];
            // Counted once per lead byte, so continuation bytes do not use up the string's length.
            --remaining;
            if (lead < 0x80) {
                out.push_back(static_cast<char>(lead));
                continue;
            }
            uint32_t value;
            unsigned extra = LeadOfUTF8Character(lead, value);
            unsigned char tail[5];
            // A character may straddle the end of the chunk: what is already there is copied, and
            // just the missing bytes are read from the stream, keeping the position exact.
            unsigned inChunk = std::min(extra, n - i);
            std::memcpy(tail, chunk + i, inChunk);
            i += inChunk;
            if (inChunk < extra)
                Read(tail + inChunk, extra - inChunk);
            for (unsigned k = 0; k < extra; ++k)
                value = value << 6 | (tail[k] & 0x3F);
            AppendReadCodePoint(static_cast<int>(value), out);
        }
    }
}

// A count equal to maxCount is accepted. maxCodePoints limits each string on its own, not their
// total.
void CBinaryInput::ReadWStringArray(unsigned maxCount, unsigned maxCodePoints, std::list<std::string>& out)
{
    out.clear();
    uint32_t count = ReadLE<uint32_t>();
    if (count > maxCount)
        throw std::length_error("too many strings");
    for (uint32_t i = 0; i < count; ++i) {
        std::string s;
        ReadWString(maxCodePoints, s);
        out.push_back(std::move(s));
    }
}

void CBinaryInput::ReadVMString(unsigned short& length, unsigned char* buffer, int bufferSize)
{
    unsigned streamLength = ReadStringLength();
    unsigned size = bufferSize > 0 ? static_cast<unsigned>(bufferSize) : 0u;
    // length is 16 bits wide, so no more than 0xFFFF bytes are kept even in a larger buffer. A
    // bufferSize of zero or less keeps nothing. With 10 bytes in the stream and room for 4, 4 are
    // kept and 6 skipped.
    unsigned kept = std::min({streamLength, size, 0xFFFFu});
    if (kept > 0)
        Read(buffer, kept);
    length = static_cast<unsigned short>(kept);
    if (size > kept)
        std::memset(buffer + kept, 0, size - kept);
    // The surplus must be consumed, or the next value would be read from the middle of this
    // string.
    unsigned char scratch[256];
    for (unsigned remaining = streamLength - kept; remaining > 0;) {
        unsigned chunk = std::min(remaining, static_cast<unsigned>(sizeof scratch));
        Read(scratch, chunk);
        remaining -= chunk;
    }
}

unsigned CBinaryInput::ReadStringLength()
{
    switch (m_StringLengthMode) {
    case BinaryStringLengthUTF8:
        return static_cast<unsigned>(ReadUTF8Character());
    case BinaryStringLength7Bit:
        return Read7BitEncodedInt();
    default:
        // No value is returned after this call, so it must not come back.
        zv_binary_stream_fatal("m_StringLengthMode != BinaryStringLengthNotAllowed");
    }
}

// Seven bits per byte, lowest group first, with the top bit announcing another byte: AC 02 gives
// 0x2C + (2 << 7), 300.
unsigned CBinaryInput::Read7BitEncodedInt()
{
    uint32_t result = 0;
    unsigned shift = 0;
    unsigned char byte;
    do {
        Read(&byte, 1);
        // The fifth byte, at shift 28, can add only its low four bits. After it shift is 35, and
        // further bytes are read but ignored, because shifting a 32-bit value by 32 or more is
        // undefined.
        if (shift < 32) {
            result |= static_cast<uint32_t>(byte & 0x7F) << shift;
            shift += 7;
        }
    } while (byte & 0x80);
    return result;
}

// Gathers the lead's bits and then six from each following byte: E2 82 AC gives 2, then 0x82, then
// 0x20AC. The top bits of the following bytes are masked off, not checked.
int CBinaryInput::ReadUTF8Character()
{
    unsigned char lead;
    Read(&lead, 1);
    if (lead < 0x80)
        return lead;
    uint32_t value;
    unsigned extra = LeadOfUTF8Character(lead, value);
    unsigned char tail[5];
    Read(tail, extra);
    for (unsigned i = 0; i < extra; ++i)
        value = value << 6 | (tail[i] & 0x3F);
    return static_cast<int>(value);
}

long long CBinaryInput::ReadInt64()
{
    return ReadLE<long long>();
}

void CBinaryInput::ReadJavaModifiedString(std::string& out)
{
    out.clear();
    unsigned char countBytes[2];
    Read(countBytes, 2);
    // This count is in bytes, unlike the code-point counts of the other strings, so the loop
    // advances by the size of each sequence.
    unsigned count = static_cast<unsigned>(countBytes[0]) << 8 | countBytes[1];
    out.reserve(count);
    int pendingHigh = -1;
    for (unsigned consumed = 0; consumed < count;) {
        unsigned char bytes[3];
        Read(bytes, 1);
        int cp;
        if (bytes[0] < 0x80) {
            cp = bytes[0];
            consumed += 1;
        } else if ((bytes[0] & 0xE0) == 0xC0) {
            Read(bytes + 1, 1);
            cp = (bytes[0] & 0x1F) << 6 | (bytes[1] & 0x3F);
            consumed += 2;
        } else {
            Read(bytes + 1, 2);
            int unit = (bytes[0] & 0x0F) << 12 | (bytes[1] & 0x3F) << 6 | (bytes[2] & 0x3F);
            consumed += 3;
            // Characters above U+FFFF arrive as two three-byte surrogates. The high half is held
            // back until the low one comes: ED A0 BD, ED B8 80 are 0xD83D and 0xDE00, which join
            // to 0x1F600.
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                pendingHigh = unit;
                continue;
            }
            if (unit >= 0xDC00 && unit <= 0xDFFF && pendingHigh >= 0)
                cp = 0x10000 + ((pendingHigh - 0xD800) << 10 | (unit - 0xDC00));
            else
                cp = unit;
            pendingHigh = -1;
        }
        AppendReadCodePoint(cp, out);
    }
}

// Only the end of data becomes false; other exceptions pass through. Where the stream stands after
// a failure depends on the source's Read.
bool CBinaryInput::TryRead(void* buf, unsigned n)
{
    try {
        Read(buf, n);
    } catch (EOFException const&) {
        return false;
    }
    return true;
}

bool CBinaryInput::SkipBytes(unsigned n)
{
    // A count from outside must not wrap the position around to the start.
    unsigned position = Tell();
    // At position 0xFFFFFFF0 at most 15 bytes can be skipped; a request for 32 would wrap to 16.
    if (n > 0xFFFFFFFFu - position) {
        Seek(0xFFFFFFFFu);
        return false;
    }
    return Seek(position + n);
}

// Each chunk goes to the sink before the next is read: 600 bytes arrive as 256, 256 and 88. If the
// data ends early, the sink already holds the earlier chunks.
void CBinaryInput::ReadInputToDataSink(unsigned n, ZVDataSink* sink)
{
    unsigned char chunk[256];
    while (n > 0) {
        unsigned k = std::min(n, static_cast<unsigned>(sizeof chunk));
        Read(chunk, k);
        sink->AddBytes(chunk, k);
        n -= k;
    }
}

// Tell() is taken at this moment, so a source must have its position settled before calling.
void CBinaryInput::RaiseEOFException(unsigned n) const
{
    throw EOFException(Tell(), n);
}
