#include "OutputLogToFile.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "ZVFindFiles.h"
#include "ZVHostInformation.h"
#include "ZVLockedRootFolder.h"
#include "ZVScopedLock.h"
#include "ZVString.h"
#include "ZVTimestamp.h"
#include "ZVUtf8.h"
#include "ZVVersionInfo.h"

namespace {

char const ProductLine[] = "Velmarck SCADA 3.78 (20211130.3)";
// Numbered files start with this file size before the size rule halves it.
constexpr unsigned int LargestFileSize = 4194304;
// After 999 the numbers wrap to 1; in a set holding both 1 and 999 the files
// numbered from here up are the older ones.
constexpr unsigned long WrapOldestFrom = 500;
// Timestamp units (100 ns) per millisecond and per second.
constexpr long long TicksPerMs = 10000;
constexpr long long TicksPerSecond = 10000000;

// Writes the deferred lines of every COutputLogToFile: a log that buffers
// its first line registers here, and one thread flushes the registered logs
// FlushDelayMs later. The thread runs while any COutputLogToFile exists (the
// last one to go stops and joins it); the lines still buffered at process
// exit are written by an exit handler.
//
// Lock order: a log calls Register while holding its own lock; the thread
// never holds m_Mutex while it flushes (which takes the log's lock), and a
// log being destroyed leaves without holding its lock, waiting while the
// thread is flushing it.
class LogFileFlusher {
public:
    static constexpr char ThreadName[] = "LogFileWriter";

    static LogFileFlusher& Instance()
    {
        // Never destroyed: logs in static objects leave after the other
        // statics are gone.
        static LogFileFlusher* const flusher = new LogFileFlusher;
        return *flusher;
    }

    // A log was created: the thread runs from now on.
    void AddLog()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        ++m_nLogs;
        if (!m_Thread.joinable()) {
            m_Thread = std::thread([this, generation = m_Generation] { Run(generation); });
            pthread_setname_np(m_Thread.native_handle(), ThreadName);
        }
    }

    // A log is being destroyed: it is flushed no more, and the thread stops
    // with the last log.
    void RemoveLog(COutputLogToFile* log)
    {
        std::thread stopped;
        {
            std::unique_lock<std::mutex> lock(m_Mutex);
            m_Waiting.erase(std::remove(m_Waiting.begin(), m_Waiting.end(), log), m_Waiting.end());
            m_Done.wait(lock, [&] { return m_pFlushing != log; });
            if (--m_nLogs == 0) {
                ++m_Generation;
                stopped = std::move(m_Thread);
                m_Wake.notify_all();
            }
        }
        if (stopped.joinable())
            stopped.join();
    }

    void Register(COutputLogToFile* log)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (std::find(m_Waiting.begin(), m_Waiting.end(), log) != m_Waiting.end())
            return;
        m_Waiting.push_back(log);
        if (m_Waiting.size() == 1)
            m_Wake.notify_all();
    }

    // Writes every registered log's lines, one log at a time.
    void FlushAll()
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        for (;;) {
            // One log at a time, taken from the list only while no other is
            // being flushed: RemoveLog waits for the one in m_pFlushing.
            m_Done.wait(lock, [&] { return m_pFlushing == nullptr; });
            if (m_Waiting.empty())
                break;
            COutputLogToFile* log = m_Waiting.front();
            m_Waiting.erase(m_Waiting.begin());
            m_pFlushing = log;
            lock.unlock();
            log->Flush();
            lock.lock();
            m_pFlushing = nullptr;
            m_Done.notify_all();
        }
    }

