#pragma once

// Helpers shared by the DNP3 header parser, the object parser and the file and
// activate-configuration record readers: bounds checks against the fragment,
// the parse error, the object-header and index-prefix layouts, DNP3 times and
// UTF-8 text. Every count and offset read from the fragment goes through
// HasBytes or RequireBytes before it is used, so hostile lengths cannot make a
// reader allocate or read beyond the bytes it was given.
#include "IORxFrame.h"
#include "ZVTimestamp.h"
#include "ZVUtf8.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace dnp3detail {

// Room for a parse error's text and its terminator.
constexpr unsigned ErrorTextSize = 80;

// A header whose items carry no object data is reported item by item; more
// than this many (a 32-bit range or count) would stall the channel for hours,
// and no outstation has a larger point index space.
constexpr uint64_t MaxHeaderOnlyItems = 65536;

// The range codes of an object header (qualifier bits 0-3).
enum RangeCode : uint8_t {
    Range8BitStartStop = 0,
    Range16BitStartStop = 1,
    Range32BitStartStop = 2,
    Range8BitAddressStartStop = 3,
    Range16BitAddressStartStop = 4,
    Range32BitAddressStartStop = 5,
    RangeNone = 6,
    Range8BitCount = 7,
    Range16BitCount = 8,
    Range32BitCount = 9,
    RangeFreeFormat = 11, // group 70 reads its own 1-byte count
};

// The group of file-control objects, the only one that accepts range code 11.
constexpr uint8_t FileControlGroup = 70;

// Formats the message into at most 79 characters and throws it as a logic
// error; the parsers' Try operations catch it and report it.
[[noreturn]] inline void ThrowParseErrorVA(char const* format, va_list args) __attribute__((format(printf, 1, 0)));
[[noreturn]] inline void ThrowParseErrorVA(char const* format, va_list args)
{
    char text[ErrorTextSize];
    int const n = std::vsnprintf(text, sizeof text, format, args);
    if (n < 0)
        text[0] = '\0';
    throw std::logic_error(text);
}

[[noreturn]] inline void ThrowParseError(char const* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] inline void ThrowParseError(char const* format, ...)
{
    va_list args;
    va_start(args, format);
    ThrowParseErrorVA(format, args);
}

// Copies an error text into out, cut to at most 79 bytes without splitting a
// UTF-8 sequence.
inline void CopyErrorText(char const* what, char (&out)[ErrorTextSize])
{
    size_t n = std::strlen(what);
    if (n > ErrorTextSize - 1) {
        n = ErrorTextSize - 1;
        while (n > 0 && (static_cast<unsigned char>(what[n]) & 0xC0) == 0x80)
            --n;
    }
    std::memcpy(out, what, n);
    out[n] = '\0';
}

// True when count bytes from offset lie inside the frame.
inline bool HasBytes(IORxFrame const& frame, uint32_t offset, uint64_t count)
{
    return static_cast<uint64_t>(offset) + count <= frame.GetLength();
}

// Throws std::out_of_range, as a frame does for its own reads, unless count
// bytes from offset lie inside the frame. Checking here too keeps a window
// over a larger frame from being read past its own end.
inline void RequireBytes(IORxFrame const& frame, uint32_t offset, uint64_t count)
{
    if (!HasBytes(frame, offset, count))
        throw std::out_of_range("Read outside of buffer");
}

// The fields of one object header.
struct ObjectHeader {
    uint8_t group = 0;
    uint8_t variation = 0;
    uint8_t prefixCode = 0; // qualifier bits 4-6
    uint8_t rangeCode = 0;  // qualifier bits 0-3
    uint32_t start = 0;
    uint32_t stop = 0;
};

