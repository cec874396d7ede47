/*
 * Keeps one table of fixed-size records in memory and mirrors it to a file made of a header
 * followed by equal slots, each holding a record or marked free. Loading fills m_Records and
 * m_FreeSlots by slot number; the record methods change these maps and set change flags, and
 * FlushDataTable() later writes either the changed slots in place or the file anew. Flags and
 * per-slot state bits are kept apart for the file and the standby, so a flush leaves what the
 * standby is owed untouched. BeginStatement() and EndStatement() bracket changes that may have to
 * be taken back. Methods that take UserDefinedDataTableLock call others that take it again, so the
 * lock has to be re-entrant.
 */
#include "UserDefinedDataTable.h"

#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutput.h"
#include "BinaryOutputBuffer.h"
#include "BinaryOutputFile.h"
#include "BinaryOutputToTextOutput.h"
#include "CoreModule.h"
#include "DamagedFilePath.h"
#include "ErrorLocation.h"
#include "ErrorLog.h"
#include "OutputLog.h"
#include "SqlColumnList.h"
#include "SqlCommandOnServer.h"
#include "SqlDataSourceList.h"
#include "SqlExecuteContext.h"
#include "SqlIndexList.h"
#include "SqlParseContext.h"
#include "SqlSemanticContext.h"
#include "SqlValue.h"
#include "TextInputZVString.h"
#include "TextOutput.h"
#include "TextOutputString.h"
#include "ValueExpression.h"
#include "ZVFile.h"
#include "ZVFileSystem.h"
#include "ZVRegularFile.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <set>

