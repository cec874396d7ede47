/*
 * Reads log files piece by piece into raw deflate buffers and writes those buffers out again,
 * either as a transfer record or inside a ZIP archive. Each file is compressed once, when it is
 * added; saving, loading and archiving pass the same bytes on, so CRC and sizes must stay with
 * them. The archive is written strictly forward: local headers with their data, then the central
 * directory, then the end record. Each later part uses offsets noted while the earlier one was
 * written.
 */
#include "TagLogFiles.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "BinaryOutputBuffer.h"
#include "BinaryOutputFile.h"
#include "OutputLog.h"
#include "ZVFilePath.h"
#include "ZVFileUnix.h"
#include "ZVFindFiles.h"
#include "InputBytesLeft.h"

namespace {

constexpr uint32_t LocalHeaderSignature = 0x04034B50;
constexpr uint32_t CentralHeaderSignature = 0x02014B50;
constexpr uint32_t EndOfCentralDirectorySignature = 0x06054B50;
constexpr uint16_t VersionNeeded = 20;
constexpr uint16_t VersionMadeBy = 0x0314; // UNIX, 2.0
constexpr uint16_t FlagUtf8Names = 0x0800;
constexpr uint16_t MethodStored = 0;
constexpr uint16_t MethodDeflate = 8;
constexpr unsigned LocalHeaderBytes = 30;
constexpr unsigned CentralHeaderBytes = 46;
constexpr unsigned EndRecordBytes = 22;
// Bytes of a file record before its name's data: name length, CRC, time,
// size and compressed size.
constexpr unsigned MinimumRecordBytes = 1 + 4 + 8 + 4 + 4;

// ZIP fields are little-endian whatever the host's byte order, so the bytes are picked out by
// shifting: 0x0314 is written as 14 03. Bits above the low 16 are dropped.
bool Put16(CBinaryOutput& out, unsigned value)
{
    unsigned char const bytes[2] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8)};
    return out.Write(bytes, 2);
}

bool Put32(CBinaryOutput& out, uint32_t value)
{
    unsigned char const bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                    static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    return out.Write(bytes, 4);
}

// A name that stays inside the folder the archive is extracted to.
bool IsPlainFileName(std::string const& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos;
}

// Runs the input through deflate in 4096-byte output blocks, appending what
// comes out, until a block is not filled (or zlib reports a stream error).
void DeflateInto(z_stream& stream, int flush, BinaryOutputBuffer& out)
{
    // A full block means deflate may hold more output, so it is called again. If the output ended
    // exactly at the block's end, the next call produces nothing, avail_out stays at 4096 and the
    // loop ends.
    unsigned char block[TagLogFiles::PieceSize];
    do {
        stream.next_out = block;
        stream.avail_out = sizeof block;
        if (deflate(&stream, flush) == Z_STREAM_ERROR)
            return;
        unsigned const produced = sizeof block - stream.avail_out;
        if (produced > 0)
            out.Write(block, produced);
    } while (stream.avail_out == 0);
}

} // namespace

// --- LogFile

TagLogFiles::LogFile::LogFile(std::string const& name, CZVTimestamp const& modified)
    : m_Name(name), m_Modified(modified)
{
}

// Defined here and not in the header, because destroying or moving the unique_ptr needs the
// complete BinaryOutputBuffer type, which the header only declares.
TagLogFiles::LogFile::~LogFile() = default;
TagLogFiles::LogFile::LogFile(LogFile&&) noexcept = default;
TagLogFiles::LogFile& TagLogFiles::LogFile::operator=(LogFile&&) noexcept = default;

void TagLogFiles::LogFile::UpdateCRC(unsigned char const* data, unsigned int length)
{
    // Continues from the CRC so far, which starts at 0, so feeding a file in pieces gives the same
    // result as one call over all of it.
    m_CRC = static_cast<uint32_t>(crc32(m_CRC, data, length));
}

uint32_t TagLogFiles::LogFile::GetCompressedSize() const
{
    return m_pCompressed ? m_pCompressed->GetTotalDataSize() : 0;
}