// Reads the header at offset and returns the offset after its range fields.
// Range codes 10 and 12-15, and 11 outside the file-control group (reading no
// fields, the header would be read again for ever), raise "Unsupported DNP3
// Object Header Range Specified %d". Nothing is read past the frame.
inline uint32_t ReadObjectHeader(IORxFrame const& frame, uint32_t offset, ObjectHeader& header)
{
    RequireBytes(frame, offset, 3);
    ObjectHeader h;
    h.group = frame.GetUint8(offset);
    h.variation = frame.GetUint8(offset + 1);
    uint8_t const qualifier = frame.GetUint8(offset + 2);
    h.prefixCode = (qualifier >> 4) & 0x07;
    h.rangeCode = qualifier & 0x0F;
    uint32_t const fields = offset + 3;
    uint32_t size = 0;
    switch (h.rangeCode) {
    case Range8BitStartStop:
    case Range8BitAddressStartStop:
        size = 2;
        RequireBytes(frame, fields, size);
        h.start = frame.GetUint8(fields);
        h.stop = frame.GetUint8(fields + 1);
        break;
    case Range16BitStartStop:
    case Range16BitAddressStartStop:
        size = 4;
        RequireBytes(frame, fields, size);
        h.start = frame.GetUint16LE(fields);
        h.stop = frame.GetUint16LE(fields + 2);
        break;
    case Range32BitStartStop:
    case Range32BitAddressStartStop:
        size = 8;
        RequireBytes(frame, fields, size);
        h.start = frame.GetUint32LE(fields);
        h.stop = frame.GetUint32LE(fields + 4);
        break;
    case RangeNone:
        break;
    case Range8BitCount:
        size = 1;
        RequireBytes(frame, fields, size);
        h.start = 1;
        h.stop = frame.GetUint8(fields);
        break;
    case Range16BitCount:
        size = 2;
        RequireBytes(frame, fields, size);
        h.start = 1;
        h.stop = frame.GetUint16LE(fields);
        break;
    case Range32BitCount:
        size = 4;
        RequireBytes(frame, fields, size);
        h.start = 1;
        h.stop = frame.GetUint32LE(fields);
        break;
    case RangeFreeFormat:
        if (h.group == FileControlGroup)
            break;
        [[fallthrough]];
    default:
        ThrowParseError("Unsupported DNP3 Object Header Range Specified %d", h.rangeCode);
    }
    header = h;
    return fields + size;
}

// Number of indexes from start to stop inclusive (0 when stop is below start).
inline uint64_t ItemCount(uint32_t start, uint32_t stop)
{
    return stop < start ? 0 : static_cast<uint64_t>(stop) - start + 1;
}

// Refuses a header whose items carry no object data when it holds more than
// MaxHeaderOnlyItems items.
inline void CheckHeaderOnlyRange(ObjectHeader const& header)
{
    if (ItemCount(header.start, header.stop) > MaxHeaderOnlyItems)
        ThrowParseError("Unsupported DNP3 Object Header Range Specified %d", header.rangeCode);
}

// The index of one object: prefix code 0 gives the counter, 1-3 an 8-, 16- or
// 32-bit little-endian index read at offset and stepped over; any other
// prefix raises "Unsupported DNP3 object prefix %d".
inline uint32_t ReadIndexPrefix(IORxFrame const& frame, uint32_t& offset, uint8_t prefixCode, uint32_t counter)
{
    uint32_t index = 0;
    switch (prefixCode) {
    case 0:
        return counter;
    case 1:
        RequireBytes(frame, offset, 1);
        index = frame.GetUint8(offset);
        offset += 1;
        return index;
    case 2:
        RequireBytes(frame, offset, 2);
        index = frame.GetUint16LE(offset);
        offset += 2;
        return index;
    case 3:
        RequireBytes(frame, offset, 4);
        index = frame.GetUint32LE(offset);
        offset += 4;
        return index;
    default:
        ThrowParseError("Unsupported DNP3 object prefix %d", prefixCode);
    }
}

// A DNP3 time (milliseconds since 1970-01-01 UTC, 48 bits on the wire) as a
// timestamp.
inline CZVTimestamp TimestampFromDNP3Time(uint64_t milliseconds)
{
    CZVTimestamp t(CZVTimestamp::UnixEpoch);
    t.AddMilliseonds(static_cast<long long>(milliseconds));
    return t;
}

// Sets text to count bytes from offset decoded as UTF-8; malformed sequences
// become U+FFFD. The caller has checked that the bytes are there.
inline void ReadUtf8Text(IORxFrame const& frame, uint32_t offset, uint32_t count, std::string& text)
{
    text.clear();
    if (count == 0)
        return;
    std::vector<uint8_t> bytes(count);
    frame.GetBytes(offset, count, bytes.data());
    uint8_t const* p = bytes.data();
    uint8_t const* const end = p + count;
    text.reserve(count);
    while (p < end)
        zv_append_codepoint_to_zvstring(zv_decode_utf8(p, end), text);
}

} // namespace dnp3detail