private:
    LogFileFlusher()
    {
        std::atexit([] { Instance().FlushAll(); });
    }

    // Runs until the generation changes (the last log has gone).
    void Run(unsigned long generation)
    {
        // Named here too, or it would carry the name of the thread that
        // started it until AddLog names it.
        pthread_setname_np(pthread_self(), ThreadName);
        std::unique_lock<std::mutex> lock(m_Mutex);
        for (;;) {
            m_Wake.wait(lock, [&] { return !m_Waiting.empty() || m_Generation != generation; });
            if (m_Generation != generation)
                return;
            // Lines arriving meanwhile join the same write.
            auto const due = std::chrono::steady_clock::now() + std::chrono::milliseconds(COutputLogToFile::FlushDelayMs);
            while (std::chrono::steady_clock::now() < due && m_Generation == generation)
                m_Wake.wait_until(lock, due);
            lock.unlock();
            FlushAll();
            lock.lock();
        }
    }

    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    std::condition_variable m_Done;
    std::vector<COutputLogToFile*> m_Waiting;
    COutputLogToFile* m_pFlushing = nullptr;
    unsigned long m_nLogs = 0;
    unsigned long m_Generation = 0;
    std::thread m_Thread;
};

} // namespace

// --- COutputLogToFileWithoutCS ----------------------------------------------

COutputLogToFileWithoutCS::COutputLogToFileWithoutCS() : COutputLogToFileWithoutCS(DefaultTotalSize) {}

COutputLogToFileWithoutCS::COutputLogToFileWithoutCS(long long totalSize)
    : m_nMaximumFileCount(8), m_nMaximumFileSize(LargestFileSize), m_LineBuffer {}, m_nLineLength(0)
{
    // Logs tell of users, links and configuration: the owner's alone, as
    // the server's other files are (an existing file is made so too).
    m_File.MakeFilesOwnerOnly();
    SetMaximumFileSizeCountFromTotalSize(totalSize);
}

COutputLogToFileWithoutCS::~COutputLogToFileWithoutCS()
{
    CloseCurrentFile(false);
}

void COutputLogToFileWithoutCS::Clear() {}

void COutputLogToFileWithoutCS::SetMaximumFileSizeCountFromTotalSize(long long total)
{
    if (total < MinimumTotalSize)
        total = MinimumTotalSize;
    unsigned int size = LargestFileSize;
    long long count = total / size;
    while (count <= 3) {
        size /= 2;
        count = total / size;
    }
    m_nMaximumFileSize = size;
    m_nMaximumFileCount = count > UINT_MAX ? UINT_MAX : static_cast<unsigned int>(count);
}

void COutputLogToFileWithoutCS::SetLogfileName(char const* folderName, char const* baseName)
{
    m_FolderName = folderName != nullptr ? folderName : "";
    SetLogFileNameReplacingInvalidCharacters(baseName);
}

bool COutputLogToFileWithoutCS::OpenAtLocation(CZVFilePath const& folder, std::string const& baseName)
{
    m_Folder = folder;
    // Replaced here too: a "/" in the base name would put the files outside
    // the folder.
    SetLogFileNameReplacingInvalidCharacters(baseName.c_str());
    return Open();
}

bool COutputLogToFileWithoutCS::InitialiseDefaultWorkingDirectory()
{
    CZVFilePath folder;
    if (!folder.CreateUserLogFileFolder(m_FolderName.c_str()))
        return false;
    m_Folder = folder;
    return true;
}