// Both sizes must be 0 for "stored". An empty file that could be read still gets the closing block
// of a deflate stream, so its compressed size is above 0 and it counts as deflate.
uint16_t TagLogFiles::LogFile::CompressionMethod() const
{
    // An entry whose file could not be read holds no deflate stream at all;
    // stored with no data it is still a valid, empty archive entry.
    return GetCompressedSize() == 0 && m_Size == 0 ? MethodStored : MethodDeflate;
}

void TagLogFiles::LogFile::SaveLogFile(CBinaryOutput& out) const
{
    out << m_Name << m_CRC << m_Modified << m_Size << GetCompressedSize();
    WriteCompressedData(out);
}

void TagLogFiles::LogFile::LoadLogFile(CBinaryInput& in)
{
    // Everything is read into locals first and assigned only at the end, so a throw on the way
    // leaves this entry as it was.
    std::string name;
    in >> name;
    if (!IsPlainFileName(name))
        throw std::invalid_argument("invalid file name");
    uint32_t crc;
    CZVTimestamp modified;
    uint32_t size;
    uint32_t compressedSize;
    in >> crc >> modified >> size >> compressedSize;
    // Must come before the buffer is created and filled, as the size comes from the input.
    RequireInputBytes(in, compressedSize);
    std::unique_ptr<BinaryOutputBuffer> compressed;
    if (compressedSize > 0) {
        compressed = std::make_unique<BinaryOutputBuffer>(BinaryStringLengthNotAllowed);
        compressed->ReadDataFromBinaryInput(compressedSize, in);
    }
    m_Name = std::move(name);
    m_CRC = crc;
    m_Modified = modified;
    m_Size = size;
    m_pCompressed = std::move(compressed);
}

bool TagLogFiles::LogFile::ZipSaveModificationTimeAsDosDateTime(CBinaryOutput& out) const
{
    CZVTimestamp::TimestampStruct t;
    m_Modified.GetTimestampStruct(t);
    // DOS time has 2-second steps: 13:45:30 gives 13 * 2048 + 45 * 32 + 15 = 28079. The date
    // counts years from 1980: 9 March 2024 gives 44 * 512 + 3 * 32 + 9 = 22633. Earlier years are
    // raised to 1980, since the subtraction is unsigned and would wrap.
    unsigned const time = t.Hour * 2048 + t.Minute * 32 + t.Second / 2;
    unsigned const date = (std::max(t.Year, 1980u) - 1980) * 512 + t.Month * 32 + t.Day;
    return Put16(out, time & 0xFFFF) && Put16(out, date & 0xFFFF);
}

bool TagLogFiles::LogFile::ZipSaveFileName(CBinaryOutput& out) const
{
    return m_Name.empty() || out.Write(m_Name.data(), static_cast<unsigned>(m_Name.size()));
}

bool TagLogFiles::LogFile::WriteCompressedData(CBinaryOutput& out) const
{
    if (!m_pCompressed)
        return true;
    // Starts reading at the front again, as the same buffer may be written several times, to a
    // record and to archives. A piece is passed over only after it was written.
    m_pCompressed->BeginRead();
    unsigned char const* data;
    unsigned length;
    while (m_pCompressed->ReadNoCopy(data, length)) {
        if (!out.Write(data, length))
            return false;
        m_pCompressed->ReadAdvance(length);
    }
    return true;
}

// Fields shared by both headers, from the version needed to the name length.
bool TagLogFiles::LogFile::ZipSaveEntryFields(CBinaryOutput& out) const
{
    return Put16(out, VersionNeeded) && Put16(out, FlagUtf8Names) && Put16(out, CompressionMethod()) &&
           ZipSaveModificationTimeAsDosDateTime(out) && Put32(out, m_CRC) && Put32(out, GetCompressedSize()) &&
           Put32(out, m_Size) && Put16(out, static_cast<unsigned>(m_Name.size()));
}

