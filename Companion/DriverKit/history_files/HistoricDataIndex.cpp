/*
 * Maps tag names to numbered history tables and keeps that map in an index file in the history
 * folder. m_Names leads from a name to an id, m_Attributes from the id to the settings and the
 * open table; the two must agree, which ValidateIndex checks. InitialiseHistoricData fills both
 * from the file, and later changes are made under m_CS, raise m_ChangeNumber and rewrite the
 * index. Tables are reference counted: the index holds one reference, and callers who are given a
 * table hold their own. The record functions convert between a value and the fixed-size bytes a
 * table stores.
 */
#include "HistoricDataIndex.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <set>
#include <stdexcept>

#include "BinaryInput.h"
#include "BinaryInputFile.h"
#include "BinaryOutput.h"
#include "BinaryOutputBuffer.h"
#include "BinaryOutputFile.h"
#include "ErrorLocation.h"
#include "ErrorLog.h"
#include "HistoricDataTable.h"
#include "OutputLog.h"
#include "PrefixedLog.h"
#include "StoredFileCheck.h"
#include "Utf8String.h"
#include "Value.h"
#include "ValueType.h"

namespace {

constexpr char LogPrefix[] = "HistoricDataIndex";
constexpr char Magic[4] = {'Z', 'V', 'H', 'I'};
constexpr uint32_t FormatVersion = 1;
// The link version the scale is written at.
constexpr unsigned short ScaleVersion = 378;
// Limits of the strings of the index file, in code points.
constexpr unsigned MaxNameCodePoints = 254;
constexpr unsigned MaxExpressionCodePoints = 1024;
// The fewest bytes an entry takes: id, empty name, type, count, a scale of
// one byte, empty expression.
constexpr unsigned MinEntryBytes = 4 + 1 + 4 + 4 + 1 + 1;
// Records a file of a table holds at most before housekeeping splits it.
constexpr unsigned TargetFileBytes = 1048576;

// Leaves the critical section on every way out of a scope, early returns and exceptions included.
// Copying is ruled out because a copy would leave the section a second time.
class Lock {
public:
    explicit Lock(CZVCriticalSection& cs) : m_CS(cs) { m_CS.Enter(); }
    ~Lock() { m_CS.Leave(); }
    Lock(Lock const&) = delete;
    Lock& operator=(Lock const&) = delete;

private:
    CZVCriticalSection& m_CS;
};

void PutLE(unsigned char* to, uint64_t value, unsigned bytes)
{
    for (unsigned i = 0; i < bytes; ++i)
        to[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Starts at the highest byte and shifts down to the lowest: E8 03 becomes 3, then 3 * 256 + 232 =
// 1000.
uint64_t GetLE(unsigned char const* from, unsigned bytes)
{
    uint64_t value = 0;
    for (unsigned i = bytes; i-- > 0;)
        value = (value << 8) | from[i];
    return value;
}

// The id of a "Historic%06u" name; 0 when it is none.
uint32_t IdOfTableName(char const* name)
{
    if (std::strncmp(name, "Historic", 8) != 0)
        return 0;
    char const* digits = name + 8;
    size_t const n = std::strlen(digits);
    // At least 6 digits because the name is padded to 6, at most 10 because the largest 32-bit id
    // has 10. "Historic000042" gives 42, "Historic42" gives 0.
    if (n < 6 || n > 10)
        return 0;
    uint64_t id = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(digits[i])))
            return 0;
        id = id * 10 + static_cast<unsigned>(digits[i] - '0');
    }
    // Ten digits fit easily in 64 bits, so the range is checked once at the end:
    // "Historic4294967296" is one too large and gives 0.
    return id <= UINT32_MAX ? static_cast<uint32_t>(id) : 0;
}

} // namespace

// Orders names without regard to case, so "Pump1" and "PUMP1" are one key in the maps that use it.
// When one name begins the other, the shorter comes first. The casts to unsigned char are needed
// because tolower is undefined for negative values other than EOF.
bool CHistoricDataIndex::NameLess::operator()(std::string const& a, std::string const& b) const
{
    size_t const n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        int const ca = std::tolower(static_cast<unsigned char>(a[i]));
        int const cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca < cb;
    }
    return a.size() < b.size();
}

CHistoricDataIndex::CHistoricDataIndex(ZVFileSystemInterface* fileSystem, HistoricTableErrorSummary* errorSummary,
                                       COutputLog* log)
    : m_pFileSystem(fileSystem), m_pErrorSummary(errorSummary), m_pLog(log)
{
}

// Gives back only the references of the index; a table that a caller still holds lives on until
// that caller releases it.
CHistoricDataIndex::~CHistoricDataIndex()
{
    for (auto& entry : m_Attributes)
        if (entry.second.m_pTable != nullptr)
            entry.second.m_pTable->Release();
}

