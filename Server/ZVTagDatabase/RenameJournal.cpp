#include "RenameJournal.h"

#include "BinaryOutputBuffer.h"
#include "OutputLog.h"
#include "TagFilesFolder.h"
#include "ZVRegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

namespace {

// The last bytes of a configuration file that tell one save from another:
// its check value and what comes before it.
constexpr size_t kRenameJournalTailBytes = 16;

uint32_t RenameJournalLineCheck(std::string const& body)
{
    uint32_t hash = 2166136261u;
    for (unsigned char c : body) {
        hash ^= c;
        hash *= 16777619u;
    }
    return hash;
}

std::string RenameJournalHex(unsigned char const* bytes, size_t length)
{
    static char const digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

std::string RenameJournalEncodeName(std::string const& name)
{
    std::string out;
    for (unsigned char c : name) {
        if (c == '%' || c == '\t' || c == '\n' || c == '\r') {
            char code[4];
            std::snprintf(code, sizeof code, "%%%02X", c);
            out += code;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

bool RenameJournalDecodeName(std::string const& text, std::string& name)
{
    name.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            name += text[i];
            continue;
        }
        if (i + 2 >= text.size())
            return false;
        unsigned value = 0;
        if (std::sscanf(text.substr(i + 1, 2).c_str(), "%2X", &value) != 1)
            return false;
        name += static_cast<char>(value);
        i += 2;
    }
    return true;
}

std::vector<std::string> RenameJournalSplit(std::string const& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t const tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

std::string RenameJournalLine(std::string const& body)
{
    char check[16];
    std::snprintf(check, sizeof check, "%08x", RenameJournalLineCheck(body));
    return body + "\t" + check + "\n";
}

std::string RenameJournalFolderOf(std::string const& path)
{
    size_t const slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

bool RenameJournalSyncFolder(std::string const& path)
{
    int const fd = ::open(RenameJournalFolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool const ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool RenameJournalWriteAll(int fd, std::string const& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t const n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

void RenameJournal::SetPaths(std::string path, std::string configPath)
{
    std::lock_guard<std::mutex> hold(m_Lock);
    m_Path = std::move(path);
    m_ConfigPath = std::move(configPath);
    m_SeqKnown = false;
    m_LastSeq = 0;
}

RenameJournal::FileIdentity RenameJournal::IdentityOf(BinaryOutputBuffer const& content)
{
    FileIdentity identity;
    identity.m_Size = content.GetTotalDataSize();
    std::string tail;
    unsigned char const* bytes = nullptr;
    unsigned length = 0;
    content.BeginRead();
    while (content.ReadNoCopy(bytes, length)) {
        tail.append(reinterpret_cast<char const*>(bytes), length);
        if (tail.size() > kRenameJournalTailBytes)
            tail.erase(0, tail.size() - kRenameJournalTailBytes);
        content.ReadAdvance(length);
    }
    identity.m_Tail = RenameJournalHex(reinterpret_cast<unsigned char const*>(tail.data()), tail.size());
    return identity;
}

bool RenameJournal::IdentityOfFile(std::string const& path, FileIdentity& identity)
{
    int const fd = ZVRegularFile::Open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok) {
        size_t const length = std::min<size_t>(kRenameJournalTailBytes, static_cast<size_t>(st.st_size));
        unsigned char tail[kRenameJournalTailBytes];
        ok = ::pread(fd, tail, length, st.st_size - static_cast<off_t>(length)) == static_cast<ssize_t>(length);
        identity.m_Size = static_cast<uint64_t>(st.st_size);
        identity.m_Tail = RenameJournalHex(tail, length);
    }
    ::close(fd);
    return ok;
}

std::vector<RenameJournal::Record> RenameJournal::ReadRecords() const
{
    std::vector<Record> records;
    FILE* file = ZVRegularFile::OpenForReading(m_Path.c_str());
    if (file == nullptr)
        return records;
    std::string text;
    char block[4096];
    for (size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;)
        text.append(block, n);
    std::fclose(file);
    size_t start = 0;
    while (start < text.size()) {
        size_t const end = text.find('\n', start);
        if (end == std::string::npos)
            break; // cut short: never believed
        std::string const line = text.substr(start, end - start);
        start = end + 1;
        size_t const tab = line.rfind('\t');
        if (tab == std::string::npos)
            continue;
        std::string const body = line.substr(0, tab);
        char check[16];
        std::snprintf(check, sizeof check, "%08x", RenameJournalLineCheck(body));
        if (line.substr(tab + 1) != check)
            continue;
        std::vector<std::string> const fields = RenameJournalSplit(body);
        Record record;
        if (fields.size() < 2 || fields[0].size() != 1)
            continue;
        record.m_Kind = fields[0][0];
        record.m_Seq = std::strtoull(fields[1].c_str(), nullptr, 10);
        if (record.m_Kind == 'O' && fields.size() == 5 && fields[2].size() == 1 &&
            RenameJournalDecodeName(fields[3], record.m_Old) && RenameJournalDecodeName(fields[4], record.m_New)) {
            record.m_Operation = fields[2][0];
            records.push_back(std::move(record));
        } else if (record.m_Kind == 'R' && fields.size() == 4 && RenameJournalDecodeName(fields[2], record.m_Old) &&
            RenameJournalDecodeName(fields[3], record.m_New)) {
            records.push_back(std::move(record));
        } else if ((record.m_Kind == 'T' || record.m_Kind == 'W') && fields.size() == 3 &&
                   RenameJournalDecodeName(fields[2], record.m_Old)) {
            records.push_back(std::move(record));
        } else if (record.m_Kind == 'X' && fields.size() == 2) {
            records.push_back(std::move(record));
        } else if ((record.m_Kind == 'C' || record.m_Kind == 'V') && fields.size() == 4) {
            record.m_File.m_Size = std::strtoull(fields[2].c_str(), nullptr, 10);
            record.m_File.m_Tail = fields[3];
            records.push_back(std::move(record));
        }
    }
    return records;
}

void RenameJournal::NoteSeqFrom(std::vector<Record> const& records)
{
    for (Record const& record : records)
        m_LastSeq = std::max(m_LastSeq, record.m_Seq);
    m_SeqKnown = true;
}

uint64_t RenameJournal::GetLastSeq() const
{
    std::lock_guard<std::mutex> hold(m_Lock);
    if (!m_SeqKnown)
        const_cast<RenameJournal*>(this)->NoteSeqFrom(ReadRecords());
    return m_LastSeq;
}

bool RenameJournal::Append(std::string const& lines, std::string& reason)
{
    if (m_Path.empty()) {
        reason = "no configuration folder";
        return false;
    }
    bool const existed = ::access(m_Path.c_str(), F_OK) == 0;
    int const fd = ZVRegularFile::Open(m_Path.c_str(), O_RDWR | O_CREAT, 0600);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    off_t const size = ::lseek(fd, 0, SEEK_END);
    std::string bytes = lines;
    // A line cut short by an earlier failure ends before this one starts.
    char last = '\n';
    if (size > 0 && ::pread(fd, &last, 1, size - 1) == 1 && last != '\n')
        bytes.insert(bytes.begin(), '\n');
    bool ok = size >= 0 && RenameJournalWriteAll(fd, bytes) && ::fdatasync(fd) == 0;
    if (!ok) {
        reason = std::strerror(errno);
        if (size >= 0 && ::ftruncate(fd, size) == 0)
            ::fdatasync(fd);
    }
    ::close(fd);
    if (ok && !existed && !RenameJournalSyncFolder(m_Path)) {
        reason = std::strerror(errno);
        ok = false;
    }
    return ok;
}

std::string RenameJournal::OperationLine(Record const& record)
{
    return RenameJournalLine("O\t" + std::to_string(record.m_Seq) + "\t" + std::string(1, record.m_Operation) +
                             "\t" + RenameJournalEncodeName(record.m_Old) + "\t" +
                             RenameJournalEncodeName(record.m_New));
}

std::string RenameJournal::StepLine(uint64_t seq, FileStep const& step)
{
    if (step.m_Kind == 'R')
        return RenameJournalLine("R\t" + std::to_string(seq) + "\t" + RenameJournalEncodeName(step.m_Name) + "\t" +
                                 RenameJournalEncodeName(step.m_To));
    return RenameJournalLine(std::string(1, step.m_Kind) + "\t" + std::to_string(seq) + "\t" +
                             RenameJournalEncodeName(step.m_Name));
}

std::string RenameJournal::RecordLine(Record const& record)
{
    switch (record.m_Kind) {
    case 'O':
        return OperationLine(record);
    case 'R':
    case 'T':
    case 'W':
        return StepLine(record.m_Seq, {record.m_Kind, record.m_Old, record.m_New});
    case 'X':
        return RenameJournalLine("X\t" + std::to_string(record.m_Seq));
    default:
        return RenameJournalLine(std::string(1, record.m_Kind) + "\t" + std::to_string(record.m_Seq) + "\t" +
                                 std::to_string(record.m_File.m_Size) + "\t" + record.m_File.m_Tail);
    }
}

bool RenameJournal::RecordMoves(Operation const& operation, Moves const& moves, uint64_t& seq, std::string& reason)
{
    std::vector<FileStep> steps;
    for (auto const& [from, to] : moves)
        steps.push_back({'R', from, to});
    return RecordChange(operation, steps, seq, reason);
}

bool RenameJournal::RecordChange(Operation const& operation, std::vector<FileStep> const& steps, uint64_t& seq,
                                 std::string& reason)
{
    std::lock_guard<std::mutex> hold(m_Lock);
    if (!m_SeqKnown)
        NoteSeqFrom(ReadRecords());
    uint64_t const next = operation.m_Seq != 0 ? operation.m_Seq : m_LastSeq + 1;
    std::string lines;
    // A journal's first change starts from the configuration file saved
    // before it.
    FileIdentity saved;
    struct stat journal;
    bool const fresh = ::stat(m_Path.c_str(), &journal) != 0 || journal.st_size == 0;
    if (fresh && IdentityOfFile(m_ConfigPath, saved))
        lines += RenameJournalLine("C\t" + std::to_string(m_LastSeq) + "\t" + std::to_string(saved.m_Size) + "\t" +
                                   saved.m_Tail);
    if (operation.m_Seq == 0) {
        Record record;
        record.m_Seq = next;
        record.m_Operation = operation.m_Kind;
        record.m_Old = operation.m_FullName;
        record.m_New = operation.m_Parameter;
        lines += OperationLine(record);
    }
    for (FileStep const& step : steps)
        lines += StepLine(next, step);
    if (!Append(lines, reason))
        return false;
    m_LastSeq = std::max(m_LastSeq, next);
    seq = next;
    return true;
}

bool RenameJournal::RecordSteps(uint64_t seq, std::vector<FileStep> const& steps, std::string& reason)
{
    std::lock_guard<std::mutex> hold(m_Lock);
    std::string lines;
    for (FileStep const& step : steps)
        lines += StepLine(seq, step);
    return lines.empty() || Append(lines, reason);
}

TagFilesFolder RenameJournal::TrashOf(uint64_t seq) const
{
    return TagFilesFolder(CZVFilePath(TrashRoot() + "/" + std::to_string(seq)));
}

bool RenameJournal::MakeTrashFolder(uint64_t seq, std::string& reason) const
{
    // The owner's alone, as every folder of the configuration.
    for (std::string const& folder : {TrashRoot(), TrashRoot() + "/" + std::to_string(seq)})
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            reason = std::strerror(errno);
            return false;
        }
    return true;
}

TagFilesFolder RenameJournal::MadeOf(uint64_t seq) const
{
    return TagFilesFolder(CZVFilePath(TrashRoot() + "/" + std::to_string(seq) + "/made"));
}

void RenameJournal::ForgetMade(uint64_t seq) const
{
    std::error_code error;
    for (char const* kind : {"/made", "/stale"})
        std::filesystem::remove_all(TrashRoot() + "/" + std::to_string(seq) + kind, error);
}

void RenameJournal::RecordValuesSave(std::string const& path)
{
    std::lock_guard<std::mutex> hold(m_Lock);
    FileIdentity identity;
    if (m_Path.empty() || ::access(m_Path.c_str(), F_OK) != 0 || !IdentityOfFile(path, identity))
        return;
    std::string ignored;
    Append(RenameJournalLine("V\t" + std::to_string(m_LastSeq) + "\t" + std::to_string(identity.m_Size) + "\t" +
                             identity.m_Tail),
           ignored);
}

namespace {

// name when it is prefix or below it, without regard to case.
bool RenameJournalAtOrBelow(std::string const& name, std::string const& prefix)
{
    return name.size() >= prefix.size() && strncasecmp(name.c_str(), prefix.c_str(), prefix.size()) == 0 &&
           (name.size() == prefix.size() || name[prefix.size()] == '.');
}

} // namespace

std::string RenameJournal::NameBeforeChanges(std::string const& name) const
{
    std::lock_guard<std::mutex> hold(m_Lock);
    std::string result = name;
    for (FileStep const& step : m_ValueSteps) {
        if (step.m_Kind == 'W' && RenameJournalAtOrBelow(result, step.m_Name))
            return std::string();
        if (step.m_Kind == 'R' && RenameJournalAtOrBelow(result, step.m_To))
            result = step.m_Name + result.substr(step.m_To.size());
    }
    return result;
}

bool RenameJournal::CancelMoves(uint64_t seq, std::string& reason)
{
    std::lock_guard<std::mutex> hold(m_Lock);
    return Append(RenameJournalLine("X\t" + std::to_string(seq)), reason);
}

bool RenameJournal::RecordSave(uint64_t seq, FileIdentity const& file, std::string& reason)
{
    std::lock_guard<std::mutex> hold(m_Lock);
    // No journal: no move waits for a save, and the next one counts from
    // the file this save puts in place.
    if (m_Path.empty() || ::access(m_Path.c_str(), F_OK) != 0)
        return true;
    return Append(RenameJournalLine("C\t" + std::to_string(seq) + "\t" + std::to_string(file.m_Size) + "\t" +
                                    file.m_Tail),
                  reason);
}

void RenameJournal::Compact(uint64_t seq, FileIdentity const& file)
{
    std::lock_guard<std::mutex> hold(m_Lock);
    if (m_Path.empty())
        return;
    // Changes recorded after the save's own (none while saves and edits
    // exclude each other) stay; without them the journal goes.
    std::string lines = RenameJournalLine("C\t" + std::to_string(seq) + "\t" + std::to_string(file.m_Size) + "\t" +
                                          file.m_Tail);
    std::vector<Record> const records = ReadRecords();
    if (std::none_of(records.begin(), records.end(), [seq](Record const& r) { return r.m_Seq > seq && r.m_Kind != 'V'; })) {
        Remove();
        return;
    }
    for (Record const& record : records)
        if (record.m_Seq > seq && record.m_Kind != 'C' && record.m_Kind != 'V')
            lines += RecordLine(record);
    if (!Rewrite(lines))
        return;
    // The files of deletes the saved file holds are no longer needed.
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator(TrashRoot(), error)) {
        std::string const name = entry.path().filename().string();
        char* end = nullptr;
        unsigned long long const number = std::strtoull(name.c_str(), &end, 10);
        if (end != nullptr && *end == '\0' && number <= seq)
            std::filesystem::remove_all(entry.path(), error);
    }
}

std::vector<RenameJournal::Operation> RenameJournal::Reconcile(
    std::string const& configPath, TagFilesFolder const& files, COutputLog& log,
    std::function<void(std::string const& from, std::string const& to)> const& undone)
{
    std::lock_guard<std::mutex> hold(m_Lock);
    std::vector<Operation> again;
    m_ValueSteps.clear();
    if (m_Path.empty())
        return again;
    std::vector<Record> const records = ReadRecords();
    NoteSeqFrom(records);
    if (records.empty())
        return again;
    FileIdentity identity;
    if (!IdentityOfFile(configPath, identity))
        return again; // no configuration to match: whatever starts saves one
    auto const base = [&identity](uint64_t seq) {
        return RenameJournalLine("C\t" + std::to_string(seq) + "\t" + std::to_string(identity.m_Size) + "\t" +
                                 identity.m_Tail);
    };
    // The newest save that wrote this very file: a save recorded but not
    // put in place (a crash between) is not the file found.
    auto saved = records.rend();
    for (auto it = records.rbegin(); it != records.rend(); ++it)
        if (it->m_Kind == 'C' && it->m_File == identity) {
            saved = it;
            break;
        }
    if (saved == records.rend()) {
        // A configuration file put in place by hand: the files stay where
        // they are, and later changes count from this file.
        if (std::any_of(records.begin(), records.end(),
                        [](Record const& r) { return r.m_Kind == 'R' || r.m_Kind == 'T' || r.m_Kind == 'W'; }))
            log.PrintWarning("Rename journal '%s': the configuration file '%s' is not one it recorded; the tag "
                             "files are left where they are",
                             m_Path.c_str(), configPath.c_str());
        Remove();
        return again;
    }
    uint64_t const savedSeq = saved->m_Seq;
    std::set<uint64_t> cancelled;
    for (Record const& record : records)
        if (record.m_Kind == 'X')
            cancelled.insert(record.m_Seq);
    auto const pending = [&](Record const& record) {
        return record.m_Seq > savedSeq && cancelled.count(record.m_Seq) == 0;
    };
    // The values' file found holds the names as of its save: the steps
    // from the loaded configuration up to it lead each name back.
    FileIdentity values;
    if (!m_ValuesPath.empty() && IdentityOfFile(m_ValuesPath, values)) {
        uint64_t valuesSeq = 0;
        for (auto it = records.rbegin(); it != records.rend(); ++it)
            if (it->m_Kind == 'V' && it->m_File == values) {
                valuesSeq = it->m_Seq;
                break;
            }
        for (auto it = records.rbegin(); it != records.rend(); ++it)
            if ((it->m_Kind == 'R' || it->m_Kind == 'W') && pending(*it) && it->m_Seq <= valuesSeq)
                m_ValueSteps.push_back({it->m_Kind, it->m_Old, it->m_New});
    }
    // The tags each change made: one below another made by the same change
    // goes aside with it. A change whose made files a start set aside
    // already (and did not take back: a crash between) keeps those, the
    // newest; what its files are now goes to "stale".
    std::map<uint64_t, std::vector<std::string>> madeNames;
    std::set<uint64_t> madeBefore;
    for (Record const& record : records)
        if (record.m_Kind == 'W' && pending(record)) {
            madeNames[record.m_Seq].push_back(record.m_Old);
            struct stat st;
            if (::stat((TrashRoot() + "/" + std::to_string(record.m_Seq) + "/made").c_str(), &st) == 0)
                madeBefore.insert(record.m_Seq);
        }
    auto const belowAnother = [&](Record const& record) {
        for (std::string const& other : madeNames[record.m_Seq])
            if (other.size() < record.m_Old.size() && RenameJournalAtOrBelow(record.m_Old, other))
                return true;
        return false;
    };
    std::set<uint64_t> madeReady;
    bool allBack = true;
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        if (!pending(*it) || (it->m_Kind != 'R' && it->m_Kind != 'T' && it->m_Kind != 'W'))
            continue;
        if (it->m_Kind == 'W' && belowAnother(*it))
            continue;
        COutputLogToString why;
        bool moved = true;
        if (it->m_Kind == 'R') {
            moved = files.RenameTagFiles(it->m_New, it->m_Old, why);
            if (moved) {
                if (undone)
                    undone(it->m_New, it->m_Old);
                log.PrintWarning("The files of '%s' are back under '%s': the saved configuration does not hold its "
                                 "rename or move yet",
                                 it->m_New.c_str(), it->m_Old.c_str());
            }
        } else if (it->m_Kind == 'T') {
            // A delete: its files back from the journal's folder.
            moved = TrashOf(it->m_Seq).MoveTagFilesTo(it->m_Old, files, it->m_Old, why);
            if (moved)
                log.PrintWarning("The files of '%s' are back: the saved configuration does not hold its delete yet",
                                 it->m_Old.c_str());
        } else {
            // A tag made since: its files aside (the change made again
            // makes them anew), out of the way of the tags the
            // configuration names.
            bool const stale = madeBefore.count(it->m_Seq) != 0;
            std::string const made = TrashRoot() + "/" + std::to_string(it->m_Seq) + (stale ? "/stale" : "/made");
            if (madeReady.insert(it->m_Seq).second) {
                std::string ignored;
                std::error_code error;
                if (stale)
                    std::filesystem::remove_all(made, error);
                MakeTrashFolder(it->m_Seq, ignored);
                ::mkdir(made.c_str(), 0700);
            }
            moved = files.MoveTagFilesTo(it->m_Old, TagFilesFolder(CZVFilePath(made)), it->m_Old, why);
            if (moved)
                log.PrintWarning("The files of '%s' are set aside: the saved configuration does not hold the tag "
                                 "yet",
                                 it->m_Old.c_str());
        }
        if (!moved) {
            allBack = false;
            std::string first;
            why.GetFirstLine(first);
            log.PrintError("The files of '%s' could not be put back under '%s' (%s)",
                           (it->m_Kind == 'R' ? it->m_New : it->m_Old).c_str(), it->m_Old.c_str(), first.c_str());
        }
    }
    if (!allBack)
        return again; // tried again at the next start; nothing made again
    // The journal keeps the operations to make again (their files are back)
    // until a save holds them.
    std::string lines = base(savedSeq);
    for (Record const& record : records) {
        if (record.m_Kind != 'O' || !pending(record))
            continue;
        lines += OperationLine(record);
        Operation operation;
        operation.m_Kind = record.m_Operation;
        operation.m_FullName = record.m_Old;
        operation.m_Parameter = record.m_New;
        operation.m_Seq = record.m_Seq;
        again.push_back(std::move(operation));
    }
    if (again.empty())
        Remove();
    else
        Rewrite(lines);
    return again;
}

void RenameJournal::Discard()
{
    std::lock_guard<std::mutex> hold(m_Lock);
    if (!m_Path.empty())
        Remove();
}

void RenameJournal::Remove()
{
    if (::unlink(m_Path.c_str()) == 0)
        RenameJournalSyncFolder(m_Path);
    // The files of the deletes it held go with it.
    std::error_code error;
    std::filesystem::remove_all(TrashRoot(), error);
}

bool RenameJournal::Rewrite(std::string const& lines)
{
    std::string const temporary = m_Path + ".new";
    int const fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool const written = RenameJournalWriteAll(fd, lines) && ::fdatasync(fd) == 0;
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), m_Path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    RenameJournalSyncFolder(m_Path);
    return true;
}
