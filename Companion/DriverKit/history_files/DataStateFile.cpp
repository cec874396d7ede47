/*
 * Saves and loads tag states as one checksummed block of records. On the way out, Begin puts the
 * header in a pending buffer, WriteRecord appends to it, and Flush moves it to the file and into
 * the running CRC, which Commit writes last; the calls must come in that order, and after a
 * failure the writer refuses further work until the next Begin. On the way in, LoadFromBytes
 * checks the CRC and walks every record before the sink sees the first, so damage found late in
 * the file cannot leave half the tags loaded.
 */
#include "DataStateFile.h"

#include "BinaryInputFile.h"
#include "BinaryInputFromReadOnlyData.h"
#include "InputBytesLeft.h"
#include "OutputLog.h"
#include "ZVFilePath.h"

#include <zlib.h>

#include <cstring>
#include <exception>
#include <stdexcept>

namespace {

constexpr BinaryStringLength StringMode = BinaryStringLength7Bit;
// Smallest record: two empty names (one length byte each) and the length.
constexpr unsigned MinimumRecordBytes = 1 + 1 + 4;
// Magic, format, version and record count: 14 bytes, so with the trailer the shortest file the
// reader accepts has 18.
constexpr unsigned HeaderBytes = 4 + 4 + 2 + 4;
constexpr unsigned TrailerBytes = 4;

uint32_t Crc(uint32_t crc, void const* data, size_t n)
{
    auto const* bytes = static_cast<Bytef const*>(data);
    while (n > 0) {
        // zlib takes the length as uInt, which can be narrower than size_t, so long input goes in
        // pieces of at most 1 GiB: 2.5 GiB runs as 1, 1 and 0.5.
        uInt const chunk = n > 0x40000000u ? 0x40000000u : static_cast<uInt>(n);
        crc = static_cast<uint32_t>(crc32(crc, bytes, chunk));
        bytes += chunk;
        n -= chunk;
    }
    return crc;
}

// A string in the stream's form: its code-point count, then each code point
// as a UTF-8 character. ASCII text is its own encoding, so it goes in one
// write.
void WriteName(CBinaryOutput& out, std::string const& text)
{
    // The prefix counts code points, not bytes: "é" is two bytes but counts as 1. The byte size is
    // the right count only while every byte is below 0x80.
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) {
            out.WriteWString(text);
            return;
        }
    out.WriteStringLength(static_cast<int>(text.size()));
    out.Write(text.data(), static_cast<unsigned>(text.size()));
}

uint32_t ReadU32(unsigned char const* p)
{
    // Put together byte by byte, so neither the alignment of p nor the machine's byte order
    // matters: 01 02 00 00 gives 513.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

} // namespace

// Keeps a reference, so the vector must outlive this output.
DataStateFile::VectorOutput::VectorOutput(std::vector<unsigned char>& bytes)
    : CBinaryOutput(BinaryStringLength7Bit), m_Bytes(bytes)
{
}

bool DataStateFile::VectorOutput::Write(void const* data, unsigned n)
{
    size_t const used = m_Bytes.size();
    // Growing may move the vector's storage, so data must not point into the same vector.
    m_Bytes.resize(used + n);
    if (n > 0)
        std::memcpy(m_Bytes.data() + used, data, n);
    return true;
}

uint16_t DataStateFile::TranslateProductVersionToDataStateVersion(uint16_t productVersion)
{
    // 299 gives 1, 300 gives 2.
    return productVersion < 300 ? 1 : 2;
}

// m_bFailed starts out true, so WriteRecord and Commit return false until Begin has run.
CDataStateFileWriter::CDataStateFileWriter() : m_File(StringMode) {}

CDataStateFileWriter::~CDataStateFileWriter() = default;

std::string CDataStateFileWriter::FileError() const
{
    char text[256];
    m_File.GetLastErrorString(text, sizeof text);
    return text[0] != 0 ? text : "not written";
}

bool CDataStateFileWriter::Fail(COutputLog& log, std::string const& reason)
{
    log.PrintError("Data state file '%s' not saved: %s", m_Path.c_str(), reason.c_str());
    m_Failure = reason;
    m_bFailed = true;
    return false;
}