bool TagLogFiles::LogFile::ZipFileSaveLocalFileHeader(CBinaryOutput& out) const
{
    // The 0 is the length of the extra field. With it the fixed part is 4 + 24 + 2 = 30 bytes, the
    // LocalHeaderBytes that SaveToZipFile reckons with.
    return Put32(out, LocalHeaderSignature) && ZipSaveEntryFields(out) && Put16(out, 0) && ZipSaveFileName(out);
}

bool TagLogFiles::LogFile::ZipFileSaveCentralDirectoryHeader(CBinaryOutput& out) const
{
    // The zeros are extra length, comment length, disk number, internal and external attributes.
    // The offset must already have been set by the local header pass of SaveToZipFile. Fixed part:
    // 4 + 2 + 24 + 8 + 4 + 4 = 46 bytes.
    return Put32(out, CentralHeaderSignature) && Put16(out, VersionMadeBy) && ZipSaveEntryFields(out) &&
           Put16(out, 0) && Put16(out, 0) && Put16(out, 0) && Put16(out, 0) && Put32(out, 0) &&
           Put32(out, m_LocalHeaderOffset) && ZipSaveFileName(out);
}

// --- TagLogFiles

TagLogFiles::TagLogFiles() = default;
TagLogFiles::~TagLogFiles() = default;

bool TagLogFiles::AddFilesFromWildCard(CZVFilePath const& folder, std::string const& wildcard)
{
    if (wildcard.find('/') != std::string::npos || wildcard.find('\\') != std::string::npos ||
        wildcard.find("..") != std::string::npos)
        return false;
    CZVFilePath pattern(folder);
    pattern.AppendFileName(wildcard);
    CZVFindFiles find;
    // No match is not an error: the set stays as it is and the result is true.
    if (!find.FirstFile(pattern.GetPath()))
        return true;
    do {
        // In a do-while loop, continue goes to the condition, so NextFile still moves on.
        if (find.IsDirectory())
            continue;
        std::string name;
        CZVTimestamp modified;
        find.GetName(name);
        find.GetModificationTime(modified);
        AddLogFile(folder, name, modified);
    } while (find.NextFile());
    return true;
}

