/*
 * Turns values into the stream's byte form and hands them to the virtual Write. Numbers go through
 * WriteLE, and lists put a 4-byte count before their items. Text from the insertion operators ends
 * up in WriteWString, which first writes a code-point count through WriteStringLength in the form
 * that m_StringLengthMode selects. The layout is shared with CBinaryInput, so a changed width,
 * order or prefix here breaks reading there, and both sides need the same mode.
 */
#include "BinaryOutput.h"

#include <algorithm>
#include <cstring>

#include "BinaryInput.h"
#include "OutputLog.h"
#include "ZVSecureWString.h"
#include "ZVTimeInterval.h"
#include "ZVTimestamp.h"
#include "ZVUtf8.h"
#include "detail/BinaryStreamDetail.h"

namespace {

// Fixes the byte order, so the output does not depend on the machine. The width is sizeof(T), so
// callers name T where the value's own type might have another size.
template <typename T> bool WriteLE(CBinaryOutput& out, T value)
{
    unsigned char bytes[sizeof(T)];
    zv_to_little_endian<T>(bytes, value);
    return out.Write(bytes, sizeof(T));
}

// The UTF-8-character form of a non-negative value, extended to 5 and 6
// bytes; returns the byte count.
inline unsigned EncodeUTFCharacter(uint32_t v, unsigned char* out)
{
    if (v < 0x80) {
        out[0] = static_cast<unsigned char>(v);
        return 1;
    }
    unsigned n;
    unsigned char lead;
    if (v < 0x800) {
        n = 2;
        lead = 0xC0;
    } else if (v < 0x10000) {
        n = 3;
        lead = 0xE0;
    } else if (v < 0x200000) {
        n = 4;
        lead = 0xF0;
    } else if (v < 0x4000000) {
        n = 5;
        lead = 0xF8;
    } else {
        n = 6;
        lead = 0xFC;
    }
    // Fills from the last byte backwards, six bits at a time, until the rest fits beside the lead
    // mark: 0x20AC has n = 3 and gives 0xAC, then 0x82, then 0xE0 | 2 = 0xE2.
    for (unsigned i = n - 1; i > 0; --i) {
        out[i] = static_cast<unsigned char>(0x80 | (v & 0x3F));
        v >>= 6;
    }
    out[0] = static_cast<unsigned char>(lead | v);
    return n;
}

} // namespace

void CBinaryOutput::WriteComment(char const* /*format*/, ...)
{
}

CBinaryOutput& CBinaryOutput::operator<<(bool v)
{
    // The byte is 0 or 1 however the compiler stores a bool.
    unsigned char byte = v ? 1 : 0;
    Write(&byte, 1);
    return *this;
}

CBinaryOutput& CBinaryOutput::operator<<(signed char v)
{
    Write(&v, 1);
    return *this;
}

CBinaryOutput& CBinaryOutput::operator<<(unsigned char v)
{
    Write(&v, 1);
    return *this;
}

CBinaryOutput& CBinaryOutput::operator<<(short v)
{
    WriteLE(*this, v);
    return *this;
}

CBinaryOutput& CBinaryOutput::operator<<(unsigned short v)
{
    WriteLE(*this, v);
    return *this;
}

CBinaryOutput& CBinaryOutput::operator<<(int v)
{
    WriteLE(*this, v);
    return *this;
}

CBinaryOutput& CBinaryOutput::operator<<(unsigned int v)
{
    WriteLE(*this, v);
    return *this;
}

CBinaryOutput& CBinaryOutput::operator<<(float v)
{
    WriteLE(*this, v);
    return *this;
}

CBinaryOutput& CBinaryOutput::operator<<(double v)
{
    WriteLE(*this, v);
    return *this;
}

CBinaryOutput& CBinaryOutput::operator<<(CZVTimestamp const& v)
{
    WriteLE<long long>(*this, v.GetValue());
    return *this;
}

CBinaryOutput& CBinaryOutput::operator<<(CZVTimeInterval const& v)
{
    WriteLE<long long>(*this, v.GetValue());
    return *this;
}

CBinaryOutput& CBinaryOutput::operator<<(std::string const& v)
{
    WriteWString(v);
    return *this;
}

CBinaryOutput& CBinaryOutput::operator<<(char const* v)
{
    // strlen needs a real string, so null is replaced before the call.
    if (v == nullptr)
        v = "";
    WriteWString(static_cast<unsigned>(std::strlen(v)), v);
    return *this;
}

CBinaryOutput& CBinaryOutput::operator<<(CZVSecureWString const& v)
{
    WriteWString(v.Length(), v.Get());
    return *this;
}

CBinaryOutput& CBinaryOutput::operator<<(std::list<std::string> const& v)
{
    // The width of size_t varies between platforms; the cast keeps the prefix at four bytes.
    WriteLE<uint32_t>(*this, static_cast<uint32_t>(v.size()));
    for (std::string const& s : v)
        WriteWString(s);
    return *this;
}

CBinaryOutput& CBinaryOutput::operator<<(std::list<unsigned int> const& v)
{
    WriteLE<uint32_t>(*this, static_cast<uint32_t>(v.size()));
    for (unsigned int value : v)
        WriteLE<uint32_t>(*this, value);
    return *this;
}

CBinaryOutput& CBinaryOutput::operator<<(COutputLogToRawList const& log)
{
    auto const& entries = log.GetLogEntries();
    WriteLE<uint32_t>(*this, static_cast<uint32_t>(entries.size()));
    for (auto const& entry : entries) {
        // The cast gives the type a fixed width in the stream, whatever its size in memory.
        WriteLE<int32_t>(*this, static_cast<int32_t>(entry.m_Type));
        WriteLE<int32_t>(*this, entry.m_Code);
        WriteWString(entry.m_Text);
    }
    return *this;
}