void CHistoricDataIndex::Log(char const* format, ...)
{
    va_list args;
    va_start(args, format);
    PrintPrefixedInfoVA(m_pLog, LogPrefix, format, args);
    va_end(args);
}

unsigned CHistoricDataIndex::GetHistoricTableName(uint32_t id, char* buffer)
{
    return static_cast<unsigned>(std::snprintf(buffer, 16, "Historic%06" PRIu32, id));
}

std::string CHistoricDataIndex::GetHistoricTableName(uint32_t id)
{
    char buffer[16];
    return std::string(buffer, GetHistoricTableName(id, buffer));
}

CZVFilePath CHistoricDataIndex::GetHistoricTablePath(uint32_t id) const
{
    CZVFilePath path(m_Folder);
    path.AppendFileName(GetHistoricTableName(id));
    return path;
}

// More lenient than IdOfTableName: case does not matter and 1 to 10 digits will do, so
// "historic42" gives 42. Zero is refused because it stands for no id. On false, id is left as it
// was.
bool CHistoricDataIndex::GetHistoricIdFromTableName(std::string const& name, uint32_t& id)
{
    constexpr size_t prefix = 8;   // "Historic"
    if (name.size() <= prefix || strncasecmp(name.c_str(), "Historic", prefix) != 0 || name.size() > prefix + 10)
        return false;
    uint64_t number = 0;
    for (size_t i = prefix; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9')
            return false;
        number = number * 10 + static_cast<unsigned>(name[i] - '0');
    }
    if (number == 0 || number > UINT32_MAX)
        return false;
    id = static_cast<uint32_t>(number);
    return true;
}

std::string CHistoricDataIndex::GetHistoricViewName(ElementaryType type)
{
    return std::string("HistoricDataView") + CValueType::GetTypeName(type, false);
}

// A step of an iteration: begin with id 0 and pass the returned id back in to get the next higher
// one. ET_UNDEFINED matches every type. At the end the result is null and id stays unchanged. The
// pointer leads into m_Attributes and is good only until that entry is removed or the index is
// loaded again.
HistoricTagAttributes const* CHistoricDataIndex::FindNextHistoricTagAttributes(uint32_t& id,
                                                                               ElementaryType type) const
{
    for (auto next = m_Attributes.upper_bound(id); next != m_Attributes.end(); ++next)
        if (type == ET_UNDEFINED || next->second.m_Type == type) {
            id = next->first;
            return &next->second;
        }
    return nullptr;
}

uint32_t CHistoricDataIndex::GetChangeNumber() const
{
    Lock lock(m_CS);
    return m_ChangeNumber;
}

void CHistoricDataIndex::SetChangeHook(std::function<void()> hook)
{
    Lock lock(m_CS);
    m_ChangeHook = std::move(hook);
}

// Does nothing when the change number still equals before, so a call that altered nothing causes
// no notice. The hook is copied under the lock and run after it, so it can take its time or call
// back into the index without m_CS being held around it.
void CHistoricDataIndex::CallChangeHook(uint32_t before)
{
    std::function<void()> hook;
    {
        Lock lock(m_CS);
        if (m_ChangeNumber == before || !m_ChangeHook)
            return;
        hook = m_ChangeHook;
    }
    hook();
}

// Opens the table of an id, creating its folder if needed. Null means the type cannot be stored,
// the folder is a link or the folder could not be made; callers have to cope with each.
CHistoricDataTable* CHistoricDataIndex::OpenTable(uint32_t id, ElementaryType type)
{
    unsigned const size = GetHistoricRecordSize(type);
    if (size == 0)
        return nullptr;
    CZVFilePath path = GetHistoricTablePath(id);
    // A link in place of a table's folder would put the tag's history
    // wherever it leads: the table is not opened (the history folder as a
    // whole may be a link, table folders may not).
    struct stat link {};
    // lstat looks at the link itself, where stat would report what it leads to. If it fails, for
    // instance because the folder does not exist yet, the code goes on to create the folder.
    if (::lstat(path.GetPathCStr(), &link) == 0 && S_ISLNK(link.st_mode)) {
        Log("%s: a symbolic link in place of a history table's folder is not followed; the tag's history is not "
            "written",
            path.GetPathCStr());
        return nullptr;
    }
    if (!path.MakeDirectory()) {
        char error[256];
        Log("%s: MakeDirectory() failed. %s", path.GetPathCStr(), path.GetLastErrorString(error, sizeof(error)));
        return nullptr;
    }
    auto* table = new CHistoricDataTable(m_pFileSystem, type, size, m_pErrorSummary);
    // This is the reference that the index keeps in m_pTable. A caller of the index needs a
    // further one.
    table->AddRef();
    // Also a link put in place of the table's folder later, while the
    // server runs, is never followed.
    table->ReachFilesWithoutLinksBelow(m_Folder);
    table->InitialiseFromPath(path);
    return table;
}