bool COutputLogToFileWithoutCS::Open()
{
    if (m_File.IsFileOpen())
        return true;
    // Nothing may be logged through this object before a file is open: the
    // message would come back here.
    if (m_Folder.IsEmpty() && !InitialiseDefaultWorkingDirectory())
        return false;
    // A folder put in place of the log's own while the server runs is not
    // even read: each line until it is back is lost at the cost of a check.
    if (!ZVLockedRootFolder::MayWrite(m_Folder.GetPathCStr()))
        return false;

    m_Files.clear();
    std::string wildcard;
    GetLogFileWildCard(wildcard);
    std::string pattern = m_Folder.GetPath();
    if (pattern.empty() || pattern.back() != '/')
        pattern += '/';
    pattern += wildcard;

    // The names are collected first: the folder is not changed while it is read.
    std::vector<std::pair<std::string, unsigned long>> entries;
    CZVFindFiles find;
    for (bool found = find.FirstFile(pattern); found; found = find.NextFile()) {
        if (find.IsDirectory())
            continue;
        std::string name;
        find.GetName(name);
        entries.emplace_back(name, find.GetSize());
    }

    std::string const prefix = m_BaseName + "_";
    for (auto const& [name, size] : entries) {
        // A "_" after ours marks another set whose base name begins with ours
        // ("Log_Test_001.log" beside "Log"): its files are left alone.
        if (name.find('_', prefix.size()) != std::string::npos)
            continue;
        CZVFilePath path;
        unsigned long number = 0;
        if (!ValidateLogFileName(name.c_str(), number)) {
            path = m_Folder;
            path.AppendFileName(name);
            // A file that cannot be erased stays where it is; it is no part
            // of the set either way.
            (void)path.EraseFile();
            continue;
        }
        GetLogFilePath(path, number);
        std::string canonical;
        path.GetNameAndExtension(canonical);
        // "Log_001.x.log" carries a valid number but is not the file of that
        // number: left alone.
        if (canonical != name)
            continue;
        LogFile file;
        file.m_nNumber = number;
        file.m_nSize = size;
        m_Files.push_back(file);
    }

    std::sort(m_Files.begin(), m_Files.end(),
              [](LogFile const& a, LogFile const& b) { return a.m_nNumber < b.m_nNumber; });
    if (m_Files.empty())
        return OpenNewFile();

    if (m_Files.front().m_nNumber == 1 && m_Files.back().m_nNumber == MaximumFileNumber) {
        // The numbers have wrapped: the low numbers are the newest files.
        auto firstOld = std::find_if(m_Files.begin(), m_Files.end(),
                                     [](LogFile const& f) { return f.m_nNumber >= WrapOldestFrom; });
        std::rotate(m_Files.begin(), firstOld, m_Files.end());
    }

    unsigned long long threeQuarters = static_cast<unsigned long long>(m_nMaximumFileSize) * 3 / 4;
    if (m_Files.back().m_nSize > threeQuarters)
        return OpenNewFile();
    return OpenLastFile();
}

bool COutputLogToFileWithoutCS::NoteOpenFailure(CZVFilePath const& path)
{
    char reason[256];
    m_File.GetLastErrorString(reason, sizeof reason);
    m_OpenFailure = "'" + path.GetPath() + "': " + reason;
    return false;
}

bool COutputLogToFileWithoutCS::OpenNewFile()
{
    if (m_File.IsFileOpen()) {
        WriteBufferedLines();
        m_File.CloseFile();
    }
    unsigned long number = 1;
    if (!m_Files.empty() && m_Files.back().m_nNumber < MaximumFileNumber)
        number = m_Files.back().m_nNumber + 1;
    // After a wrap in a set of more than 999 files the number may still be
    // listed: that file is about to be truncated, and its old entry would
    // later delete the new file.
    m_Files.erase(std::remove_if(m_Files.begin(), m_Files.end(),
                                 [number](LogFile const& f) { return f.m_nNumber == number; }),
                  m_Files.end());
    LogFile file;
    file.m_nNumber = number;
    m_Files.push_back(file);

    CZVFilePath path;
    GetLogFilePath(path, number);
    if (!m_File.OpenFileForWrite(path))
        return NoteOpenFailure(path);
    m_OpenFailure.clear();
    WriteByteOrderMark();
    Print("Log file %s", path.GetPathCStr());
    PrintProductTelemetry();
    DeleteOldFiles();
    return true;
}