bool CDataStateFileWriter::Flush()
{
    if (m_bFailed)
        return false;
    if (m_Pending.empty())
        return true;
    if (!m_File.Write(m_Pending.data(), static_cast<unsigned>(m_Pending.size())))
        return Fail(*m_pLog, FileError());
    // The CRC takes exactly the bytes just written, in file order; the reader computes it over the
    // same bytes in one run.
    m_Crc = Crc(m_Crc, m_Pending.data(), m_Pending.size());
    m_Pending.clear();
    return true;
}

bool CDataStateFileWriter::Begin(CZVFilePath const& path, uint16_t dataStateVersion, uint32_t recordCount,
                                 COutputLog& log)
{
    // Flush and WriteRecord log through this pointer, so the log must live until the save ends.
    m_pLog = &log;
    m_Path = path.GetPath();
    m_Crc = Crc(0, nullptr, 0);
    m_Announced = recordCount;
    m_Written = 0;
    m_Pending.clear();
    m_Pending.reserve(2 * FlushBytes);
    m_bFailed = false;
    m_Failure.clear();
    if (!m_File.OpenTransacted(path))
        return Fail(log, "cannot create: " + FileError());
    // The header only goes to the pending buffer here; it reaches the file and the CRC with the
    // first Flush.
    DataStateFile::VectorOutput out(m_Pending);
    out.Write(DataStateFile::Magic, sizeof DataStateFile::Magic);
    out << DataStateFile::Format << dataStateVersion << recordCount;
    return true;
}

bool CDataStateFileWriter::WriteRecord(std::string const& fullName, std::string const& typeName,
                                       std::function<void(CBinaryOutput&)> const& save)
{
    if (m_bFailed)
        return false;
    // Names, a place for the length, the state, then the length filled in.
    DataStateFile::VectorOutput out(m_Pending);
    WriteName(out, fullName);
    WriteName(out, typeName);
    // An index rather than a pointer, because save may grow the vector and move its bytes. Right
    // after the header, a record "T0" of type "Text" has its length at 14 + 3 + 5 = 22; if the
    // buffer then ends at 31, the state is 31 - 22 - 4 = 5 bytes.
    size_t const lengthAt = m_Pending.size();
    m_Pending.resize(lengthAt + 4);
    save(out);
    size_t const length = m_Pending.size() - lengthAt - 4;
    if (length > UINT32_MAX)
        return Fail(*m_pLog, "the data state of tag '" + fullName + "' is too large");
    for (int i = 0; i < 4; ++i)
        m_Pending[lengthAt + i] = static_cast<unsigned char>(length >> (8 * i));
    ++m_Written;
    // Flushing happens only between records, so a length is always filled in before its bytes
    // leave the buffer.
    return m_Pending.size() < FlushBytes || Flush();
}

bool CDataStateFileWriter::WriteRecord(std::string const& fullName, std::string const& typeName, void const* bytes,
                                       uint32_t length)
{
    return WriteRecord(fullName, typeName, [&](CBinaryOutput& out) { out.Write(bytes, length); });
}

bool CDataStateFileWriter::Commit(COutputLog& log)
{
    // A wrong count sets m_bFailed, which makes the Flush below return false and leads to the
    // discard.
    if (!m_bFailed && m_Written != m_Announced)
        Fail(log, std::to_string(m_Announced) + " records announced, " + std::to_string(m_Written) + " written");
    // A save that cannot be committed leaves no partial file behind (on a
    // full disk it would hold the space the next save needs).
    if (!Flush()) {
        m_File.DiscardTransactedFile();
        return false;
    }
    // Taken after the last Flush, when m_Crc covers everything, and written straight to the file
    // so that the CRC does not include itself.
    unsigned char trailer[4];
    for (int i = 0; i < 4; ++i)
        trailer[i] = static_cast<unsigned char>(m_Crc >> (8 * i));
    // A writer commits once per Begin.
    m_bFailed = true;
    if (m_File.Write(trailer, sizeof trailer) && m_File.CloseAndCommitTransactedFile(&log))
        return true;
    // The error text is read before the discard, which is another operation on the same file.
    Fail(log, FileError());
    m_File.DiscardTransactedFile();
    return false;
}