// Looks at the folders on disk, not at the index: with Historic000003 and Historic000007 present
// the result is 8. A folder that cannot be opened counts as having no tables and gives 1.
uint32_t CHistoricDataIndex::NextIdAfterTableFolders() const
{
    uint32_t highest = 0;
    if (DIR* dir = opendir(m_Folder.GetPathCStr())) {
        while (dirent* entry = readdir(dir))
            highest = std::max(highest, IdOfTableName(entry->d_name));
        closedir(dir);
    }
    // Stops at the largest value instead of wrapping to 0; AddHistoricTag takes that value as a
    // sign that no ids are left.
    return highest == UINT32_MAX ? UINT32_MAX : highest + 1;
}

// Loads the index of a folder, replacing what was loaded before. A missing index file, or a
// damaged one that could be set aside, still returns true with no tags; false means only that a
// damaged file could not be set aside.
bool CHistoricDataIndex::InitialiseHistoricData(CZVFilePath const& folder)
{
    // Constructed before the lock and therefore destroyed after it, once m_CS has been left.
    // Swapping the two lines would run its destructor inside the critical section. The other
    // changing methods keep the same order.
    ChangeNotice notice(*this);
    Lock lock(m_CS);
    for (auto& entry : m_Attributes)
        if (entry.second.m_pTable != nullptr)
            entry.second.m_pTable->Release();
    m_Attributes.clear();
    m_Names.clear();
    m_Folder = folder;
    m_NextId = 1;
    ++m_ChangeNumber;

    CZVFilePath file(m_Folder);
    file.AppendFileName(IndexFileName);
    if (!file.FileExists())
        return true;
    // The file is read into locals first, so an error halfway through leaves the maps empty
    // instead of partly filled.
    uint32_t nextId = 1;
    std::vector<IndexEntry> entries;
    try {
        CBinaryInputFile in(BinaryStringLength7Bit);
        if (!in.OpenBinaryFile(file))
            throw std::runtime_error("cannot be opened");
        // Indexes of older builds have no check value and must end where
        // their entries end.
        unsigned contentLength = 0;
        StoredFileCheck::Result const check = StoredFileCheck::Check(in, contentLength);
        if (check == StoredFileCheck::Result::Damaged)
            throw std::runtime_error("its check value does not match its content");
        LoadIndex(in, nextId, entries);
        if (!StoredFileCheck::ContentEnd(check, contentLength, in.Tell()))
            throw std::runtime_error("it does not end where its entries end");
    } catch (std::exception const& e) {
        // Set aside under a name of its own (an earlier damaged index kept
        // stays), before the index is saved anew.
        CZVFilePath kept;
        if (!file.KeepAsCorrupt(kept)) {
            Log("%s is damaged (%s) and cannot be kept", file.GetPathCStr(), e.what());
            return false;
        }
        // Both paths whole, however long: the operator restores from them.
        if (m_pLog != nullptr) {
            std::string const text = std::string(LogPrefix) + ": " + file.GetPath() + " is damaged (" + e.what() +
                                     "); kept as " + kept.GetPath();
            m_pLog->AppendMessage(COutputLog::LogTypeWarning, 0, text.c_str(), static_cast<unsigned>(text.size()));
        }
        // Ids go on after every table folder, so no new tag writes into an
        // old tag's history.
        m_NextId = NextIdAfterTableFolders();
        return true;
    }
    // The higher of the two wins: if the file says 5 but a folder Historic000009 exists, the next
    // id is 10, and the new tag does not write into an existing folder.
    m_NextId = std::max(nextId, NextIdAfterTableFolders());
    for (auto& entry : entries) {
        HistoricTagAttributes attributes;
        attributes.m_Source = entry.m_Name;
        attributes.m_Scale = entry.m_Scale;
        attributes.m_Type = entry.m_Type;
        attributes.m_SampleCount = entry.m_SampleCount;
        attributes.m_ValueExpression = entry.m_ValueExpression;
        // May be null. The entry is kept all the same, so the name, id and settings survive the
        // next save; that is why users of m_pTable test it first.
        attributes.m_pTable = OpenTable(entry.m_Id, entry.m_Type);
        m_Names[entry.m_Name] = entry.m_Id;
        m_Attributes[entry.m_Id] = std::move(attributes);
    }
    Log("%u historic tags", static_cast<unsigned>(entries.size()));
    return true;
}