void TagLogFiles::AddLogFile(CZVFilePath const& folder, std::string const& name, CZVTimestamp const& modified)
{
    // The entry is appended before the file is opened, so each early return below leaves it in the
    // set with size 0, CRC 0 and no data.
    m_Files.emplace_back(name, modified);
    LogFile& entry = m_Files.back();

    CZVFilePath path(folder);
    path.AppendFileName(name);
    ZVFileUnix file;
    if (!file.OpenFileForRead(path, false))
        return;
    // Zeroed so that zlib uses its default allocation functions.
    z_stream stream{};
    // The negative window size selects raw deflate without zlib header and trailer, the form a ZIP
    // entry holds.
    if (deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return;
    entry.m_pCompressed = std::make_unique<BinaryOutputBuffer>(BinaryStringLengthNotAllowed);

    unsigned char piece[PieceSize];
    for (;;) {
        unsigned count = 0;
        if (!file.ReadBytes(piece, sizeof piece, count) || count == 0)
            break;
        // The ZIP sizes are 32 bits: a larger file ends there.
        count = std::min<uint32_t>(count, UINT32_MAX - entry.m_Size);
        if (count == 0)
            break;
        // Size and CRC describe the uncompressed bytes, so both are updated from the piece as
        // read, after its length was cut.
        entry.m_Size += count;
        entry.UpdateCRC(piece, count);
        stream.next_in = piece;
        stream.avail_in = count;
        DeflateInto(stream, Z_NO_FLUSH, *entry.m_pCompressed);
    }
    // Without Z_FINISH the input zlib still holds and the final block would be missing, and the
    // data could not be unpacked to its end.
    stream.next_in = nullptr;
    stream.avail_in = 0;
    DeflateInto(stream, Z_FINISH, *entry.m_pCompressed);
    deflateEnd(&stream);
}

void TagLogFiles::SaveTagLogFiles(CBinaryOutput& out) const
{
    out << static_cast<unsigned int>(m_Files.size());
    for (LogFile const& file : m_Files)
        file.SaveLogFile(out);
}

void TagLogFiles::LoadTagLogFiles(CBinaryInput& in)
{
    unsigned int count;
    in >> count;
    // A record takes at least 21 bytes, so a count of 1000 needs 21,000 bytes left. The product is
    // 64 bits wide, as a large count would wrap in 32.
    RequireInputBytes(in, uint64_t(count) * MinimumRecordBytes);
    std::list<LogFile> loaded;
    for (unsigned int i = 0; i < count; ++i) {
        loaded.emplace_back(std::string(), CZVTimestamp());
        loaded.back().LoadLogFile(in);
    }
    // Moves the list nodes without copying; until here m_Files is untouched, so a throw while
    // loading drops only the local list.
    m_Files.splice(m_Files.end(), loaded);
}

bool TagLogFiles::ZipSaveEndOfCentralDirectoryRecord(CBinaryOutput& out) const
{
    unsigned const entries = static_cast<unsigned>(m_Files.size()) & 0xFFFF;
    return Put32(out, EndOfCentralDirectorySignature) && Put16(out, 0) && Put16(out, 0) && Put16(out, entries) &&
           Put16(out, entries) && Put32(out, m_CentralDirectoryEnd - m_CentralDirectoryOffset) &&
           Put32(out, m_CentralDirectoryOffset) && Put16(out, 0);
}

bool TagLogFiles::SaveToZipFile(CZVFilePath const& path, std::string& errorText) const
{
    errorText.clear();
    // Without ZIP64 every count, offset and size must fit its field.
    if (m_Files.size() > MaxZipEntries) {
        errorText = "Too many files for a ZIP archive (at most 65535)";
        return false;
    }
    // Sums the exact archive size in 64 bits. One file "a.log" with 100 compressed bytes gives 22
    // + 30 + 46 + 2 * 5 + 100 = 208. When the total fits 32 bits, every offset does too.
    uint64_t total = EndRecordBytes;
    for (LogFile const& file : m_Files) {
        if (file.m_Name.size() > MaxZipNameBytes) {
            errorText = "File name too long for a ZIP archive: " + file.m_Name.substr(0, 64) + "...";
            return false;
        }
        total += LocalHeaderBytes + CentralHeaderBytes + 2 * uint64_t(file.m_Name.size()) + file.GetCompressedSize();
    }
    if (total > MaxZipSize) {
        errorText = "ZIP archive would be larger than 4 GiB";
        return false;
    }

    CZVFilePath temporary(path);
    temporary.AppendName("Temp");
    CBinaryOutputFile out(BinaryStringLengthNotAllowed);
    // Takes the error text before closing and erasing, then returns false so that callers can
    // return its result directly.
    auto fail = [&](CZVError const& error) {
        char text[257];
        error.GetLastErrorString(text, sizeof text);
        errorText = text;
        out.CloseFile();
        temporary.EraseFile();
        return false;
    };
    if (!out.OpenTransacted(path))
        return fail(out);

    for (LogFile const& file : m_Files) {
        // Kept in the entry for the central directory pass below. With "a.log" of 100 compressed
        // bytes first, the second entry starts at 30 + 5 + 100 = 135. These offsets are mutable
        // members, so saves of one set must not overlap.
        file.m_LocalHeaderOffset = out.GetTotalWriteLength();
        if (!file.ZipFileSaveLocalFileHeader(out) || !file.WriteCompressedData(out))
            return fail(out);
    }
    m_CentralDirectoryOffset = out.GetTotalWriteLength();
    for (LogFile const& file : m_Files)
        if (!file.ZipFileSaveCentralDirectoryHeader(out))
            return fail(out);
    // Must be set before the end record, which stores the directory's size as end minus start.
    m_CentralDirectoryEnd = out.GetTotalWriteLength();
    if (!ZipSaveEndOfCentralDirectoryRecord(out))
        return fail(out);
    COutputLogNull log;
    if (!out.CloseAndCommitTransactedFile(&log))
        return fail(out);
    return true;
}