CBinaryOutput& CBinaryOutput::operator<<(CBinaryInput& in)
{
    // For inputs over read-only or inflated data GetLength is the whole length, not what is left,
    // so such an input must stand at its start.
    ReadDataFromBinaryInput(in.GetLength(), in);
    return *this;
}

// Takes one of three routes: ASCII as it stands, short text encoded in one pass, long text counted
// first and then sent in pieces. The count goes in front, so it must be known before the first
// encoded byte is written.
bool CBinaryOutput::WriteWString(unsigned byteLength, char const* utf8)
{
    unsigned char const* bytes = reinterpret_cast<unsigned char const*>(utf8);
    unsigned char const* end = bytes + byteLength;
    // Plain ASCII, the common case: one code point per byte, written as is.
    unsigned char const* firstNonAscii =
        std::find_if(bytes, end, [](unsigned char b) { return b >= 0x80; });
    if (firstNonAscii == end) {
        if (!WriteStringLength(static_cast<int>(byteLength)))
            return false;
        if (byteLength > 0)
            Write(utf8, byteLength);
        return true;
    }

    char const* textEnd = utf8 + byteLength;
    // One input byte gives at most three output bytes (a malformed byte
    // becomes U+FFFD), so a short text is encoded in one pass on the stack.
    unsigned char encoded[1024];
    // 1024 / 3 is 341, so texts of up to 341 bytes come here and need at most 1023 bytes of the
    // array.
    if (byteLength <= sizeof encoded / 3) {
        unsigned fill = 0;
        unsigned count = 0;
        for (char const* p = utf8; p < textEnd; ++count) {
            int cp = zv_codepoint_from_zvchar(p, textEnd);
            fill += EncodeUTFCharacter(static_cast<uint32_t>(cp), encoded + fill);
        }
        if (!WriteStringLength(static_cast<int>(count)))
            return false;
        Write(encoded, fill);
        return true;
    }

    // This must equal the number of code points the loop below decodes, since it is written as
    // their count.
    unsigned count = zv_utf32len_of_wchar(utf8, byteLength, 0xFFFFFFFFu);
    if (!WriteStringLength(static_cast<int>(count)))
        return false;
    unsigned fill = 0;
    for (char const* p = utf8; p < textEnd;) {
        // One code point may take six bytes, so the buffer is sent once fill passes 1018; at
        // exactly 1018 six more still fit.
        if (fill > sizeof encoded - 6) {
            Write(encoded, fill);
            fill = 0;
        }
        int cp = zv_codepoint_from_zvchar(p, textEnd);
        fill += EncodeUTFCharacter(static_cast<uint32_t>(cp), encoded + fill);
    }
    if (fill > 0)
        Write(encoded, fill);
    return true;
}

bool CBinaryOutput::WriteWString(std::string const& s)
{
    return WriteWString(static_cast<unsigned>(s.size()), s.data());
}

bool CBinaryOutput::WriteStringLength(int length)
{
    // The two forms agree below 128 and differ from there on: 200 is 0xC3 0x88 as a UTF-8
    // character but 0xC8 0x01 in 7-bit groups.
    switch (m_StringLengthMode) {
    case BinaryStringLengthUTF8:
        return WriteUTFCharacter(length);
    case BinaryStringLength7Bit:
        return Write7BitEncodedInt(length);
    default:
        zv_binary_stream_fatal("m_StringLengthMode != BinaryStringLengthNotAllowed");
    }
}

bool CBinaryOutput::Write7BitEncodedInt(int value)
{
    unsigned char bytes[5];
    unsigned n = 0;
    if (value < 0) {
        bytes[n++] = static_cast<unsigned char>(value & 0x7F);
    } else {
        uint32_t v = static_cast<uint32_t>(value);
        // The low seven bits go first, with the top bit set while more follow: 300 gives 0xAC,
        // then 0x02. A non-negative int has 31 bits, so five bytes are enough.
        while (v >= 0x80) {
            bytes[n++] = static_cast<unsigned char>(v | 0x80);
            v >>= 7;
        }
        bytes[n++] = static_cast<unsigned char>(v);
    }
    return Write(bytes, n);
}

bool CBinaryOutput::WriteUTFCharacter(int value)
{
    unsigned char bytes[6];
    if (value < 0) {
        bytes[0] = static_cast<unsigned char>(value & 0xFF);
        return Write(bytes, 1);
    }
    return Write(bytes, EncodeUTFCharacter(static_cast<uint32_t>(value), bytes));
}

bool CBinaryOutput::WriteVMString(unsigned short length, unsigned char const* bytes)
{
    WriteStringLength(length);
    // With length 0 the pointer is not used, so it may be null.
    if (length == 0)
        return true;
    return Write(bytes, length);
}

bool CBinaryOutput::WriteInt64(long long v)
{
    return WriteLE(*this, v);
}

bool CBinaryOutput::ReadDataFromBinaryInput(unsigned n, CBinaryInput& in)
{
    unsigned char chunk[1024];
    while (n > 0) {
        unsigned k = std::min(n, static_cast<unsigned>(sizeof chunk));
        // If this throws because the input runs out, the chunks before it have already been
        // written.
        in.Read(chunk, k);
        if (!Write(chunk, k))
            return false;
        n -= k;
    }
    return true;
}