// Returns the tag's table, with a reference that the caller must release. A tag already known with
// the same type gets its existing table and id, with no change notice and no save. On failure the
// result is null and id is 0.
CHistoricDataTable* CHistoricDataIndex::AddHistoricTag(std::string const& name, ElementaryType type, uint32_t& id)
{
    ChangeNotice notice(*this);
    id = 0;
    if (GetHistoricRecordSize(type) == 0)
        return nullptr;
    Lock lock(m_CS);
    auto known = m_Names.find(name);
    if (known != m_Names.end()) {
        auto attributes = m_Attributes.find(known->second);
        if (attributes != m_Attributes.end() && attributes->second.m_Type == type &&
            attributes->second.m_pTable != nullptr) {
            id = known->second;
            attributes->second.m_pTable->AddRef();
            return attributes->second.m_pTable;
        }
        // Records of another type would be misread: the tag starts a new
        // history, and the old one stays reachable under a name of its own.
        KeepAsideLocked(known, "'" + name + "' now keeps history of another type");
    }
    if (m_NextId == UINT32_MAX)
        return nullptr;
    // The number is used up only after the table has opened, so a failed attempt does not consume
    // an id.
    uint32_t const newId = m_NextId;
    CHistoricDataTable* table = OpenTable(newId, type);
    if (table == nullptr)
        return nullptr;
    ++m_NextId;
    HistoricTagAttributes& attributes = m_Attributes[newId];
    attributes.m_Source = name;
    attributes.m_Type = type;
    attributes.m_pTable = table;
    m_Names[name] = newId;
    ++m_ChangeNumber;
    SaveIndexFile();
    id = newId;
    // The second reference, for the caller; the first stays with the index in attributes.m_pTable.
    table->AddRef();
    return table;
}

// Sets id to 0 when the name is unknown. The lookup ignores case, as the map does.
bool CHistoricDataIndex::FindHistoricId(std::string const& name, uint32_t& id) const
{
    Lock lock(m_CS);
    auto found = m_Names.find(name);
    id = found != m_Names.end() ? found->second : 0;
    return found != m_Names.end();
}

// Moves only the name: the id, the table and its records stay as they are. An unknown old name
// returns false and changes nothing.
bool CHistoricDataIndex::RenameHistoricTag(std::string const& oldName, std::string const& newName)
{
    ChangeNotice notice(*this);
    Lock lock(m_CS);
    auto found = m_Names.find(oldName);
    if (found == m_Names.end())
        return false;
    auto taken = m_Names.find(newName);
    uint32_t const id = found->second;
    // A change of case alone, such as "pump" to "Pump", finds the same entry twice. It must not be
    // kept aside, or the tag would lose its own history.
    if (taken != m_Names.end() && taken != found) {
        // No two tags have one name: the history under the new name is an
        // earlier tag's (one deleted since). The renamed tag takes the name
        // with its own records; the earlier records stay, under a name of
        // their own, and are never served as the renamed tag's.
        KeepAsideLocked(taken, "'" + oldName + "' takes the name");
        found = m_Names.find(oldName);
    }
    // Erased and inserted again even for a change of case: assigning through an equal key would
    // leave the old spelling in the map.
    m_Names.erase(found);
    m_Names[newName] = id;
    auto attributes = m_Attributes.find(id);
    if (attributes != m_Attributes.end())
        attributes->second.m_Source = newName;
    ++m_ChangeNumber;
    SaveIndexFile();
    if (oldName != newName)
        Log("The history of '%s' (%s) follows it to '%s'", oldName.c_str(), GetHistoricTableName(id).c_str(),
            newName.c_str());
    return true;
}

// Frees the name while keeping the records. Afterwards the name is unknown to the index, so the
// next AddHistoricTag with it starts a new table under a new id.
bool CHistoricDataIndex::KeepAsideHistoricTag(std::string const& name, std::string const& because)
{
    ChangeNotice notice(*this);
    Lock lock(m_CS);
    auto const found = m_Names.find(name);
    if (found == m_Names.end())
        return false;
    KeepAsideLocked(found, because);
    ++m_ChangeNumber;
    SaveIndexFile();
    return true;
}