bool COutputLogToFileWithoutCS::OpenLastFile()
{
    if (m_Files.empty())
        return OpenNewFile();
    if (m_File.IsFileOpen()) {
        WriteBufferedLines();
        m_File.CloseFile();
    }
    CZVFilePath path;
    GetLogFilePath(path, m_Files.back().m_nNumber);
    if (!m_File.OpenFileForAppend(path))
        return NoteOpenFailure(path);
    m_OpenFailure.clear();
    if (m_Files.back().m_nSize == 0)
        WriteByteOrderMark();
    PrintRaw("");
    Print("Re-opened log file %s", path.GetPathCStr());
    PrintProductTelemetry();
    DeleteOldFiles();
    return true;
}

void COutputLogToFileWithoutCS::DeleteOldFiles()
{
    while (m_Files.size() > m_nMaximumFileCount) {
        // Dropped from the list before anything is logged: the messages below
        // may rotate the set, which runs this again.
        LogFile oldest = m_Files.front();
        m_Files.erase(m_Files.begin());
        CZVFilePath path;
        GetLogFilePath(path, oldest.m_nNumber);
        Print("Delete old file '%s'...", path.GetPathCStr());
        if (!path.EraseFile())
            Print("File deletion failed");
    }
}

void COutputLogToFileWithoutCS::PrintProductTelemetry()
{
    Print("%s", ProductLine);
    Print("3rd Party Software:");
    for (int i = 0; i < g_VersionInfoCount; ++i)
        Print("\t%s", g_VersionInfo[i].m_szText);
    Print("Host Information:");
    CZVHostInformation host;
    for (int i = 0; i < host.GetOSInformationCount(); ++i)
        Print("\t%s", host.GetOSInformation(i).c_str());
}

void COutputLogToFileWithoutCS::CloseFile()
{
    CloseCurrentFile(false);
}

void COutputLogToFileWithoutCS::CloseCurrentFile(bool sizeLimit)
{
    if (!m_File.IsFileOpen())
        return;
    PrintRaw(sizeLimit ? "Closing file (file reached size limit )" : "Closing file");
    // Write errors lose bytes silently; the descriptor is released either way.
    WriteBufferedLines();
    (void)m_File.CloseFile();
}

void COutputLogToFileWithoutCS::AppendMessage(LogType type, int, char const* text, unsigned length)
{
    if (!m_File.IsFileOpen())
        Open();
    // Without a file the message is lost.
    if (!m_File.IsFileOpen())
        return;
    bool const bufferWasEmpty = m_nWriteLength == 0;
    char stamp[32];
    unsigned const n = FormatTimestamp(CZVTimestamp::UTCNow().GetValue(), stamp);
    WriteText(stamp, n, true);
    if (text != nullptr)
        WriteText(text, length, true);
    WriteNewLine(true);
    FlushCurrentLine(true);
    // Warnings and errors reach the file at once, with the lines before them.
    EndOfLine(type == LogTypeInformation, bufferWasEmpty);
    if (!m_Files.empty() && m_Files.back().m_nSize > m_nMaximumFileSize) {
        CloseCurrentFile(true);
        OpenNewFile();
    }
}

void COutputLogToFileWithoutCS::PrintRaw(char const* text)
{
    bool const bufferWasEmpty = m_nWriteLength == 0;
    if (text != nullptr)
        WriteText(text, static_cast<unsigned>(strlen(text)), false);
    WriteNewLine(false);
    FlushCurrentLine(false);
    EndOfLine(true, bufferWasEmpty);
}

void COutputLogToFileWithoutCS::Flush()
{
    WriteBufferedLines();
}

void COutputLogToFileWithoutCS::EndOfLine(bool mayWait, bool bufferWasEmpty)
{
    if (!m_bDeferWrites || !mayWait)
        WriteBufferedLines();
    else if (bufferWasEmpty && m_nWriteLength > 0)
        OnLinesBuffered();
}

