#include "OutputLogToFile.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

#include "ZVFindFiles.h"
#include "ZVHostInformation.h"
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

} // namespace

// --- COutputLogToFileWithoutCS ----------------------------------------------

COutputLogToFileWithoutCS::COutputLogToFileWithoutCS() : COutputLogToFileWithoutCS(DefaultTotalSize) {}

COutputLogToFileWithoutCS::COutputLogToFileWithoutCS(long long totalSize)
    : m_nMaximumFileCount(8), m_nMaximumFileSize(LargestFileSize), m_LineBuffer {}, m_nLineLength(0)
{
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

bool COutputLogToFileWithoutCS::OpenNewFile()
{
    if (m_File.IsFileOpen())
        m_File.CloseFile();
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
        return false;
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
    if (m_File.IsFileOpen())
        m_File.CloseFile();
    CZVFilePath path;
    GetLogFilePath(path, m_Files.back().m_nNumber);
    if (!m_File.OpenFileForAppend(path))
        return false;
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
    (void)m_File.CloseFile();
}

void COutputLogToFileWithoutCS::AppendMessage(LogType, int, char const* text, unsigned length)
{
    if (!m_File.IsFileOpen())
        Open();
    // Without a file the message is lost.
    if (!m_File.IsFileOpen())
        return;
    char stamp[32];
    int n = CZVTimestamp::UTCNow().ToText(stamp, ' ');
    stamp[n++] = ' ';
    WriteText(stamp, static_cast<unsigned>(n), true);
    if (text != nullptr)
        WriteText(text, length, true);
    WriteNewLine(true);
    FlushCurrentLine(true);
    if (!m_Files.empty() && m_Files.back().m_nSize > m_nMaximumFileSize) {
        CloseCurrentFile(true);
        OpenNewFile();
    }
}

void COutputLogToFileWithoutCS::PrintRaw(char const* text)
{
    if (text != nullptr)
        WriteText(text, static_cast<unsigned>(strlen(text)), false);
    WriteNewLine(false);
    FlushCurrentLine(false);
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
    bool written = m_File.WriteBytes(m_LineBuffer, m_nLineLength);
    if (written && count && !m_Files.empty())
        m_Files.back().m_nSize += m_nLineLength;
    m_nLineLength = 0;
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

COutputLogToFile::COutputLogToFile() = default;

COutputLogToFile::COutputLogToFile(long long totalSize) : COutputLogToFileWithoutCS(totalSize) {}

COutputLogToFile::~COutputLogToFile()
{
    // Closed here, while the lock still exists; the base would close it too.
    CZVScopedLock lock(m_Lock);
    CloseCurrentFile(false);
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