// Moves an entry to its kept-aside name in both maps. The caller must hold m_CS, and must itself
// raise the change number and save the index. The iterator passed in is invalid afterwards.
void CHistoricDataIndex::KeepAsideLocked(std::map<std::string, uint32_t, NameLess>::iterator held,
                                         std::string const& because)
{
    // Copies, not references: the erase below destroys the map node they are read from.
    uint32_t const earlier = held->second;
    std::string const earlierName = held->first;
    std::string const aside = KeptAsideName(earlierName, earlier);
    m_Names.erase(held);
    m_Names[aside] = earlier;
    auto attributes = m_Attributes.find(earlier);
    if (attributes != m_Attributes.end())
        attributes->second.m_Source = aside;
    // The names whole, however long: the operator finds the records by them.
    if (m_pLog != nullptr) {
        std::string const text = std::string(LogPrefix) + ": The history of the earlier '" + earlierName + "' (" +
                                 GetHistoricTableName(earlier) + ") is kept aside as '" + aside + "': " + because;
        m_pLog->AppendMessage(COutputLog::LogTypeInformation, 0, text.c_str(), static_cast<unsigned>(text.size()));
    }
}

// Id 42 turns "Pump" into "Pump <kept aside: Historic000042>". The id in the mark keeps the
// results apart when the same name is kept aside more than once.
std::string CHistoricDataIndex::KeptAsideName(std::string const& name, uint32_t id)
{
    std::string const mark = " <kept aside: " + GetHistoricTableName(id) + ">";
    // Whole code points of the name, so many that the mark fits too.
    unsigned const room = MaxNameCodePoints - static_cast<unsigned>(mark.size());
    size_t end = 0;
    for (unsigned points = 0; end < name.size(); ++points) {
        if (points == room)
            break;
        ++end;
        // Bytes of the form 10xxxxxx continue a UTF-8 code point, so they are taken along with its
        // first byte and the cut falls between code points.
        while (end < name.size() && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
            ++end;
    }
    return name.substr(0, end) + mark;
}

// Takes the tag out of the index and gives up the index's reference; no files are erased here.
// Callers who hold the table can go on using it. m_NextId is not lowered, so the id is not handed
// to the next tag.
bool CHistoricDataIndex::RemoveHistoricTag(std::string const& name)
{
    ChangeNotice notice(*this);
    Lock lock(m_CS);
    auto found = m_Names.find(name);
    if (found == m_Names.end())
        return false;
    auto attributes = m_Attributes.find(found->second);
    if (attributes != m_Attributes.end()) {
        if (attributes->second.m_pTable != nullptr)
            attributes->second.m_pTable->Release();
        m_Attributes.erase(attributes);
    }
    m_Names.erase(found);
    ++m_ChangeNumber;
    SaveIndexFile();
    return true;
}

bool CHistoricDataIndex::SetHistoricTagParameters(uint32_t id, uint32_t sampleCount, CTagScale const& scale,
                                                  std::string const& valueExpression)
{
    ChangeNotice notice(*this);
    Lock lock(m_CS);
    auto attributes = m_Attributes.find(id);
    if (attributes == m_Attributes.end())
        return false;
    HistoricTagAttributes& a = attributes->second;
    // Setting the same values again succeeds without a save or a new change number, so repeated
    // calls cost no write to disk.
    if (a.m_SampleCount == sampleCount && a.m_Scale == scale && a.m_ValueExpression == valueExpression)
        return true;
    a.m_SampleCount = sampleCount;
    a.m_Scale = scale;
    a.m_ValueExpression = valueExpression;
    ++m_ChangeNumber;
    SaveIndexFile();
    return true;
}

// The pointer leads into m_Attributes and is good only until the entry is removed or the index is
// loaded again. Null for an unknown id.
HistoricTagAttributes const* CHistoricDataIndex::FindHistoricTagAttributes(uint32_t id) const
{
    auto attributes = m_Attributes.find(id);
    return attributes != m_Attributes.end() ? &attributes->second : nullptr;
}

// Returns null for an unknown name and for a tag whose table could not be opened. The id is
// written only on success, and id itself may be null.
CHistoricDataTable* CHistoricDataIndex::GetHistoricTable(std::string const& name, uint32_t* id)
{
    Lock lock(m_CS);
    auto found = m_Names.find(name);
    if (found == m_Names.end())
        return nullptr;
    auto attributes = m_Attributes.find(found->second);
    if (attributes == m_Attributes.end() || attributes->second.m_pTable == nullptr)
        return nullptr;
    if (id != nullptr)
        *id = found->second;
    // Taken while m_CS is still held: otherwise RemoveHistoricTag on another thread could release
    // the last reference before the caller has its own.
    attributes->second.m_pTable->AddRef();
    return attributes->second.m_pTable;
}

std::vector<CHistoricDataIndex::IndexEntry> CHistoricDataIndex::GetIndexEntries() const
{
    std::vector<IndexEntry> entries;
    entries.reserve(m_Attributes.size());
    for (auto const& [id, a] : m_Attributes) {
        IndexEntry entry;
        entry.m_Id = id;
        // The saved name comes from m_Source, not from m_Names. Code that changes a key in m_Names
        // must therefore change m_Source too, or the old name returns at the next load.
        entry.m_Name = a.m_Source;
        entry.m_Type = a.m_Type;
        entry.m_SampleCount = a.m_SampleCount;
        entry.m_Scale = a.m_Scale;
        entry.m_ValueExpression = a.m_ValueExpression;
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Writes all entries anew, not just the changed one. The callers hold m_CS and keep their change
// in memory whatever the result, so a later successful save also covers changes that an earlier
// one failed to write.
bool CHistoricDataIndex::SaveIndexFile()
{
    std::vector<IndexEntry> const entries = GetIndexEntries();
    CZVFilePath file(m_Folder);
    file.AppendFileName(IndexFileName);
    CBinaryOutputFile out(m_pFileSystem, BinaryStringLength7Bit);
    if (!out.OpenTransacted(file)) {
        char error[256];
        Log("%s cannot be written. %s", file.GetPathCStr(), out.GetLastErrorString(error, sizeof(error)));
        return false;
    }
    // The whole index with its check value, so that a damaged one is found
    // at the next start.
    BinaryOutputBuffer content(BinaryStringLength7Bit);
    SaveIndex(content, m_NextId, entries);
    if (!StoredFileCheck::AppendAndWrite(content, out)) {
        char error[256];
        Log("%s cannot be written. %s", file.GetPathCStr(), out.GetLastErrorString(error, sizeof(error)));
        // Closed first, so that the half-written temporary file is no longer open when it is
        // erased.
        out.CloseFile();
        CZVFilePath temporary(file);
        temporary.AppendName("Temp");
        temporary.EraseFile();
        return false;
    }
    if (!out.CloseAndCommitTransactedFile(m_pLog)) {
        Log("%s cannot be written", file.GetPathCStr());
        return false;
    }
    return true;
}

// Returns the sum of what the tables report as written. The reference taken for each table keeps
// it alive if its tag is removed in the meantime, and is given back as soon as that table is done.
unsigned CHistoricDataIndex::FlushData()
{
    // References taken under the critical section; the files are written
    // after it, so plot reads are never held up by a flush.
    std::vector<CHistoricDataTable*> tables;
    {
        Lock lock(m_CS);
        for (auto& entry : m_Attributes)
            if (entry.second.m_pTable != nullptr) {
                entry.second.m_pTable->AddRef();
                tables.push_back(entry.second.m_pTable);
            }
    }
    unsigned written = 0;
    for (CHistoricDataTable* table : tables) {
        written += table->FlushRecords(m_pLog);
        table->Release();
    }
    return written;
}

// Adds up the records the tables still hold in their caches; tags without an open table count as
// none.
size_t CHistoricDataIndex::CountUnwrittenRecords() const
{
    Lock lock(m_CS);
    size_t records = 0;
    for (auto const& entry : m_Attributes)
        if (entry.second.m_pTable != nullptr)
            records += entry.second.m_pTable->GetCachedRecordCount();
    return records;
}

// Works in two steps like FlushData: tables and limits are collected under m_CS, and the slow file
// work follows without it.
void CHistoricDataIndex::HouseKeepHistoricFiles()
{
    std::vector<std::pair<CHistoricDataTable*, uint32_t>> tables;
    {
        Lock lock(m_CS);
        for (auto& entry : m_Attributes)
            if (entry.second.m_pTable != nullptr) {
                entry.second.m_pTable->AddRef();
                // A sample count of 0 means that none was set, so the default applies. The count
                // is copied here because the attributes may change once the lock is gone.
                uint32_t const count = entry.second.m_SampleCount != 0 ? entry.second.m_SampleCount
                                                                        : DefaultSampleCount;
                tables.emplace_back(entry.second.m_pTable, count);
            }
    }
    for (auto& [table, count] : tables) {
        table->HouseKeepFiles(m_pLog, count, TargetFileBytes);
        table->Release();
    }
}

// --- records -------------------------------------------------------------------------------

unsigned CHistoricDataIndex::GetHistoricRecordSize(ElementaryType type)
{
    // Strings take a two-byte length and their full capacity, however short the text, so that
    // every record of a type has the same size. For ET_WSTRING the capacity counts UTF-16 units of
    // two bytes. A result of 0 means the type cannot be stored, and other methods use it as that
    // test.
    if (type == ET_STRING)
        return CHistoricDataTable::ValueOffset + 2 + StringCapacity;
    if (type == ET_WSTRING)
        return CHistoricDataTable::ValueOffset + 2 + 2 * StringCapacity;
    unsigned const size = CValueType::GetNumberSize(type);
    return size == 0 ? 0 : CHistoricDataTable::ValueOffset + size;
}

// Builds one record: the time in the first 8 bytes, then quality, reason and value at the offsets
// the table defines. False, with record empty, when the type cannot be stored or the value cannot
// be converted to it.
bool CHistoricDataIndex::HistoricDataRecordFromVQT(ElementaryType type, CValue const& value, uint16_t quality,
                                                   int64_t time, std::vector<unsigned char>& record,
                                                   uint8_t reason)
{
    record.clear();
    unsigned const size = GetHistoricRecordSize(type);
    if (size == 0)
        return false;
    // A copy, because ChangeType converts in place. Its messages go to a log that drops them; the
    // caller learns of the failure from the result.
    CValue converted(value);
    if (converted.GetType() != type) {
        COutputLogNull sink;
        CErrorLog log(&sink);
        ErrorLocationNull at;
        if (!converted.ChangeType(log, at, type))
            return false;
    }
    // Zeroed first, so the unused rest of a short string has fixed content.
    record.assign(size, 0);
    unsigned char* r = record.data();
    PutLE(r, static_cast<uint64_t>(time), 8);
    PutLE(r + CHistoricDataTable::QualityOffset, quality, 2);
    r[CHistoricDataTable::ReasonOffset] = reason;
    unsigned char* v = r + CHistoricDataTable::ValueOffset;
    if (type == ET_STRING) {
        Utf8String const* s = converted.GetUtf8String();
        unsigned const n = s != nullptr ? std::min<unsigned>(s->m_Length, StringCapacity) : 0;
        PutLE(v, n, 2);
        if (n != 0)
            std::memcpy(v + 2, s->m_Data, n);
        return true;
    }
    if (type == ET_WSTRING) {
        Utf16String const* s = converted.GetUtf16String();
        // If the last unit that fits is D83D, the first half of a pair, masking with FC00 gives
        // D800 and the unit is dropped. Text of exactly StringCapacity units is not shortened,
        // because nothing follows its last unit.
        unsigned n = s != nullptr ? std::min<unsigned>(s->m_Length, StringCapacity) : 0;
        // A surrogate pair is never cut in half.
        if (n == StringCapacity && n < s->m_Length && (s->m_Data[n - 1] & 0xFC00) == 0xD800)
            --n;
        PutLE(v, n, 2);
        for (unsigned i = 0; i < n; ++i)
            PutLE(v + 2 + 2 * i, s->m_Data[i], 2);
        return true;
    }
    unsigned const bytes = CValueType::GetNumberSize(type);
    uint64_t bits = 0;
    // The getter is chosen by width, not by type; only ET_BOOL is treated apart and stored as 0 or
    // 1. GetValueFromHistoricDataRecord needs the type again to turn the bytes back into a value.
    switch (bytes) {
    case 1: bits = type == ET_BOOL ? (converted.GetBool() ? 1 : 0) : converted.GetUSINT(); break;
    case 2: bits = converted.GetUINT(); break;
    case 4: bits = converted.GetUDINT(); break;
    default: bits = converted.GetULINT(); break;
    }
    PutLE(v, bits, bytes);
    return true;
}

bool CHistoricDataIndex::GetValueFromHistoricDataRecord(ElementaryType type, unsigned char const* record,
                                                        unsigned size, CValue& value)
{
    // The size must match the type exactly, which also guarantees that the reads below stay inside
    // the record. The test for 0 comes first because a type that cannot be stored has size 0 too.
    if (size == 0 || size != GetHistoricRecordSize(type))
        return false;
    unsigned char const* v = record + CHistoricDataTable::ValueOffset;
    if (type == ET_STRING) {
        // The length comes from stored data. Without the limit, a damaged one of up to 65535 would
        // read past the end of the record.
        unsigned const n = std::min<unsigned>(static_cast<unsigned>(GetLE(v, 2)), StringCapacity);
        value.SetFromVMString(v + 2, n);
        return true;
    }
    if (type == ET_WSTRING) {
        unsigned const n = std::min<unsigned>(static_cast<unsigned>(GetLE(v, 2)), StringCapacity);
        unsigned short units[StringCapacity];
        for (unsigned i = 0; i < n; ++i)
            units[i] = static_cast<unsigned short>(GetLE(v + 2 + 2 * i, 2));
        value.SetFromVMWString(units, n);
        return true;
    }
    unsigned const bytes = CValueType::GetNumberSize(type);
    uint64_t const bits = GetLE(v, bytes);
    // Values of 8 bytes need the 64-bit constructor; narrower ones fit the 32-bit one without
    // loss.
    if (bytes == 8)
        value = CValue(static_cast<unsigned long long>(bits), type);
    else
        value = CValue(static_cast<unsigned int>(bits), type);
    return true;
}

// --- the index file -------------------------------------------------------------------------

void CHistoricDataIndex::SaveIndex(CBinaryOutput& out, uint32_t nextId, std::vector<IndexEntry> const& entries)
{
    // The order of the fields has to match LoadIndex exactly, since nothing in the file names
    // them. A change of layout needs a new FormatVersion, which LoadIndex then refuses or handles.
    out.Write(Magic, sizeof(Magic));
    out << static_cast<unsigned int>(FormatVersion) << static_cast<unsigned int>(nextId)
        << static_cast<unsigned int>(entries.size());
    for (auto const& e : entries) {
        out << static_cast<unsigned int>(e.m_Id) << e.m_Name << static_cast<unsigned int>(e.m_Type)
            << static_cast<unsigned int>(e.m_SampleCount);
        e.m_Scale.SaveTagScale(ScaleVersion, out);
        out << e.m_ValueExpression;
    }
}

// Reports each problem by throwing; InitialiseHistoricData catches it and sets the file aside.
// nextId is written only after the last entry, while entries may hold a part of the list when an
// exception leaves here.
void CHistoricDataIndex::LoadIndex(CBinaryInput& in, uint32_t& nextId, std::vector<IndexEntry>& entries)
{
    entries.clear();
    char magic[sizeof(Magic)];
    in.Read(magic, sizeof(magic));
    if (std::memcmp(magic, Magic, sizeof(Magic)) != 0)
        throw std::runtime_error("not a historic data index");
    unsigned int format = 0, next = 0, count = 0;
    in >> format >> next >> count;
    if (format != FormatVersion)
        throw std::runtime_error("unknown format");
    unsigned const length = in.GetLength();
    unsigned const left = length > in.Tell() ? length - in.Tell() : 0;
    // Checked before the reserve, so a damaged count cannot ask for a huge amount of memory. An
    // entry takes at least 4 + 1 + 4 + 4 + 1 + 1 = 15 bytes, so 150 bytes left allow at most 10
    // entries.
    if (count > left / MinEntryBytes)
        throw std::length_error("too many entries");
    entries.reserve(count);
    std::set<uint32_t> ids;
    std::set<std::string, NameLess> names;
    for (unsigned i = 0; i < count; ++i) {
        IndexEntry e;
        unsigned int id = 0, type = 0, samples = 0;
        in >> id;
        in.ReadWString(MaxNameCodePoints, e.m_Name);
        in >> type >> samples;
        e.m_Scale.LoadTagScale(ScaleVersion, in);
        in.ReadWString(MaxExpressionCodePoints, e.m_ValueExpression);
        e.m_Id = id;
        e.m_Type = static_cast<ElementaryType>(type);
        e.m_SampleCount = samples;
        // The type was cast from a plain number, and the record size of 0 weeds out values that
        // name no storable type. An id at or above next would later be given to a second tag.
        if (id == 0 || id >= next || GetHistoricRecordSize(e.m_Type) == 0 || e.m_Name.empty())
            throw std::runtime_error("bad entry");
        // Names are compared without case, so "Pump" and "PUMP" count as repeated. Let through,
        // the second would take over the first one's key in m_Names, and the first history could
        // no longer be found by name.
        if (!ids.insert(id).second || !names.insert(e.m_Name).second)
            throw std::runtime_error("repeated entry");
        entries.push_back(std::move(e));
    }
    nextId = next;
}

// Checks the maps in both directions, since either can hold an entry that the other lacks. It logs
// every mismatch instead of stopping at the first, and repairs nothing.
bool CHistoricDataIndex::ValidateIndex(COutputLog& log) const
{
    Lock lock(m_CS);
    bool valid = true;
    for (auto const& [name, id] : m_Names) {
        auto const entry = m_Attributes.find(id);
        if (entry == m_Attributes.end()) {
            log.PrintError("Historic index: name '%s' refers to id %u, which has no entry", name.c_str(), id);
            valid = false;
        } else if (strcasecmp(entry->second.m_Source.c_str(), name.c_str()) != 0) {
            log.PrintError("Historic index: name '%s' refers to id %u, whose entry is named '%s'", name.c_str(), id,
                           entry->second.m_Source.c_str());
            valid = false;
        }
    }
    for (auto const& [id, attributes] : m_Attributes) {
        auto const name = m_Names.find(attributes.m_Source);
        if (name == m_Names.end() || name->second != id) {
            log.PrintError("Historic index: entry %u ('%s') is not found by its name", id,
                           attributes.m_Source.c_str());
            valid = false;
        }
        // AddHistoricTag gives out m_NextId as it stands, so an entry at or above it could later
        // share its id and folder with a new tag.
        if (id >= m_NextId) {
            log.PrintError("Historic index: entry %u is not below the next id %u", id, m_NextId);
            valid = false;
        }
    }
    return valid;
}