unsigned COutputLogToFileWithoutCS::FormatTimestamp(long long t, char* text)
{
    if (t < 0)
        t = 0;
    long long const second = t / TicksPerSecond;
    if (second != m_StampSecond) {
        char full[32];
        int const n = CZVTimestamp(second * TicksPerSecond).ToText(full, ' ');
        // Everything up to and including the "." before the milliseconds.
        char const* dot = static_cast<char const*>(memchr(full, '.', static_cast<size_t>(n)));
        m_nStampPrefixLength = dot != nullptr ? static_cast<unsigned>(dot - full + 1) : 0;
        memcpy(m_StampPrefix, full, m_nStampPrefixLength);
        m_StampSecond = dot != nullptr ? second : -1;
        if (dot == nullptr) {
            int const m = CZVTimestamp(t).ToText(text, ' ');
            text[m] = ' ';
            return static_cast<unsigned>(m + 1);
        }
    }
    memcpy(text, m_StampPrefix, m_nStampPrefixLength);
    unsigned n = m_nStampPrefixLength;
    unsigned const ms = static_cast<unsigned>((t / TicksPerMs) % 1000);
    text[n++] = static_cast<char>('0' + ms / 100);
    text[n++] = static_cast<char>('0' + ms / 10 % 10);
    text[n++] = static_cast<char>('0' + ms % 10);
    text[n++] = ' ';
    return n;
}

bool COutputLogToFileWithoutCS::AppendToLineBuffer(char const* bytes, unsigned n, bool count)
{
    if (m_nLineLength + n >= LineBufferSize && !FlushCurrentLine(count))
        return false;
    memcpy(m_LineBuffer + m_nLineLength, bytes, n);
    m_nLineLength += n;
    return true;
}

bool COutputLogToFileWithoutCS::WriteText(char const* text, unsigned length, bool count)
{
    char const* p = text;
    char const* end = text + length;
    while (p < end) {
        // Runs of ASCII are copied as they are; other bytes are decoded so
        // that malformed sequences become U+FFFD.
        char const* ascii = p;
        while (ascii < end && static_cast<unsigned char>(*ascii) < 0x80)
            ++ascii;
        while (p < ascii) {
            unsigned room = LineBufferSize - 1 - m_nLineLength;
            if (room == 0) {
                if (!FlushCurrentLine(count))
                    return false;
                room = LineBufferSize - 1;
            }
            unsigned const n = std::min(room, static_cast<unsigned>(ascii - p));
            memcpy(m_LineBuffer + m_nLineLength, p, n);
            m_nLineLength += n;
            p += n;
        }
        if (p == end)
            break;
        int cp = zv_codepoint_from_zvchar(p, end);
        char encoded[4];
        unsigned n = zv_zvchar_from_codepoint(cp, encoded);
        if (!AppendToLineBuffer(encoded, n, count))
            return false;
    }
    return true;
}

bool COutputLogToFileWithoutCS::WriteNewLine(bool count)
{
    return AppendToLineBuffer("\n", 1, count);
}

bool COutputLogToFileWithoutCS::FlushCurrentLine(bool count)
{
    if (m_nLineLength == 0)
        return true;
    bool written = true;
    if (m_nWriteLength + m_nLineLength > WriteBufferSize)
        written = WriteBufferedLines();
    if (written) {
        if (!m_pWriteBuffer)
            m_pWriteBuffer = std::make_unique<char[]>(WriteBufferSize);
        memcpy(m_pWriteBuffer.get() + m_nWriteLength, m_LineBuffer, m_nLineLength);
        m_nWriteLength += m_nLineLength;
        if (count && !m_Files.empty())
            m_Files.back().m_nSize += m_nLineLength;
    }
    m_nLineLength = 0;
    return written;
}

bool COutputLogToFileWithoutCS::WriteBufferedLines()
{
    if (m_nWriteLength == 0)
        return true;
    bool const written = m_File.IsFileOpen() && m_File.WriteBytes(m_pWriteBuffer.get(), m_nWriteLength);
    m_nWriteLength = 0;
    return written;
}

bool COutputLogToFileWithoutCS::WriteByteOrderMark()
{
    return true;
}