bool CDataStateFileReader::Load(CZVFilePath const& path, CDataStateRecordSink& sink, COutputLog& log)
{
    CBinaryInputFile file(StringMode);
    if (!file.OpenBinaryFile(path)) {
        log.PrintError("Data state file '%s' cannot be opened", path.GetPathCStr());
        return false;
    }
    unsigned const size = file.GetFileSize();
    std::vector<unsigned char> bytes(size);
    // An empty file skips the read and is refused by the size check in LoadFromBytes.
    if (size > 0 && !file.TryRead(bytes.data(), size)) {
        log.PrintError("Data state file '%s' cannot be read", path.GetPathCStr());
        return false;
    }
    return LoadFromBytes(bytes.data(), bytes.size(), sink, log);
}

bool CDataStateFileReader::LoadFromBytes(unsigned char const* data, size_t size, CDataStateRecordSink& sink,
                                         COutputLog& log)
{
    // The size test comes first: it keeps memcmp and the subtraction below within the data. The
    // upper bound is there because the stream takes an unsigned length.
    if (size < HeaderBytes + TrailerBytes || size > UINT32_MAX || std::memcmp(data, DataStateFile::Magic, 4) != 0) {
        log.PrintError("Data state file: not a data state file; nothing loaded");
        return false;
    }
    size_t const body = size - TrailerBytes;
    if (Crc(Crc(0, nullptr, 0), data, body) != ReadU32(data + body)) {
        log.PrintError("Data state file: CRC mismatch; nothing loaded, the file is kept");
        return false;
    }
    // The stream ends before the CRC, so no record can run into it.
    BinaryInputFromReadOnlyData in(StringMode, data, static_cast<unsigned>(body));
    uint32_t format = 0;
    uint16_t version = 0;
    uint32_t count = 0;
    struct Record {
        std::string m_FullName;
        std::string m_TypeName;
        // Position in data, not a copy of the state; the second pass reads from the caller's
        // bytes.
        unsigned m_Offset;
        uint32_t m_Length;
    };
    std::vector<Record> records;
    try {
        in.SkipBytes(4);
        in >> format >> version >> count;
        if (format != DataStateFile::Format) {
            log.PrintError("Data state file: format %u is not known; nothing loaded", format);
            return false;
        }
        // Must precede the reserve, which would otherwise allocate for whatever count the file
        // claims. With 12 bytes left, at most 2 records of 6 bytes fit, so a count of 3 is
        // refused.
        RequireInputEntries(in, count, MinimumRecordBytes, "record count");
        records.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            Record record;
            in.ReadWString(DataStateFile::MaxNameCodePoints, record.m_FullName);
            in.ReadWString(DataStateFile::MaxNameCodePoints, record.m_TypeName);
            in >> record.m_Length;
            RequireInputBytes(in, record.m_Length);
            // Tell counts from the start of data, since the stream began there and the magic was
            // skipped, not cut off.
            record.m_Offset = in.Tell();
            in.SkipBytes(record.m_Length);
            records.push_back(std::move(record));
        }
        if (!in.IsEOF()) {
            log.PrintError("Data state file: %u bytes after the last record; nothing loaded",
                           static_cast<unsigned>(InputBytesLeft(in)));
            return false;
        }
    } catch (std::exception const& e) {
        log.PrintError("Data state file: damaged (%s); nothing loaded", e.what());
        return false;
    }

    for (Record const& record : records) {
        // Each record has its own stream and its own try, so a tag that reads too far or throws
        // does not shift or stop the next one.
        BinaryInputFromReadOnlyData state(StringMode, data + record.m_Offset, record.m_Length);
        try {
            sink.LoadRecord(record.m_FullName, record.m_TypeName, version, state);
            if (!state.IsEOF())
                log.PrintWarning("Data state of tag '%s': %u bytes left unread", record.m_FullName.c_str(),
                                 static_cast<unsigned>(InputBytesLeft(state)));
        } catch (std::exception const& e) {
            log.PrintError("Data state of tag '%s' not loaded: %s", record.m_FullName.c_str(), e.what());
        } catch (...) {
            // Catches what is not derived from std::exception, which has no text to log.
            log.PrintError("Data state of tag '%s' not loaded", record.m_FullName.c_str());
        }
    }
    return true;
}
