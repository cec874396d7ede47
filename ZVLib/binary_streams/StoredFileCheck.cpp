/*
 * Seals stored content with a mark and a CRC-32, and later classifies bytes by that trailer.
 * Append reads the buffer through to compute the CRC, then writes the trailer behind it;
 * AppendAndWrite goes on to copy the result to an output. Both Check forms compute the CRC of
 * everything before the last TrailerBytes and leave the verdict to StoredFileCheckTrailer, so they
 * judge the same bytes alike.
 */
#include "StoredFileCheck.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "BinaryOutputBuffer.h"

namespace {

constexpr unsigned char s_StoredFileCheckMark[StoredFileCheck::MarkBytes] = {'Z', 'V', 'C', 'H', 'E', 'C', 'K', 1};

uint32_t StoredFileCrc(uint32_t crc, unsigned char const* data, size_t n)
{
    // zlib's crc32 takes a uInt length, which can be narrower than size_t, so a large block goes
    // in steps of at most 1 GiB, each continuing from the CRC of the one before.
    while (n > 0) {
        uInt const chunk = n > 0x40000000u ? 0x40000000u : static_cast<uInt>(n);
        crc = static_cast<uint32_t>(crc32(crc, data, chunk));
        data += chunk;
        n -= chunk;
    }
    return crc;
}

uint32_t StoredFileCrcStart()
{
    return static_cast<uint32_t>(crc32(0, nullptr, 0));
}

// The result for a trailer whose mark is at mark and CRC after it.
StoredFileCheck::Result StoredFileCheckTrailer(unsigned char const* trailer, uint32_t crc)
{
    if (std::memcmp(trailer, s_StoredFileCheckMark, StoredFileCheck::MarkBytes) != 0)
        return StoredFileCheck::Result::None;
    unsigned char const* stored = trailer + StoredFileCheck::MarkBytes;
    // Stored bytes 78 56 34 12 give 0x12345678 on any host.
    uint32_t const expected = static_cast<uint32_t>(stored[0]) | static_cast<uint32_t>(stored[1]) << 8 |
                              static_cast<uint32_t>(stored[2]) << 16 | static_cast<uint32_t>(stored[3]) << 24;
    return expected == crc ? StoredFileCheck::Result::Valid : StoredFileCheck::Result::Damaged;
}

} // namespace

void StoredFileCheck::Append(BinaryOutputBuffer& content)
{
    uint32_t crc = StoredFileCrcStart();
    unsigned char const* bytes = nullptr;
    unsigned length = 0;
    content.BeginRead();
    while (content.ReadNoCopy(bytes, length)) {
        crc = StoredFileCrc(crc, bytes, length);
        content.ReadAdvance(length);
    }
    unsigned char trailer[TrailerBytes];
    std::memcpy(trailer, s_StoredFileCheckMark, MarkBytes);
    for (unsigned i = 0; i < 4; ++i)
        trailer[MarkBytes + i] = static_cast<unsigned char>(crc >> (8 * i));
    // The CRC is final by now, so it does not cover the trailer.
    content.Write(trailer, TrailerBytes);
}

bool StoredFileCheck::AppendAndWrite(BinaryOutputBuffer& content, CBinaryOutput& out)
{
    Append(content);
    unsigned char const* bytes = nullptr;
    unsigned length = 0;
    // Append's own pass read to the end, so reading starts over, now with the trailer included.
    content.BeginRead();
    while (content.ReadNoCopy(bytes, length)) {
        if (!out.Write(bytes, length))
            return false;
        content.ReadAdvance(length);
    }
    return true;
}

StoredFileCheck::Result StoredFileCheck::Check(unsigned char const* data, size_t size, size_t& contentLength)
{
    contentLength = size;
    if (size < TrailerBytes)
        return Result::None;
    size_t const content = size - TrailerBytes;
    Result const result = StoredFileCheckTrailer(data + content, StoredFileCrc(StoredFileCrcStart(), data, content));
    // A damaged file has its trailer left out of the length too; only a mark that does not match
    // keeps contentLength at size.
    if (result != Result::None)
        contentLength = content;
    return result;
}

StoredFileCheck::Result StoredFileCheck::Check(CBinaryInput& in, unsigned& contentLength)
{
    unsigned const size = in.GetLength();
    contentLength = size;
    if (size < TrailerBytes)
        return Result::None;
    unsigned const content = size - TrailerBytes;
    in.Seek(0);
    uint32_t crc = StoredFileCrcStart();
    unsigned char chunk[8192];
    // An input of 20012 bytes has 20000 of content, read as 8192, 8192 and 3616; the next read
    // then starts at the trailer.
    for (unsigned done = 0; done < content;) {
        unsigned const n = std::min(content - done, static_cast<unsigned>(sizeof chunk));
        in.Read(chunk, n);
        crc = StoredFileCrc(crc, chunk, n);
        done += n;
    }
    unsigned char trailer[TrailerBytes];
    in.Read(trailer, TrailerBytes);
    in.Seek(0);
    Result const result = StoredFileCheckTrailer(trailer, crc);
    if (result != Result::None)
        contentLength = content;
    return result;
}