void COutputLogToFileWithoutCS::GetGeneralLogFileName(std::string& out) const
{
    out = m_Folder.GetPath() + "/" + m_BaseName + "_nnn.log";
}

void COutputLogToFileWithoutCS::GetLogFileWildCard(std::string& out) const
{
    out = m_BaseName + "_*.log";
}

void COutputLogToFileWithoutCS::GetLogFilePath(CZVFilePath& out, unsigned long number) const
{
    char suffix[32];
    zv_sprintf(suffix, sizeof suffix, "_%03lu.log", number);
    out = m_Folder;
    out.AppendFileName(m_BaseName + suffix);
}

bool COutputLogToFileWithoutCS::ValidateLogFileName(char const* name, unsigned long& number)
{
    number = 0;
    if (name == nullptr)
        return false;
    char const* p = strrchr(name, '_');
    p = p != nullptr ? p + 1 : name;
    unsigned digits = 0;
    while (*p >= '0' && *p <= '9') {
        // More than three digits is invalid anyway; stop before the value overflows.
        if (digits < 9)
            number = number * 10 + static_cast<unsigned long>(*p - '0');
        ++digits;
        ++p;
    }
    return digits == 3 && *p == '.' && number >= 1 && number <= MaximumFileNumber;
}

void COutputLogToFileWithoutCS::SetLogFileNameReplacingInvalidCharacters(char const* name)
{
    m_BaseName.clear();
    if (name == nullptr)
        return;
    for (char const* p = name; *p != '\0'; ++p) {
        if (strchr("<>:\"/\\|?*", *p) != nullptr) {
            char code[8];
            zv_sprintf(code, sizeof code, "%%%X", static_cast<unsigned>(static_cast<unsigned char>(*p)));
            m_BaseName += code;
        } else {
            m_BaseName += *p;
        }
    }
}

// --- COutputLogToFile -------------------------------------------------------

COutputLogToFile::COutputLogToFile()
{
    SetDeferredWrites(true);
    LogFileFlusher::Instance().AddLog();
}

COutputLogToFile::COutputLogToFile(long long totalSize) : COutputLogToFileWithoutCS(totalSize)
{
    SetDeferredWrites(true);
    LogFileFlusher::Instance().AddLog();
}

COutputLogToFile::~COutputLogToFile()
{
    {
        // Closed here, while the lock still exists; the base would close it
        // too. Closing writes every line, and none is deferred any more.
        CZVScopedLock lock(m_Lock);
        SetDeferredWrites(false);
        CloseCurrentFile(false);
    }
    // Without the log's lock: the flusher may be waiting for it.
    LogFileFlusher::Instance().RemoveLog(this);
}

void COutputLogToFile::Flush()
{
    CZVScopedLock lock(m_Lock);
    COutputLogToFileWithoutCS::Flush();
}

void COutputLogToFile::FlushAllFiles()
{
    LogFileFlusher::Instance().FlushAll();
}

bool COutputLogToFile::OpenAtLocation(CZVFilePath const& folder, std::string const& baseName)
{
    CZVScopedLock lock(m_Lock);
    return COutputLogToFileWithoutCS::OpenAtLocation(folder, baseName);
}

bool COutputLogToFile::Open()
{
    CZVScopedLock lock(m_Lock);
    return COutputLogToFileWithoutCS::Open();
}

void COutputLogToFile::CloseFile()
{
    CZVScopedLock lock(m_Lock);
    COutputLogToFileWithoutCS::CloseFile();
}

void COutputLogToFile::OnLinesBuffered()
{
    LogFileFlusher::Instance().Register(this);
}

void COutputLogToFile::AppendMessage(LogType type, int code, char const* text, unsigned length)
{
    CZVScopedLock lock(m_Lock);
    COutputLogToFileWithoutCS::AppendMessage(type, code, text, length);
}

void COutputLogToFile::PrintRaw(char const* text)
{
    CZVScopedLock lock(m_Lock);
    COutputLogToFileWithoutCS::PrintRaw(text);
}