namespace {

// Message numbers handed to LogError() together with g_CoreModule. The arguments differ per
// number: MsgValueDoesNotFit gets the column name, the refused value as text and the column's
// declaration, while MsgOneGeneratedColumn gets none.
enum : unsigned {
    MsgNotNullWithNulls = 902,
    MsgCannotWriteNull = 905,
    MsgOneGeneratedColumn = 908,
    MsgGeneratedNotInteger = 909,
    MsgGeneratedAlways = 910,
    MsgEmptyName = 911,
    MsgDuplicateName = 912,
    MsgNameTooLong = 913,
    MsgRowLimit = 914,
    MsgDefaultNullNotAllowed = 918,
    MsgValueDoesNotFit = 925,
    MsgTextTooLong = 926,
    MsgImageDoesNotLoad = 927,
};

// Written as the first byte of a cell that holds a value. Readers only test that byte against
// zero, so other nonzero bytes count as present too, and a cell of all zeros is NULL.
constexpr unsigned PresentByte = 0xFF;

// Bytes of zeros for free slots, written in pieces of this buffer.
uint8_t const g_Zeros[4096] = {};

// Reads the file whole; false with the file's error when it cannot be opened
// or read.
bool ReadWholeFile(ZVFileSystemInterface* fileSystem, CZVFilePath const& path, std::vector<uint8_t>& bytes,
                   int& error, bool& opened)
{
    // The opened result lets the caller tell a file that is not there from one that is there but
    // cannot be read; InitialiseDataTable() treats only the first as a new table.
    std::unique_ptr<ZVFile> file(fileSystem->GetFile());
    opened = file->OpenFileForRead(path, false);
    if (!opened) {
        error = file->GetLastError();
        return false;
    }
    unsigned long long const size = file->GetFileSize();
    // Sizes are passed on as 32-bit numbers, so a file above 0x7FFFFFFF bytes (2,147,483,647) is
    // refused with EFBIG before a buffer is allocated for it.
    if (size > 0x7FFFFFFFu) {
        error = EFBIG;
        file->CloseFile();
        return false;
    }
    bytes.resize(size);
    unsigned got = 0;
    // An empty file succeeds without a read, since the vector then has no storage to read into. A
    // read that returns fewer bytes than the size counts as a failure even when the call itself
    // succeeded, and gets EIO if the file reports no error.
    bool const ok = size == 0 || (file->ReadBytes(bytes.data(), unsigned(size), got) && got == size);
    if (!ok)
        error = file->GetLastError() != 0 ? file->GetLastError() : EIO;
    file->CloseFile();
    return ok;
}

// Stores the low byte first whatever the machine's own byte order, so that files can be exchanged.
// 902 (0x386) becomes 86 03 00 00, and GetU32() turns these bytes back into 902.
void PutU32(uint8_t* at, uint32_t value)
{
    for (unsigned i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetU32(uint8_t const* at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// zlib takes the length as a uInt, so longer data is fed in pieces of at most 0x40000000 bytes,
// each continuing the value of the one before. 0x60000000 bytes go as 0x40000000 and then
// 0x20000000, with the same result as a single pass.
uint32_t Crc(uint8_t const* data, size_t size)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    while (size > 0) {
        uInt const n = size > 0x40000000u ? 0x40000000u : static_cast<uInt>(size);
        crc = crc32(crc, data, n);
        data += n;
        size -= n;
    }
    return static_cast<uint32_t>(crc);
}

// The check value of a slot: the CRC-32 of its index (so that a slot found
// at another place fails too), its marker and its record bytes (zeros for a
// free slot, when bytes is null).
uint32_t SlotCheck(uint32_t slot, uint8_t marker, uint8_t const* bytes, uint32_t size)
{
    uint8_t head[5];
    PutU32(head, slot);
    head[4] = marker;
    // The index and marker go in as five bytes ahead of the record, the index low byte first. The
    // order is part of the file format: changing it would make the slots of existing files fail
    // their check.
    uLong crc = crc32(crc32(0L, Z_NULL, 0), head, sizeof head);
    if (bytes != nullptr)
        return static_cast<uint32_t>(crc32(crc, bytes, size));
    // Feeding zeros gives the same value as passing a buffer of that many zero bytes. That is why
    // a free slot built with a null pointer here later matches when LoadTableImage() passes the
    // bytes it read. A record size of 5000 is fed as 4096 and then 904 bytes.
    while (size > 0) {
        uint32_t const n = size < sizeof g_Zeros ? size : uint32_t(sizeof g_Zeros);
        crc = crc32(crc, g_Zeros, n);
        size -= n;
    }
    return static_cast<uint32_t>(crc);
}

// A slot as the checked file holds it: marker, record bytes (zeros for a
// free slot) and check value.
void BuildCheckedSlot(uint32_t slot, uint8_t marker, uint8_t const* bytes, uint32_t size, std::vector<uint8_t>& out)
{
    // For a record size of 8 the marker is at byte 0, the record at 1 to 8 and the check value at
    // 9 to 12. The assign() also clears what the buffer held from the slot before, so callers can
    // reuse one vector for a whole loop and a free slot comes out as zeros.
    out.assign(size_t(size) + 1 + UserDefinedDataTable::CheckBytes, 0);
    out[0] = marker;
    if (bytes != nullptr)
        std::memcpy(out.data() + 1, bytes, size);
    PutU32(out.data() + 1 + size, SlotCheck(slot, marker, bytes, size));
}

std::string ErrorText(CZVError const& error)
{
    char text[256];
    error.GetLastErrorString(text, sizeof text);
    return text;
}

// The cell's value of the column type; STRING and WSTRING counts are kept
// within the cell, whatever a file held.
void ReadCell(CSqlValueType const& type, uint8_t const* cell, CSqlValue& value)
{
    // Only the presence byte decides on NULL; the data bytes behind it are not looked at.
    if (cell[0] == 0) {
        value.SetNull();
        return;
    }
    uint8_t const* data = cell + 1;
    uint32_t const size = type.GetRawDataSize();
    ElementaryType const elementary = type.GetType();
    if (elementary == ET_STRING || elementary == ET_WSTRING) {
        unsigned const unit = elementary == ET_STRING ? 1 : 2;
        unsigned count = data[0] | (unsigned(data[1]) << 8);
        // The two bytes of the count come off the data size before it is divided by the unit. A
        // WSTRING with 22 data bytes holds at most (22 - 2) / 2 = 10 units, so a stored count of
        // 300 (bytes 2C 01) is cut to 10 and the loop below stays inside the cell.
        if (count > (size - 2) / unit)
            count = (size - 2) / unit;
        if (elementary == ET_STRING) {
            value.SetUtf8StringFromVMString(data + 2, count);
        } else {
            // The units are put together byte by byte because the data in a record need not be
            // aligned for 16-bit access and is stored low byte first.
            std::vector<unsigned short> units(count);
            for (unsigned i = 0; i < count; ++i)
                units[i] = static_cast<unsigned short>(data[2 + 2 * i] | (data[3 + 2 * i] << 8));
            value.SetUtf16StringFromVMWString(units.data(), count);
        }
        return;
    }
    if (!value.SetFromDataBytes(elementary, data, size))
        value.SetNull();
}

// Converts a defined value to the type and writes its raw bytes into the
// cell (marking it present); false when the conversion failed (logged).
bool WriteCell(CSqlValueType const& type, CSqlValue value, uint8_t* cell, CErrorLog& errors)
{
    uint32_t const size = type.GetRawDataSize();
    ErrorLocationNull nowhere;
    // The value is a copy, so the conversion does not reach the caller's value. When it fails the
    // cell has not been touched yet, and SetNewMetadata() relies on being able to fill in such a
    // cell itself.
    if (value.GetType() != type.GetType() && !value.ChangeType(errors, nowhere, type.GetType()))
        return false;
    cell[0] = PresentByte;
    // The whole data area is cleared first so that a short text written over a longer one leaves
    // no old bytes behind it.
    std::memset(cell + 1, 0, size);
    return value.GetRawData(cell + 1, size);
}

// Converts a value stored into the column to the column's type. A value
// the column cannot hold is refused with a message naming the column, as a
// statement's parameter is: a number out of the type's range (never
// wrapped into it), a fraction for a whole-number type, a whole number a
// REAL or LREAL does not hold exactly, a text that is no number for a
// number, and a text longer than the column (never cut to it). A NULL
// passes.
bool ConvertForColumn(DatabaseTableMetadata::Column const& column, CSqlValue& value, CErrorLog& errors)
{
    CSqlValueType const& type = column.m_Type;
    char const* const name = column.m_Name.GetValue().c_str();
    CTextOutputString declaration;
    type.GetDeclaration(declaration);
    // The conversion works on value itself, so the original is kept to show in the message what
    // was given.
    CSqlValue const given = value;
    if (!ConvertSqlValueToFit(value, type.GetType(), errors)) {
        CTextOutputString text;
        given.GetAsText(nullptr, text);
        errors.LogError(g_CoreModule, MsgValueDoesNotFit, name, text.GetString().c_str(),
                        declaration.GetString().c_str());
        return false;
    }
    ElementaryType const elementary = type.GetType();
    // The raw size includes two bytes of count: a WSTRING value of 8 raw bytes has (8 - 2) / 2 = 3
    // units, which are compared with the declared length. NULL is left out because it has no text
    // to measure.
    if (!value.IsNull() && (elementary == ET_STRING || elementary == ET_WSTRING)) {
        // The column's length counts bytes of a STRING, UTF-16 units of a
        // WSTRING: what its cell holds.
        unsigned const length = (value.GetRawDataSize() - 2) / (elementary == ET_STRING ? 1 : 2);
        if (length > type.GetLength()) {
            errors.LogError(g_CoreModule, MsgTextTooLong, name, length, declaration.GetString().c_str());
            return false;
        }
    }
    return true;
}

} // namespace

// --- ModifiedState -----------------------------------------------------------

void UserDefinedDataTable::ModifiedState::Merge(ModifiedState const& other)
{
    // Flags are only ever added here, never cleared, so merging a state without changes leaves
    // this one as it was.
    m_bRecordsChanged = m_bRecordsChanged || other.m_bRecordsChanged;
    m_bAutoGeneratedValueChanged = m_bAutoGeneratedValueChanged || other.m_bAutoGeneratedValueChanged;
    m_bRewriteTable = m_bRewriteTable || other.m_bRewriteTable;
}

char const* UserDefinedDataTable::ModifiedState::GetText() const
{
    // The flags can be set together, and only the farthest-reaching one is named: a rewrite covers
    // the counter and the records as well.
    if (m_bRewriteTable)
        return "Rewrite Table";
    if (m_bAutoGeneratedValueChanged)
        return "AutogeneratedColumnValue Changed";
    if (m_bRecordsChanged)
        return "Records Changed";
    return "No Changes";
}

// --- Life ----------------------------------------------------------------------

UserDefinedDataTable::UserDefinedDataTable(ZVFileSystemInterface* fileSystem)
    : m_pFileSystem(fileSystem != nullptr ? fileSystem : ZVFileSystem::GetInstance())
{
}

UserDefinedDataTable::~UserDefinedDataTable() = default;

void UserDefinedDataTable::AddRef()
{
    m_RefCount.Increment();
}

void UserDefinedDataTable::Release()
{
    // The last Release() destroys the object, so it has to live on the heap and must not be used
    // by a caller that has given up its reference.
    if (m_RefCount.Decrement() == 0)
        delete this;
}

// Leaves the path, the change flags, the damage note and the standby's state alone; the caller
// deals with those. A data start of 0 means that no header is known to be on disk, which makes
// FlushDataTable() write the whole file rather than single slots.
void UserDefinedDataTable::ResetToEmpty()
{
    m_Metadata.InitialiseNew();
    m_NextAutoGeneratedValue = 1;
    m_RecordSize = 0;
    m_DataStart = 0;
    m_SlotCount = 0;
    m_DiskVersion = CheckedFileVersion;
    m_Records.clear();
    m_FreeSlots.clear();
    m_Columns.clear();
}

// Returns true for a file that loaded whole and for one that does not exist, false for damage or a
// read error. The table can be used after false as well: it then holds the intact records, or
// none, and GetDamageNote() tells what happened.
bool UserDefinedDataTable::InitialiseDataTable(CZVFilePath const& path, COutputLog* log)
{
    UserDefinedDataTableLock lock(*this);
    m_FilePath = path;
    m_FilePath.GetNameAndExtension(m_FileName);
    ResetToEmpty();
    m_FileState.Clear();
    m_StandbyState.Clear();
    // Whatever the standby holds may differ from what is loaded now, so the table is marked for a
    // whole transfer from the start.
    m_StandbyState.m_bRewriteTable = true;

    m_bFileKept = false;
    std::vector<uint8_t> bytes;
    int error = 0;
    bool opened = false;
    COutputLogToRawList reasons;
    m_DamageNote.clear();
    if (ReadWholeFile(m_pFileSystem, path, bytes, error, opened)) {
        ImageDamage damage;
        // Two degrees of failure are told apart: an image whose header or columns do not load
        // returns false and takes the path that moves the file aside, while one with bad slots or
        // a broken tail loads and is handled by KeepDamagedFileAside().
        if (LoadTableImage(bytes.data(), bytes.size(), &reasons, &damage)) {
            if (damage.Any()) {
                KeepDamagedFileAside(bytes, damage, log);
                return false;
            }
            // A file of an older build gets its check values at the next
            // flush.
            if (m_DiskVersion != CheckedFileVersion)
                m_FileState.m_bRewriteTable = true;
            return true;
        }
        // The file could be read but its content does not load, so there is no file system error;
        // EILSEQ stands in for it in the error summary.
        error = EILSEQ;
    } else if (!opened && error == ENOENT) {
        // No file is the normal start of a new table. With the data start still 0, the first flush
        // that has changes to write creates the file.
        return true;
    } else {
        reasons.PrintError("DatabaseTable.%s: Error reading '%s': %s", m_DiagnosticName.c_str(),
                           m_FilePath.GetPathCStr(), ZVRegularFile::ErrorText(error).c_str());
    }

    // What the file holds could not be read: it is moved aside, and when
    // even that fails it is kept as it is and never written over.
    m_ErrorSummary.AddFileSystemError(error);
    CZVFilePath aside;
    bool const moved = MoveDamagedFileAside(m_FilePath, aside);
    // While this is set, FlushDataTable() refuses to write, DeleteDataTableFile() refuses to
    // erase, and RenameDataTable() leaves the old file in place. It is the only thing that keeps
    // an unreadable file that could not be moved from being overwritten by an empty table.
    m_bFileKept = !moved;
    m_DamageNote = "The stored file '" + m_FilePath.GetPath() + "' could not be loaded and " +
                   (moved ? "was moved to '" + aside.GetPath() + "'; the table started empty"
                          : "could not be moved aside; it is not written over");
    if (log != nullptr) {
        // The reasons were collected without regard to log, because the caller may pass none; they
        // are forwarded ahead of the summary line so that the cause is read first.
        reasons.ForwardOutputLog(log);
        if (moved)
            log->PrintError("DatabaseTable.%s: '%s' could not be loaded and was moved to '%s'; the table starts empty",
                            m_DiagnosticName.c_str(), m_FileName.c_str(), aside.GetPathCStr());
        else
            log->PrintError("DatabaseTable.%s: '%s' could not be loaded nor moved aside; it is not written over",
                            m_DiagnosticName.c_str(), m_FileName.c_str());
    }
    return false;
}

// Called after LoadTableImage() has already filled the table with the intact records. A flush
// turns the damaged slots into free ones, so it is only allowed once the original bytes exist in a
// second file.
void UserDefinedDataTable::KeepDamagedFileAside(std::vector<uint8_t> const& bytes, ImageDamage const& damage,
                                                COutputLog* log)
{
    m_ErrorSummary.AddFileSystemError(EILSEQ);
    // A copy, written whole before it takes its name, so that the file
    // stays where it is (with the intact records) until the next flush
    // has written it anew.
    CZVFilePath aside = DamagedFilePath(m_FilePath);
    bool kept = false;
    // A file that already has the name is not replaced. The copy then counts as not kept, and the
    // damaged original becomes read-only for this table instead.
    if (!aside.FileExists()) {
        CBinaryOutputFile copy(m_pFileSystem, BinaryStringLength7Bit);
        if (copy.OpenTransacted(aside)) {
            COutputLogToRawList commitLog;
            copy.Write(bytes.data(), static_cast<unsigned>(bytes.size()));
            // The write error is tested before the commit, so a copy that is cut short never takes
            // its final name; it is discarded instead.
            kept = copy.GetLastError() == 0 && copy.CloseAndCommitTransactedFile(&commitLog);
            if (!kept)
                copy.DiscardTransactedFile();
        }
    }
    if (kept) {
        aside.MakeOwnerOnly();
        // The rewrite is needed even if no record changes, because only RewriteFile() gives the
        // damaged slots a valid free marker and check value and returns them to use.
        m_FileState.m_bRewriteTable = true;
    }
    m_bFileKept = !kept;
    m_DamageNote = "The stored file '" + m_FilePath.GetPath() + "' is damaged (" + damage.GetText() + "): its " +
                   std::to_string(m_Records.size()) + " intact records are served, the damaged ones are not; " +
                   (kept ? "the file as it was is kept in '" + aside.GetPath() + "'"
                         : "no copy of it could be kept aside, so it is never written over");
    // Log lines are cut at 256 bytes: the path and what was found on one,
    // where the copy is on the next.
    if (log == nullptr)
        return;
    log->PrintError("DatabaseTable.%s: The stored file '%s' is damaged (%s)", m_DiagnosticName.c_str(),
                    m_FilePath.GetPathCStr(), damage.GetText().c_str());
    if (kept)
        log->PrintError("DatabaseTable.%s: Its %zu intact records are served, the damaged ones are not; the file as "
                        "it was is kept in '%s'",
                        m_DiagnosticName.c_str(), m_Records.size(), aside.GetPathCStr());
    else
        log->PrintError("DatabaseTable.%s: Its %zu intact records are served, the damaged ones are not; no copy of "
                        "the file could be kept aside, so it is never written over",
                        m_DiagnosticName.c_str(), m_Records.size());
}

std::string UserDefinedDataTable::GetDamageNote() const
{
    UserDefinedDataTableLock lock(*this);
    return m_DamageNote;
}

std::string UserDefinedDataTable::ImageDamage::GetText() const
{
    std::string text;
    if (!m_Slots.empty()) {
        text = m_Slots.size() == 1 ? "record slot #" : "record slots #";
        // At most five slots are listed by number. With seven damaged slots the text ends in "and
        // 2 more fail their check".
        size_t const shown = m_Slots.size() < 5 ? m_Slots.size() : 5;
        for (size_t i = 0; i < shown; ++i)
            text += (i > 0 ? ", #" : "") + std::to_string(m_Slots[i]);
        if (shown < m_Slots.size())
            text += " and " + std::to_string(m_Slots.size() - shown) + " more";
        text += m_Slots.size() == 1 ? " fails its check" : " fail their check";
    }
    // The two findings are joined by a semicolon only when both exist. Five surplus bytes alone
    // give "it does not end on a slot boundary (5 bytes past the last whole slot)".
    if (m_TailBytes != 0)
        text += (text.empty() ? "" : "; ") + std::string("it does not end on a slot boundary (") +
                std::to_string(m_TailBytes) + " bytes past the last whole slot)";
    return text;
}

// Tries out an image without touching the table: everything is read into locals and the method is
// const. It covers the header and the column rules, including that defaults fit their columns, but
// not the slots that follow.
bool UserDefinedDataTable::CheckTableImage(uint8_t const* data, size_t size, CErrorLog& errors) const
{
    COutputLogToString reasons;
    DatabaseTableMetadata metadata;
    int64_t next = 1;
    uint32_t dataStart = 0;
    uint16_t version = 0;
    if (!ReadImageHeader(data, size, &reasons, metadata, next, dataStart, version)) {
        std::string reason = reasons.GetOutputLog();
        // The output log ends its lines with line breaks, which would otherwise land in the middle
        // of the message built from them.
        while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r'))
            reason.pop_back();
        errors.LogError(g_CoreModule, MsgImageDoesNotLoad, reason.c_str());
        return false;
    }
    std::vector<std::shared_ptr<CValueExpression>> defaults;
    return CheckColumns(metadata, defaults, errors, true);
}

// The output parameters may be partly filled when this returns false, so callers pass locals and
// take them over only on success. Exceptions thrown while reading are turned into a log line here
// and do not leave the method.
bool UserDefinedDataTable::ReadImageHeader(uint8_t const* data, size_t size, COutputLog* log,
                                           DatabaseTableMetadata& metadata, int64_t& next, uint32_t& dataStart,
                                           uint16_t& version) const
{
    try {
        BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, data, static_cast<unsigned>(size));
        in >> version;
        if (version != FileVersion && version != CheckedFileVersion) {
            if (log != nullptr)
                log->PrintError("DatabaseTable.%s: '%s' has format version %d, where %d or %d was expected",
                                m_DiagnosticName.c_str(), m_FileName.c_str(), version, FileVersion,
                                CheckedFileVersion);
            return false;
        }
        metadata.LoadDatabaseTableMetadata(FileVersion, in);
        next = in.ReadInt64();
        if (version == CheckedFileVersion) {
            // The position is taken before the check value is read, because that value covers
            // everything in front of it: version, columns and counter. The data start is taken
            // after it, so it points to the first slot in both formats.
            uint32_t const headerEnd = in.Tell();
            uint32_t stored = 0;
            in >> stored;
            if (stored != Crc(data, headerEnd)) {
                if (log != nullptr)
                    log->PrintError("DatabaseTable.%s: The header of '%s' does not match its check value",
                                    m_DiagnosticName.c_str(), m_FileName.c_str());
                return false;
            }
        }
        dataStart = in.Tell();
        // Texts that are not valid UTF-8 change when written (each bad byte
        // becomes U+FFFD): the columns are taken as a rewrite would write
        // them, so that what loads now also loads after the next rewrite.
        BinaryOutputBuffer written(BinaryStringLength7Bit);
        metadata.SaveDatabaseTableMetadata(version, written);
        std::unique_ptr<unsigned char[]> bytes(written.ToByteArray());
        // The second reader works on the bytes owned by the pointer above, so both have to stay
        // alive until the columns have been loaded again.
        BinaryInputFromReadOnlyData again(BinaryStringLength7Bit, bytes.get(), written.GetTotalDataSize());
        metadata.LoadDatabaseTableMetadata(version, again);
    } catch (std::exception const& e) {
        if (log != nullptr)
            log->PrintError("DatabaseTable.%s: The header of '%s' does not load: %s", m_DiagnosticName.c_str(),
                            m_FileName.c_str(), e.what());
        return false;
    }
    return true;
}

bool UserDefinedDataTable::LoadTableImage(uint8_t const* data, size_t size, COutputLog* log, ImageDamage* damage)
{
    UserDefinedDataTableLock lock(*this);
    // The table is emptied before the image is looked at, so a false return leaves it empty and
    // never with a mix of old and new content.
    ResetToEmpty();
    DatabaseTableMetadata metadata;
    int64_t next = 1;
    uint32_t dataStart = 0;
    uint16_t version = 0;
    if (!ReadImageHeader(data, size, log, metadata, next, dataStart, version))
        return false;
    // The columns must pass the checks that every change passes; otherwise
    // the records could not be read by them.
    std::vector<std::shared_ptr<CValueExpression>> defaults;
    CErrorLog columnErrors(log);
    if (!CheckColumns(metadata, defaults, columnErrors))
        return false;

    m_Metadata = std::move(metadata);
    m_NextAutoGeneratedValue = next;
    m_RecordSize = m_Metadata.GetRecordSize();
    m_DataStart = dataStart;
    // Version, record size and data start have to be set before the slot arithmetic below. The
    // format on disk decides whether a slot ends in a check value, and a wrong slot size would
    // shift each slot after the first.
    m_DiskVersion = version;
    BuildColumnLookup(defaults);
    uint64_t const slotSize = SlotBytes();
    // The division drops an incomplete slot at the end, and the remainder is reported as tail
    // bytes. With slots of 13 bytes, 44 bytes after the header give 3 slots and a tail of 5.
    m_SlotCount = static_cast<uint32_t>((size - dataStart) / slotSize);
    if (damage != nullptr)
        damage->m_TailBytes = static_cast<uint32_t>((size - dataStart) % slotSize);
    bool const checked = version == CheckedFileVersion;
    for (uint32_t slot = 0; slot < m_SlotCount; ++slot) {
        uint8_t const* at = data + SlotOffset(slot);
        uint8_t const* bytes = at + 1;
        bool intact = at[0] == RecordMarker || at[0] == FreeSlotMarker;
        // The marker is tested first and the check value only in the newer format. Because the
        // index is part of the check, an otherwise good slot copied to another position is refused
        // here.
        if (intact && checked)
            intact = GetU32(bytes + m_RecordSize) == SlotCheck(slot, at[0], bytes, m_RecordSize);
        // Without check values a free slot must at least be all zeros.
        for (uint32_t i = 0; intact && at[0] == FreeSlotMarker && i < m_RecordSize; ++i)
            intact = bytes[i] == 0;
        // A damaged slot stays in m_SlotCount but enters neither map. Its number therefore stays
        // taken, the slots behind it keep their offsets, and NewRecord() does not pick it until a
        // rewrite has made it free.
        if (!intact) {
            // Neither a record nor a free slot: never served, never reused.
            if (damage != nullptr)
                damage->m_Slots.push_back(slot);
        } else if (at[0] == RecordMarker) {
            m_Records[slot].m_Bytes.assign(bytes, bytes + m_RecordSize);
        } else {
            // State 0 says that there is nothing to write: the slot is already free in the file it
            // was read from.
            m_FreeSlots[slot] = 0;
        }
    }
    return true;
}

// Takes over columns and counter without checking or converting anything: records already held are
// not adapted to the new record size. The lookup has to be rebuilt because its entries point to
// the columns of the metadata that was just replaced.
void UserDefinedDataTable::TakeHeader(DatabaseTableMetadata&& metadata, int64_t nextAutoGeneratedValue)
{
    UserDefinedDataTableLock lock(*this);
    m_Metadata = std::move(metadata);
    m_NextAutoGeneratedValue = nextAutoGeneratedValue;
    m_RecordSize = m_Metadata.GetRecordSize();
    RebuildColumnLookup();
}

// --- Columns ------------------------------------------------------------------

bool UserDefinedDataTable::CheckColumns(DatabaseTableMetadata const& metadata,
                                        std::vector<std::shared_ptr<CValueExpression>>& defaults,
                                        CErrorLog& errors, bool defaultsMustFit) const
{
    bool ok = true;
    bool generated = false;
    std::set<std::string> names;
    // The list gets exactly one entry per column, null where there is no default or it was
    // refused. Checking goes on after an error so that each problem is reported, and the positions
    // still match the columns when the result is false.
    defaults.clear();
    for (DatabaseTableMetadata::Column const& column : metadata.GetColumns()) {
        std::string const& name = column.m_Name.GetValue();
        if (column.m_AutoGenerated != 0) {
            if (generated) {
                errors.LogError(g_CoreModule, MsgOneGeneratedColumn);
                ok = false;
            } else if (!column.m_Type.IsTypeOf(ET_ANY_INT)) {
                errors.LogError(g_CoreModule, MsgGeneratedNotInteger, name.c_str());
                ok = false;
            }
            // Set also when the column was refused for its type, so that a second generated column
            // is still reported as one too many.
            generated = true;
        }
        if (name.empty()) {
            errors.LogError(g_CoreModule, MsgEmptyName);
            ok = false;
        } else if (name.size() > MaximumColumnNameBytes) {
            errors.LogError(g_CoreModule, MsgNameTooLong);
            ok = false;
        } else if (!names.insert(name).second) {
            // insert() reports whether the name was new, so the later one of two equal names is
            // the one refused. The comparison is on the exact bytes; names that differ only in
            // case are both accepted here.
            errors.LogError(g_CoreModule, MsgDuplicateName, name.c_str());
            ok = false;
        }

        std::shared_ptr<CValueExpression> expression;
        if (!column.m_DefaultValue.empty()) {
            COutputLogToRawList messages;
            std::string const source = name + ".DefaultValue";
            TextInputZVString input(column.m_DefaultValue, source.c_str());
            CSqlParseContext parse(&input, &messages);
            CSqlDataSourceList noSources;
            CSqlSemanticContext semantic(noSources, &messages);
            CSqlExecuteContext execute(nullptr, "UTC", &messages);
            // The default is parsed, checked against the column's type and evaluated once as a
            // trial; the value is used only for the checks below. What is kept is the expression,
            // which NewRecord() evaluates again for each record that needs it.
            expression = std::make_shared<CValueExpression>();
            CSqlValue value;
            bool const evaluated = expression->ParseValueExpression(parse) &&
                                   expression->SemanticCheckExpression(semantic, column.m_Type) &&
                                   expression->GetValue(execute, value);
            if (!evaluated) {
                // The SQL library's own messages, located in "<column>.DefaultValue".
                errors.PropagateErrorsFromOutputLog(messages);
                expression.reset();
                ok = false;
            } else if (value.IsNull() && column.m_bNotNull) {
                // Without this check such a column would be accepted and then refuse each record
                // that leaves it out.
                errors.LogError(g_CoreModule, MsgDefaultNullNotAllowed, name.c_str());
                expression.reset();
                // With defaultsMustFit set, the trial value has to pass the same conversion that
                // StoreValue() applies later, so a default that could never be stored is found
                // when the columns are set.
                ok = false;
            } else if (defaultsMustFit && !ConvertForColumn(column, value, errors)) {
                expression.reset();
                ok = false;
            }
        }
        defaults.push_back(std::move(expression));
    }
    return ok;
}

void UserDefinedDataTable::BuildColumnLookup(std::vector<std::shared_ptr<CValueExpression>> const& defaults)
{
    m_Columns.clear();
    uint32_t offset = 0;
    size_t index = 0;
    for (DatabaseTableMetadata::Column const& column : m_Metadata.GetColumns()) {
        ColumnLookup entry;
        // Entries point into m_Metadata rather than holding copies, so the lookup has to be built
        // again each time m_Metadata is replaced; otherwise it would refer to columns that are
        // gone.
        entry.m_pColumn = &column;
        entry.m_Offset = offset;
        if (index < defaults.size())
            entry.m_pDefault = defaults[index];
        m_Columns.push_back(std::move(entry));
        // One byte for presence comes on top of each column's data. Columns of 4 and 2 data bytes
        // start at offsets 0 and 5, and a third would start at 8. Cells are packed without
        // padding.
        offset += column.m_Type.GetRawDataSize() + 1;
        ++index;
    }
}

void UserDefinedDataTable::RebuildColumnLookup()
{
    UserDefinedDataTableLock lock(*this);
    std::vector<std::shared_ptr<CValueExpression>> defaults;
    COutputLogNull ignored;
    CErrorLog errors(&ignored);
    // The result is ignored on purpose: the columns are already in use, and a default that does
    // not work just leaves a null entry, so that its column is treated as having none.
    CheckColumns(m_Metadata, defaults, errors);
    BuildColumnLookup(defaults);
}

bool UserDefinedDataTable::SetNewMetadata(DatabaseTableMetadata const& metadata,
                                          DatabaseTableMetadata::ChangeSummary& summary, CErrorLog& errors)
{
    UserDefinedDataTableLock lock(*this);
    // Setting equal columns again costs nothing: no flag is set, so neither the file nor the
    // standby's copy is written anew.
    if (metadata == m_Metadata)
        return true;
    std::vector<std::shared_ptr<CValueExpression>> defaults;
    // All checks that can refuse the change, this one and the search for NULLs below, come before
    // the first record is touched. A refused change therefore leaves records, columns and flags as
    // they were.
    if (!CheckColumns(metadata, defaults, errors, true))
        return false;

    std::list<DatabaseTableMetadata::ColumnTransferOp> operations;
    m_Metadata.GetTransferOperations(metadata, operations, summary);

    bool ok = true;
    for (DatabaseTableMetadata::ColumnTransferOp const& operation : operations) {
        if (!operation.m_bNewNotNull)
            continue;
        for (auto const& [slot, record] : m_Records)
            if (record.m_Bytes[operation.m_OldOffset] == 0) {
                errors.LogError(g_CoreModule, MsgNotNullWithNulls, operation.m_Name.c_str());
                ok = false;
                break;
            }
    }
    if (!ok)
        return false;

    uint32_t const newSize = metadata.GetRecordSize();
    // A value that does not convert leaves its cell present with zero
    // bytes; the conversion's message is not the change's failure.
    COutputLogNull ignored;
    CErrorLog conversionErrors(&ignored);
    for (auto& [slot, record] : m_Records) {
        // Starting from zeros makes each cell that no transfer operation fills read as NULL, which
        // is what a newly added column shows in the existing records.
        std::vector<uint8_t> converted(newSize, 0);
        for (DatabaseTableMetadata::ColumnTransferOp const& operation : operations) {
            uint8_t const* oldCell = record.m_Bytes.data() + operation.m_OldOffset;
            if (oldCell[0] == 0)
                continue;
            uint8_t* newCell = converted.data() + operation.m_NewOffset;
            CSqlValue value;
            ReadCell(operation.m_OldType, oldCell, value);
            if (!WriteCell(operation.m_NewType, value, newCell, conversionErrors)) {
                // Marking the cell present keeps a column that does not allow NULL free of NULLs
                // even when a value is lost in the conversion.
                newCell[0] = PresentByte;
                std::memset(newCell + 1, 0, operation.m_NewType.GetRawDataSize());
            }
        }
        record.m_Bytes = std::move(converted);
    }
    m_Metadata = metadata;
    m_RecordSize = newSize;
    // Free slots are dropped from the map but remain in m_SlotCount. The rewrite requested below
    // finds them in neither map, writes them as free slots of the new size and then puts them back
    // into the map.
    m_FreeSlots.clear();
    m_FileState.m_bRewriteTable = true;
    m_StandbyState.m_bRewriteTable = true;
    BuildColumnLookup(defaults);
    return true;
}

// --- Records -------------------------------------------------------------------

void UserDefinedDataTable::MarkRecordsChanged()
{
    // Both receivers are told of each change and each clears its own flag once it has been served.
    m_FileState.m_bRecordsChanged = true;
    m_StandbyState.m_bRecordsChanged = true;
}

// Checks the value against the column and writes its cell into the record bytes, which may be a
// buffer not yet in the table (NewRecord) or a record already in it (SetColumnValue). The refusals
// for NULL, for a generated column and for a value that does not fit all come before the cell is
// touched.
bool UserDefinedDataTable::StoreValue(uint8_t* record, ColumnLookup const& column, CSqlValue const& value,
                                      CErrorLog& errors)
{
    DatabaseTableMetadata::Column const& metadata = *column.m_pColumn;
    char const* const name = metadata.m_Name.GetValue().c_str();
    if (value.IsNull() && metadata.m_bNotNull) {
        errors.LogError(g_CoreModule, MsgCannotWriteNull, name);
        return false;
    }
    // A value of 2 means that the number always comes from the counter and cannot be given. Other
    // nonzero values use the counter only when no value is given.
    if (metadata.m_AutoGenerated == 2) {
        errors.LogError(g_CoreModule, MsgGeneratedAlways, name);
        return false;
    }
    CSqlValue stored = value;
    if (!ConvertForColumn(metadata, stored, errors))
        return false;
    uint8_t* cell = record + column.m_Offset;
    MarkRecordsChanged();
    if (stored.IsNull()) {
        // The data bytes are cleared together with the presence byte, so a NULL cell has one form
        // only and nothing of the earlier value reaches the file.
        std::memset(cell, 0, metadata.m_Type.GetRawDataSize() + 1);
        return true;
    }
    return WriteCell(metadata.m_Type, stored, cell, errors);
}

// Builds the record in a local buffer and enters it into the table only after each column has been
// accepted, so a refused record takes no slot. Columns without a given value get, in this order,
// the generated number, the default or NULL, and NULL is refused where the column does not allow
// it.
bool UserDefinedDataTable::NewRecord(CSqlExecuteContext& context, uint32_t count, uint32_t const* columns,
                                     CSqlValue const* values)
{
    // With a limit of 100 the hundredth record is accepted and the next one refused. Only records
    // count, not free or damaged slots.
    if (m_Records.size() >= m_RecordLimit) {
        context.LogError(g_CoreModule, MsgRowLimit, static_cast<int>(m_RecordLimit));
        return false;
    }
    // A free slot is reused before the table grows. With 7 slots and none free the record gets
    // slot 7, and the count becomes 8 further down.
    uint32_t const slot = m_FreeSlots.empty() ? m_SlotCount : m_FreeSlots.begin()->first;
    std::vector<uint8_t> bytes(m_RecordSize, 0);
    for (uint32_t number = 0; number < m_Columns.size(); ++number) {
        ColumnLookup const& column = m_Columns[number];
        DatabaseTableMetadata::Column const& metadata = *column.m_pColumn;
        CSqlValue const* given = nullptr;
        // The search does not stop at the first match, so the last entry counts if a column is
        // given twice: for columns {2, 0, 2}, column 2 gets values[2]. Numbers that belong to no
        // column are never matched and have no effect.
        for (uint32_t i = 0; i < count; ++i)
            if (columns[i] == number)
                given = &values[i];
        if (given != nullptr) {
            if (!StoreValue(bytes.data(), column, *given, context))
                return false;
        } else if (metadata.m_AutoGenerated != 0) {
            CSqlValue value(static_cast<int64_t>(m_NextAutoGeneratedValue), ET_LINT);
            // Written directly rather than through StoreValue(), which refuses to write to a
            // column that is always generated. When the counter has outgrown the column's type the
            // conversion fails, the record is refused and the counter does not advance.
            if (!ConvertForColumn(metadata, value, context) ||
                !WriteCell(metadata.m_Type, value, bytes.data() + column.m_Offset, context))
                return false;
            // Taken when generated: a record refused afterwards leaves a gap
            // (unless its statement is taken back whole).
            ++m_NextAutoGeneratedValue;
            m_FileState.m_bAutoGeneratedValueChanged = true;
            m_StandbyState.m_bAutoGeneratedValueChanged = true;
        } else if (column.m_pDefault != nullptr) {
            CSqlValue value;
            // The expression is evaluated for this record in the statement's context, and its
            // result passes the same checks as a given value.
            if (!column.m_pDefault->GetValue(context, value) || !StoreValue(bytes.data(), column, value, context))
                return false;
        } else if (metadata.m_bNotNull) {
            context.LogError(g_CoreModule, MsgCannotWriteNull, metadata.m_Name.GetValue().c_str());
            return false;
        }
    }
    // The slot's earlier state has to be noted before operator[] creates the record, or the undo
    // would take the new record for the old one.
    NoteSlotBeforeChange(slot);
    DataRecord& record = m_Records[slot];
    // Both bits are set, so the next flush writes this slot and the standby's transfer picks it
    // up; each clears only its own bit.
    record.m_State = NotWrittenToFile | NotSentToStandby;
    record.m_Bytes = std::move(bytes);
    if (slot == m_SlotCount)
        ++m_SlotCount;
    else
        m_FreeSlots.erase(slot);
    MarkRecordsChanged();
    return true;
}

bool UserDefinedDataTable::SetColumnValue(RecordMap::iterator record, uint32_t column, CSqlValue const& value,
                                          CErrorLog& errors)
{
    if (column >= m_Columns.size())
        return false;
    // StoreValue() writes straight into the stored record, so the copy for the undo has to be
    // taken first, even though the value may still be refused.
    NoteSlotBeforeChange(record->first);
    if (!StoreValue(record->second.m_Bytes.data(), m_Columns[column], value, errors))
        return false;
    record->second.m_State = NotWrittenToFile | NotSentToStandby;
    return true;
}

bool UserDefinedDataTable::GetColumnValue(RecordMap::const_iterator record, uint32_t column, CSqlValue& value) const
{
    // A column number out of range is reported by false and leaves value unchanged; a NULL cell is
    // a success with a NULL value.
    if (column >= m_Columns.size())
        return false;
    ColumnLookup const& lookup = m_Columns[column];
    ReadCell(lookup.m_pColumn->m_Type, record->second.m_Bytes.data() + lookup.m_Offset, value);
    return true;
}

UserDefinedDataTable::RecordMap::iterator UserDefinedDataTable::DeleteRecord(RecordMap::iterator record)
{
    NoteSlotBeforeChange(record->first);
    // The slot has to be noted as free with both bits set, since the file still holds the old
    // record: the next flush overwrites it with a free marker and zeros. The slot can be reused at
    // once, even before that flush.
    m_FreeSlots[record->first] = NotWrittenToFile | NotSentToStandby;
    MarkRecordsChanged();
    // Returns the iterator after the erased one, so a loop that deletes records must go on with
    // the result and not advance the old iterator.
    return m_Records.erase(record);
}

void UserDefinedDataTable::BeginStatement()
{
    // Statements can be nested. Only the outermost one saves the state, and the inner ones just
    // raise the depth, so the whole nest is kept or taken back together.
    if (m_StatementDepth++ != 0)
        return;
    m_pStatementUndo = std::make_unique<StatementUndo>();
    m_pStatementUndo->m_SlotCount = m_SlotCount;
    m_pStatementUndo->m_NextAutoGeneratedValue = m_NextAutoGeneratedValue;
    m_pStatementUndo->m_FileState = m_FileState;
    m_pStatementUndo->m_StandbyState = m_StandbyState;
}

void UserDefinedDataTable::NoteSlotBeforeChange(uint32_t slot)
{
    // Only the first change of a slot within the statement is noted, because that is the state to
    // return to; later changes would save values the statement itself produced. Outside a
    // statement nothing is noted.
    if (!m_pStatementUndo || m_pStatementUndo->m_Slots.count(slot) != 0)
        return;
    // The entry is made even if the slot is in neither map, as for a record appended at the end.
    // With both marks false, taking it back just removes the slot.
    SlotBefore& before = m_pStatementUndo->m_Slots[slot];
    auto const record = m_Records.find(slot);
    if (record != m_Records.end()) {
        before.m_bRecord = true;
        before.m_Record = record->second;
    }
    auto const free = m_FreeSlots.find(slot);
    if (free != m_FreeSlots.end()) {
        before.m_bFree = true;
        before.m_FreeState = free->second;
    }
}

void UserDefinedDataTable::EndStatement(bool keep)
{
    // A call without an open statement does nothing. An inner end only lowers the depth, from 2 to
    // 1 for instance, and its keep argument has no effect: the outermost call decides.
    if (m_StatementDepth == 0 || --m_StatementDepth != 0)
        return;
    std::unique_ptr<StatementUndo> const undo = std::move(m_pStatementUndo);
    if (keep || !undo)
        return;
    for (auto& [slot, before] : undo->m_Slots) {
        // Both maps are cleared of the slot first, since it may have moved between them: a deleted
        // record now stands among the free slots and a reused free slot among the records. After
        // that only what was noted goes back in, with its old state bits.
        m_Records.erase(slot);
        m_FreeSlots.erase(slot);
        if (before.m_bRecord)
            m_Records.emplace(slot, std::move(before.m_Record));
        if (before.m_bFree)
            m_FreeSlots.emplace(slot, before.m_FreeState);
    }
    // Slots appended by the statement were removed above, so the count has to go back with them;
    // otherwise they would remain as numbers that are neither a record nor free.
    m_SlotCount = undo->m_SlotCount;
    m_NextAutoGeneratedValue = undo->m_NextAutoGeneratedValue;
    m_FileState = undo->m_FileState;
    m_StandbyState = undo->m_StandbyState;
}

size_t UserDefinedDataTable::GetRecordCount() const
{
    UserDefinedDataTableLock lock(*this);
    return m_Records.size();
}

// --- File ------------------------------------------------------------------------

void UserDefinedDataTable::FileError(COutputLog* errors, int errorNumber, char const* format, ...)
{
    // An error number of 0 is entered as EIO, so a failure is counted even when the file object
    // reports no cause.
    m_ErrorSummary.AddFileSystemError(errorNumber != 0 ? errorNumber : EIO);
    va_list args;
    va_start(args, format);
    // Only the first error of a flush is kept as its text, because later ones are often
    // consequences of it. The arguments are used twice, here and for the log, and a va_list cannot
    // be read again after vsnprintf(), hence the copy.
    if (m_FlushErrorText.empty()) {
        char text[512];
        va_list copy;
        va_copy(copy, args);
        std::vsnprintf(text, sizeof text, format, copy);
        va_end(copy);
        m_FlushErrorText = text;
    }
    if (errors != nullptr) {
        std::string const prefix = "DatabaseTable." + m_DiagnosticName;
        errors->PrefixedPrintErrorVA(prefix.c_str(), static_cast<unsigned>(prefix.size()), format, args);
    }
    va_end(args);
}

void UserDefinedDataTable::Information(COutputLog* information, char const* format, ...)
{
    if (information == nullptr)
        return;
    std::string const prefix = "DatabaseTable." + m_DiagnosticName;
    va_list args;
    va_start(args, format);
    information->PrefixedPrintInfoVA(prefix.c_str(), static_cast<unsigned>(prefix.size()), format, args);
    va_end(args);
}

void UserDefinedDataTable::SaveTableHeader(CBinaryOutput& out) const
{
    m_Metadata.SaveDatabaseTableMetadata(FileVersion, out);
    // The counter always comes last, as 8 bytes. The columns before it vary in length, so
    // UpdateFile() and VerifyDataTable() find it by counting back from the data start.
    out.WriteInt64(m_NextAutoGeneratedValue);
}

void UserDefinedDataTable::SaveCheckedHeader(CBinaryOutput& out) const
{
    // The header is built in memory first, because its check value is calculated over the finished
    // bytes, version number included.
    BinaryOutputBuffer header(BinaryStringLength7Bit);
    header << CheckedFileVersion;
    SaveTableHeader(header);
    std::unique_ptr<unsigned char[]> bytes(header.ToByteArray());
    unsigned const size = header.GetTotalDataSize();
    out.Write(bytes.get(), size);
    out << Crc(bytes.get(), size);
}

void UserDefinedDataTable::SaveTableImage(CBinaryOutput& out) const
{
    UserDefinedDataTableLock lock(*this);
    SaveCheckedHeader(out);
    uint32_t index = 0;
    std::vector<uint8_t> slotBytes;
    for (auto const& [slot, record] : m_Records) {
        // Records are numbered from 0 without gaps and free slots are left out: slots 0, 3 and 7
        // become 0, 1 and 2. The check value has to be made with the new number, as a reader
        // checks it against the slot's position in this image.
        BuildCheckedSlot(index++, RecordMarker, record.m_Bytes.data(), m_RecordSize, slotBytes);
        out.Write(slotBytes.data(), static_cast<unsigned>(slotBytes.size()));
    }
}

void UserDefinedDataTable::SaveExportImage(CBinaryOutput& out) const
{
    UserDefinedDataTableLock lock(*this);
    // Uses the older layout, without check values in the header or the slots; ReadImageHeader()
    // accepts both versions. Free slots are left out here as well.
    out << FileVersion;
    SaveTableHeader(out);
    for (auto const& [slot, record] : m_Records) {
        out << RecordMarker;
        out.Write(record.m_Bytes.data(), static_cast<unsigned>(record.m_Bytes.size()));
    }
}

// Chooses the cheapest way that is allowed: nothing without changes, single slots in place, or the
// whole file. Failed changes keep their flags and bits, so calling it again tries them again.
bool UserDefinedDataTable::FlushDataTable(COutputLog* errors, COutputLog* information)
{
    UserDefinedDataTableLock lock(*this);
    m_FlushErrorText.clear();
    bool ok = true;
    // This test comes first so that no other branch can write over a file whose content could not
    // be saved elsewhere.
    if (m_bFileKept && m_FileState.HasChanges()) {
        FileError(errors, EACCES, "'%s' could not be read when loaded and is not written over",
                  m_FilePath.GetPathCStr());
        ok = false;
    } else if (m_FileState.m_bRewriteTable ||
               (m_FileState.IsPendingUpdate() && (m_DataStart == 0 || m_DiskVersion != CheckedFileVersion))) {
        // Slots can only be written in place over a header that is on disk,
        // and in the layout with check values.
        ok = RewriteFile(errors, information);
    } else if (m_FileState.IsPendingUpdate()) {
        ok = UpdateFile(errors, information);
    }
    if (!m_FileState.HasChanges())
        m_FlushFailure.clear();
    else if (!ok || m_FlushFailure.empty())
        m_FlushFailure = m_FlushErrorText.empty() ? "not written" : m_FlushErrorText;
    return ok;
}

std::string UserDefinedDataTable::GetFlushFailure() const
{
    UserDefinedDataTableLock lock(*this);
    // Only a flush that was tried and failed: changes no flush was tried
    // for yet (a file of an older build still to be written anew holds
    // every row) are no failure.
    return m_FileState.HasChanges() ? m_FlushFailure : std::string();
}

// Writes the whole table to a transacted file that takes the place of the old one only on commit.
// Until then memory is not changed, so after a failure the old file, the flags and the state bits
// still belong together.
bool UserDefinedDataTable::RewriteFile(COutputLog* errors, COutputLog* information)
{
    Information(information, "Re-Write Table");
    CBinaryOutputFile file(m_pFileSystem, BinaryStringLength7Bit);
    if (!file.OpenTransacted(m_FilePath)) {
        FileError(errors, file.GetLastError(), "Error opening '%s' for transacted write: %s", m_FilePath.GetPathCStr(),
                  ErrorText(file).c_str());
        return false;
    }
    SaveCheckedHeader(file);
    // Taken right after the header, this is the offset of the first slot. It becomes m_DataStart
    // only after the commit, as until then the old file and its offset are valid.
    uint32_t const dataStart = file.GetTotalWriteLength();
    // Every record keeps its slot and every free slot stays free: the slot
    // numbers are those the standby's copy uses for the same records, and
    // only a whole transfer of the table numbers them anew (on both sides).
    std::vector<uint8_t> slotBytes;
    std::vector<uint32_t> unreadable;
    for (uint32_t slot = 0; slot < m_SlotCount; ++slot) {
        auto const record = m_Records.find(slot);
        if (record != m_Records.end())
            BuildCheckedSlot(slot, RecordMarker, record->second.m_Bytes.data(), m_RecordSize, slotBytes);
        else
            BuildCheckedSlot(slot, FreeSlotMarker, nullptr, m_RecordSize, slotBytes);
        // A slot in neither map is written as free, but is only remembered here: entering it into
        // m_FreeSlots before the commit would offer it for reuse even if the write fails.
        if (record == m_Records.end() && m_FreeSlots.count(slot) == 0)
            unreadable.push_back(slot);
        file.Write(slotBytes.data(), static_cast<unsigned>(slotBytes.size()));
    }
    COutputLogToRawList commitLog;
    if (file.GetLastError() != 0 || !file.CloseAndCommitTransactedFile(&commitLog)) {
        FileError(errors, file.GetLastError(), "Writing '%s' anew failed: %s", m_FilePath.GetPathCStr(),
                  ErrorText(file).c_str());
        // Nothing half-written stays beside the file (on a full disk it
        // would hold the room the next flush needs).
        file.DiscardTransactedFile();
        return false;
    }
    // A slot that held neither (damaged when loaded) is free from now on.
    for (uint32_t slot : unreadable)
        m_FreeSlots.emplace(slot, uint8_t(0));
    // The whole file now matches memory, so all file flags and file bits are cleared. The
    // standby's bits in the same state bytes stay set, as it has not received anything by this.
    m_FileState.Clear();
    for (auto& [slot, record] : m_Records)
        record.m_State &= ~NotWrittenToFile;
    for (auto& [slot, state] : m_FreeSlots)
        state &= ~NotWrittenToFile;
    m_DataStart = dataStart;
    m_DiskVersion = CheckedFileVersion;
    return true;
}

// Writes only the slots whose state asks for it, and the header if the counter changed. It needs a
// file already in the layout with check values; FlushDataTable() sees to that. Slots that cannot
// be written keep their bit for the next flush.
bool UserDefinedDataTable::UpdateFile(COutputLog* errors, COutputLog* information)
{
    std::unique_ptr<ZVFile> file(m_pFileSystem->GetFile());
    if (!file->OpenFileForAppend(m_FilePath)) {
        FileError(errors, file->GetLastError(), "Opening '%s' to write changed records failed: %s",
                  m_FilePath.GetPathCStr(), ErrorText(*file).c_str());
        return false;
    }
    // The file must hold the header and whole slots: one deleted (and made
    // anew by this open) or cut while the server ran gets no slots written
    // into it, which would leave a file without its header; the table is
    // written anew whole.
    unsigned long long const size = file->GetFileSize();
    if (size < m_DataStart || (size - m_DataStart) % SlotBytes() != 0) {
        file->CloseFile();
        // Removes the empty file that the open may have just created, so it is not left behind if
        // the rewrite fails as well.
        if (size == 0)
            (void)m_FilePath.EraseFile();
        FileError(errors, ENOENT,
                  "'%s' was deleted or cut while the server ran (%llu bytes where at least %u were written): the "
                  "table is written anew whole",
                  m_FilePath.GetPathCStr(), size, m_DataStart);
        // Set before the rewrite is tried, so if that fails the next flush goes straight to a
        // whole rewrite; on success RewriteFile() clears it again.
        m_FileState.m_bRewriteTable = true;
        if (!RewriteFile(errors, information))
            return false;
        Information(information, "Wrote the table anew");
        return true;
    }
    uint32_t const slotsOnDisk = static_cast<uint32_t>((size - m_DataStart) / SlotBytes());
    file->AllowSeekBeyondEndOfFile();
    bool autoValueWritten = false;
    if (m_FileState.m_bAutoGeneratedValueChanged) {
        // The value and the header's check value: the header is written
        // whole (its length does not change without a rewrite).
        BinaryOutputBuffer header(BinaryStringLength7Bit);
        SaveCheckedHeader(header);
        std::unique_ptr<unsigned char[]> bytes(header.ToByteArray());
        // Only used in the messages, since the write itself starts at 0. With a data start of 120
        // and 4 check bytes the counter is at offset 108.
        uint32_t const offset = m_DataStart - 8 - CheckBytes;
        // The header may only be replaced by one of equal length: a longer one would run into the
        // first slot and a shorter one would leave the slots at the wrong offset.
        if (header.GetTotalDataSize() != m_DataStart) {
            FileError(errors, EILSEQ, "The header of '%s' is %u bytes where the file's is %u",
                      m_FilePath.GetPathCStr(), header.GetTotalDataSize(), m_DataStart);
        } else if (!file->SeekToOffset(0)) {
            FileError(errors, file->GetLastError(), "Seek to the autogenerated column value of '%s' at offset %d failed",
                      m_FilePath.GetPathCStr(), int(offset));
        } else if (file->WriteBytes(bytes.get(), m_DataStart)) {
            autoValueWritten = true;
        } else {
            FileError(errors, file->GetLastError(), "Write autogenerated value of '%s' at offset %d failed: %s",
                      m_FilePath.GetPathCStr(), int(offset), ErrorText(*file).c_str());
        }
    }
    // The changed slots in slot order: those past the file's end then follow
    // one another without a gap, and the first that does not fit whole ends
    // the file where the slot before it ends.
    struct Due {
        uint32_t m_Slot;
        uint8_t* m_pState;
        uint8_t m_Marker;
        uint8_t const* m_pBytes;
    };
    // The entries point into the two maps, so no record or free slot may be erased until the state
    // bits have been cleared further down.
    std::vector<Due> dues;
    for (auto& [slot, record] : m_Records)
        if ((record.m_State & NotWrittenToFile) != 0)
            dues.push_back({slot, &record.m_State, RecordMarker, record.m_Bytes.data()});
    for (auto& [slot, state] : m_FreeSlots)
        if ((state & NotWrittenToFile) != 0)
            dues.push_back({slot, &state, FreeSlotMarker, nullptr});
    std::sort(dues.begin(), dues.end(), [](Due const& a, Due const& b) { return a.m_Slot < b.m_Slot; });
    int written = 0;
    std::vector<uint8_t*> writtenStates;
    // Moves along as slots are appended. With 3 slots on disk and slots 1, 3 and 4 due, slot 1 is
    // replaced in place, 3 equals the end and raises it to 4, and 4 then follows on. With only
    // slot 5 due there would be a gap at 3, so the loop stops and a rewrite is requested.
    uint32_t end = slotsOnDisk;
    std::vector<uint8_t> slotBytes;
    for (Due const& due : dues) {
        uint32_t const offset = static_cast<uint32_t>(SlotOffset(due.m_Slot));
        bool const pastEnd = due.m_Slot >= end;
        // A slot past the end only right after the last whole one: a gap
        // would read as a damaged slot. The file then goes whole next.
        if (pastEnd && due.m_Slot != end) {
            m_FileState.m_bRewriteTable = true;
            break;
        }
        if (!file->SeekToOffset(offset)) {
            FileError(errors, file->GetLastError(), "Seek to record #%d of '%s' at offset %d failed", int(due.m_Slot),
                      m_FilePath.GetPathCStr(), int(offset));
            // A failure within the existing file concerns that slot alone and the others are still
            // tried. Past the end it stops the loop, because each later slot would leave a gap
            // behind it.
            if (pastEnd)
                break;
            continue;
        }
        BuildCheckedSlot(due.m_Slot, due.m_Marker, due.m_pBytes, m_RecordSize, slotBytes);
        if (!file->WriteBytes(slotBytes.data(), static_cast<unsigned>(slotBytes.size()))) {
            FileError(errors, file->GetLastError(), "Write record #%d of '%s' at offset %d failed: %s",
                      int(due.m_Slot), m_FilePath.GetPathCStr(), int(offset), ErrorText(*file).c_str());
            if (!pastEnd)
                continue;
            // What part of the slot was written goes again: the file ends on
            // the slot boundary before it, and the slots after it wait for
            // the next flush.
            if (!file->TruncateFile(offset))
                FileError(errors, file->GetLastError(),
                          "'%s' could not be cut back to its last whole record at offset %d: %s",
                          m_FilePath.GetPathCStr(), int(offset), ErrorText(*file).c_str());
            break;
        }
        // The bit is not cleared yet: a successful write call does not mean that the data has
        // reached the disk, and the sync below can still fail.
        writtenStates.push_back(due.m_pState);
        ++written;
        if (pastEnd)
            ++end;
    }
    // The slots count as written once they are on the disk: a power cut
    // after the flush then loses none of them. Those a failed sync leaves
    // in doubt go again at the next flush.
    if ((written != 0 || autoValueWritten) && !file->SyncFile()) {
        FileError(errors, file->GetLastError(), "Putting the records written into '%s' on the disk failed: %s",
                  m_FilePath.GetPathCStr(), ErrorText(*file).c_str());
        file->CloseFile();
        return false;
    }
    for (uint8_t* state : writtenStates)
        *state &= ~NotWrittenToFile;
    if (!file->CloseFile()) {
        FileError(errors, file->GetLastError(), "Error closing '%s': %s", m_FilePath.GetPathCStr(),
                  ErrorText(*file).c_str());
        return false;
    }
    bool ok = true;
    int const due = static_cast<int>(dues.size());
    // Compares with the number of slots that were due, so the records flag is cleared only if none
    // was left out. If only the counter changed, both are 0 and this holds too.
    if (written == due) {
        m_FileState.m_bRecordsChanged = false;
        Information(information, "Flushed %d records", written);
    } else {
        if (errors != nullptr)
            errors->PrintError("DatabaseTable.%s: Flushed %d records of '%s', when %d should have been flushed; the "
                               "others are kept for the next flush",
                               m_DiagnosticName.c_str(), written, m_FilePath.GetPathCStr(), due);
        ok = false;
    }
    if (autoValueWritten) {
        m_FileState.m_bAutoGeneratedValueChanged = false;
        Information(information, "Flushed autogenerated column value");
    } else if (m_FileState.m_bAutoGeneratedValueChanged) {
        ok = false;
    }
    return ok;
}

// Compares the file with memory and changes neither. It carries on after a difference so that the
// log lists them all. Changes not flushed yet show up as differences, so it is meant to follow a
// successful flush.
bool UserDefinedDataTable::VerifyDataTable(COutputLog* log)
{
    UserDefinedDataTableLock lock(*this);
    COutputLogNull none;
    COutputLog& out = log != nullptr ? *log : none;
    out.Print("DatabaseTable.%s: Validating '%s'...", m_DiagnosticName.c_str(), m_FileName.c_str());
    std::unique_ptr<ZVFile> file(m_pFileSystem->GetFile());
    if (!file->OpenFileForRead(m_FilePath, false)) {
        out.PrintError("*** Cannot open file");
        return false;
    }
    bool ok = true;
    // Reads exactly n bytes or reports why not; a short read is a failure, as the rest of the
    // buffer would still hold bytes of the slot read before.
    auto read = [&](uint64_t offset, uint8_t* buffer, uint32_t n) {
        if (!file->SeekToOffset(static_cast<uint32_t>(offset))) {
            out.PrintError("Seek to offset %d failed", int(offset));
            return false;
        }
        unsigned got = 0;
        if (!file->ReadBytes(buffer, n, got)) {
            out.PrintError("Read %d bytes at offset %d failed", int(n), int(offset));
            return false;
        }
        if (got != n) {
            out.PrintError("Read %d bytes at offset %d only returned %d bytes", int(n), int(offset), int(got));
            return false;
        }
        return true;
    };
    unsigned long long const size = file->GetFileSize();
    // A file shorter than the header counts as having no slots; subtracting without the test would
    // wrap to a huge number.
    uint32_t const diskSlots = size >= m_DataStart ? static_cast<uint32_t>((size - m_DataStart) / SlotBytes()) : 0;
    bool const checked = m_DiskVersion == CheckedFileVersion;
    if (size >= m_DataStart && (size - m_DataStart) % SlotBytes() != 0) {
        out.PrintError("The file ends %d bytes past its last whole record",
                       int((size - m_DataStart) % SlotBytes()));
        ok = false;
    }
    if (diskSlots != m_SlotCount) {
        out.PrintError("The file has %d records on disk when %d were expected", int(diskSlots), int(m_SlotCount));
        ok = false;
    } else {
        for (uint32_t slot = 0; slot < m_SlotCount; ++slot)
            if (m_Records.count(slot) == 0 && m_FreeSlots.count(slot) == 0) {
                out.PrintError("Record #%d is not present in the allocated record map or the free record map",
                               int(slot));
                ok = false;
            }
    }
    // The end of the 8 counter bytes. With a data start of 120, the counter is at 108 to 115 in a
    // file with 4 check bytes and at 112 to 119 in one without.
    uint32_t const valueEnd = checked ? m_DataStart - CheckBytes : m_DataStart;
    if (checked && m_DataStart >= 8 + CheckBytes) {
        std::vector<uint8_t> header(m_DataStart);
        if (!read(0, header.data(), m_DataStart)) {
            ok = false;
        } else if (GetU32(header.data() + valueEnd) != Crc(header.data(), valueEnd)) {
            out.PrintError("The header's check value does not match");
            ok = false;
        }
    }
    if (valueEnd >= 8) {
        uint8_t bytes[8];
        if (read(valueEnd - 8, bytes, 8)) {
            int64_t disk = 0;
            // Puts the number together low byte first, the order it has on disk. Shifting as
            // unsigned keeps the top byte of a negative number from overflowing a signed shift.
            for (unsigned i = 0; i < 8; ++i)
                disk |= static_cast<int64_t>(static_cast<uint64_t>(bytes[i]) << (8 * i));
            if (disk != m_NextAutoGeneratedValue) {
                out.PrintError("AutogeneratedCounterValue = %lld, but the disk value is %lld",
                               static_cast<long long>(m_NextAutoGeneratedValue), static_cast<long long>(disk));
                ok = false;
            }
        } else {
            ok = false;
        }
    }
    // One buffer serves all slots, and checkFails() looks at whatever it holds, so it may only be
    // called after the read of the same slot has succeeded.
    std::vector<uint8_t> slotBytes(SlotBytes());
    // A slot that is whole but fails its check value.
    auto checkFails = [&](uint32_t slot) {
        return checked && GetU32(slotBytes.data() + 1 + m_RecordSize) !=
                              SlotCheck(slot, slotBytes[0], slotBytes.data() + 1, m_RecordSize);
    };
    for (auto const& [slot, record] : m_Records) {
        uint64_t const offset = SlotOffset(slot);
        if (!read(offset, slotBytes.data(), SlotBytes())) {
            ok = false;
            continue;
        }
        if (checkFails(slot)) {
            out.PrintError("Record index %d (offset %d) does not match its check value", int(slot), int(offset));
            ok = false;
        }
        if (slotBytes[0] != RecordMarker) {
            out.PrintError("Record index %d, defined record marker at offset %d missing", int(slot), int(offset));
            ok = false;
        }
        // The check value shows only that the slot is consistent in itself; this comparison finds
        // a valid but outdated record, such as one whose last change never reached the file.
        if (std::memcmp(slotBytes.data() + 1, record.m_Bytes.data(), m_RecordSize) != 0) {
            out.PrintError("Record index %d (offset %d) data missmatch", int(slot), int(offset));
            ok = false;
        }
    }
    for (auto const& [slot, state] : m_FreeSlots) {
        uint64_t const offset = SlotOffset(slot);
        if (!read(offset, slotBytes.data(), SlotBytes())) {
            ok = false;
            continue;
        }
        if (checkFails(slot)) {
            out.PrintError("Record index %d (offset %d) does not match its check value", int(slot), int(offset));
            ok = false;
        }
        if (slotBytes[0] != FreeSlotMarker) {
            out.PrintError("Record index %d, free record marker at offset %d missing", int(slot), int(offset));
            ok = false;
        }
        // Starts at 1 to skip the marker and stops at the first byte that is not zero, so a slot
        // gives one such message at most.
        for (uint32_t i = 1; i <= m_RecordSize; ++i)
            if (slotBytes[i] != 0) {
                out.PrintError("Record index %d (offset %d) non-zero data found in free record", int(slot),
                               int(offset));
                ok = false;
                break;
            }
    }
    file->CloseFile();
    return ok;
}

void UserDefinedDataTable::RenameDataTable(CZVFilePath const& path)
{
    UserDefinedDataTableLock lock(*this);
    // The old file is erased, not moved: until the next flush writes the new path, the records
    // exist only in memory. A file that was kept because it could not be read stays where it is.
    if (!m_bFileKept)
        m_FilePath.EraseFile();
    // The protection belongs to the old path, so the table may be written again under the new one.
    m_bFileKept = false;
    m_FilePath = path;
    m_FilePath.GetNameAndExtension(m_FileName);
    m_FileState.m_bRewriteTable = true;
    m_StandbyState.m_bRewriteTable = true;
}

void UserDefinedDataTable::FileMovedTo(CZVFilePath const& path)
{
    UserDefinedDataTableLock lock(*this);
    m_FilePath = path;
    m_FilePath.GetNameAndExtension(m_FileName);
    // Only the standby needs everything again. The file already has its content at the new place,
    // so its own flags stay as they are and pending changes go there with the next flush.
    m_StandbyState.m_bRewriteTable = true;
}

bool UserDefinedDataTable::DeleteDataTableFile()
{
    UserDefinedDataTableLock lock(*this);
    // False means either that the file is protected as unreadable or that erasing it failed; the
    // records in memory are not affected in either case.
    return !m_bFileKept && m_FilePath.EraseFile();
}

void UserDefinedDataTable::ExportDataTable(std::string const& name, CTextOutput& out)
{
    UserDefinedDataTableLock lock(*this);
    out.PrintLine();
    out.PrintLine("%s:=[", name.c_str());
    BinaryOutputToTextOutput text(BinaryStringLength7Bit, out, TextToBinaryBase64, true);
    SaveExportImage(text);
    // Has to come before the closing bracket, so that text the converter still holds ends up
    // between the brackets.
    text.FlushFinalOutput();
    out.PrintLine();
    out.Print("]");
}

// --- Configuration and SQL ---------------------------------------------------------

void UserDefinedDataTable::SetRecordLimit(uint32_t limit)
{
    UserDefinedDataTableLock lock(*this);
    // Lowering the limit below the present count removes nothing; NewRecord() just refuses until
    // enough records have been deleted.
    m_RecordLimit = limit;
}

void UserDefinedDataTable::SetTableNameForDiagnosticLog(std::string const& name)
{
    UserDefinedDataTableLock lock(*this);
    m_DiagnosticName = name;
}

std::string UserDefinedDataTable::GetTableNameForDiagnosticLog() const
{
    UserDefinedDataTableLock lock(*this);
    return m_DiagnosticName;
}

void UserDefinedDataTable::GetSqlSchemaColumnDefinitions(TableMetadata const* table, CSqlColumnList& columns) const
{
    UserDefinedDataTableLock lock(*this);
    for (DatabaseTableMetadata::Column const& column : m_Metadata.GetColumns()) {
        // Bit 1 marks a column that does not allow NULL, and bit 4 one that a statement may write,
        // the same columns StoreValue() accepts. An ordinary NOT NULL column gets 5, one that is
        // always generated gets 1.
        int flags = column.m_bNotNull ? 1 : 0;
        if (column.m_AutoGenerated != 2)
            flags |= 4;
        columns.AddColumn(table, column.m_Name.GetValue(), column.m_Remarks, column.m_Type, flags);
    }
}

void UserDefinedDataTable::GetSqlSchameIndexDefinitions(CSqlIndexList&) const
{
}
