#include "BinaryOutputFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "OutputLog.h"
#include "ZVFile.h"
#include "ZVFileSystem.h"

CBinaryOutputFile::CBinaryOutputFile(BinaryStringLength mode)
    : CBinaryOutputFile(ZVFileSystem::GetInstance(), mode)
{
}

CBinaryOutputFile::CBinaryOutputFile(ZVFileSystemInterface* fileSystem, BinaryStringLength mode)
    : CBinaryOutput(mode), m_FileSystem(fileSystem), m_File(fileSystem->GetFile())
{
}

CBinaryOutputFile::~CBinaryOutputFile()
{
    CloseFile();
    delete m_File;
}

bool CBinaryOutputFile::OpenFile(CZVFilePath const& path)
{
    ClearLastError();
    if (m_File->IsFileOpen())
        CloseFile();
    m_CacheFill = 0;
    if (!m_File->OpenFileForWrite(path)) {
        PropagateErrorFrom(*m_File);
        return false;
    }
    m_TotalWritten = 0;
    return true;
}

bool CBinaryOutputFile::OpenDirect(CZVFilePath const& path)
{
    m_TargetPath = path;
    m_Transacted = false;
    m_TemporaryPath.Clear();
    return OpenFile(path);
}

bool CBinaryOutputFile::OpenTransacted(CZVFilePath const& path)
{
    m_TargetPath = path;
    m_Transacted = true;
    m_TemporaryPath = path;
    m_TemporaryPath.AppendName("Temp");
    // What the system stores this way (configuration, run-time data, tag
    // files, history) is for the server's user alone; the rename gives the
    // target the temporary file's mode.
    m_File->MakeFilesOwnerOnly();
    // The temporary name is this program's own: a link left in its place is
    // removed (never written through) rather than failing every later save.
    struct stat st;
    if (::lstat(m_TemporaryPath.GetPathCStr(), &st) == 0 && S_ISLNK(st.st_mode))
        ::unlink(m_TemporaryPath.GetPathCStr());
    return OpenFile(m_TemporaryPath);
}

bool CBinaryOutputFile::Write(void const* data, unsigned n)
{
    if (n == 0)
        return true;
    if (n <= CacheSize - m_CacheFill) {
        std::memcpy(m_Cache + m_CacheFill, data, n);
        m_CacheFill += n;
    } else {
        if (!FlushCache())
            return false;
        if (n <= CacheSize) {
            std::memcpy(m_Cache, data, n);
            m_CacheFill = n;
        } else if (!m_File->WriteBytes(data, n)) {
            PropagateErrorFrom(*m_File);
            return false;
        }
    }
    m_TotalWritten += n;
    return true;
}

bool CBinaryOutputFile::FlushCache()
{
    if (m_CacheFill == 0)
        return true;
    if (!m_File->WriteBytes(m_Cache, m_CacheFill)) {
        PropagateErrorFrom(*m_File);
        return false;
    }
    m_CacheFill = 0;
    return true;
}

bool CBinaryOutputFile::CloseFile()
{
    if (!m_File->IsFileOpen())
        return true;
    if (!FlushCache())
        return false;
    if (!m_File->CloseFile()) {
        PropagateErrorFrom(*m_File);
        return false;
    }
    return true;
}

bool CBinaryOutputFile::LogFailure(COutputLog* log, CZVError const& error)
{
    PropagateErrorFrom(error);
    char text[256];
    GetLastErrorString(text, sizeof text);
    log->PrintError("...Error %d: %s", GetLastError(), text);
    return false;
}

void CBinaryOutputFile::DiscardTransactedFile()
{
    if (!m_Transacted)
        return;
    // The bytes that would not fit are dropped with the file.
    m_CacheFill = 0;
    if (m_File->IsFileOpen())
        m_File->CloseFile();
    m_TemporaryPath.EraseFile();
    m_Transacted = false;
}

bool CBinaryOutputFile::CloseAndCommitTransactedFile(COutputLog* log)
{
    COutputLogNull noLog;
    if (log == nullptr)
        log = &noLog;
    if (!m_Transacted)
        return CloseFile();

    log->Print("Closing '%s'...", m_TemporaryPath.GetPathCStr());
    if (!CloseFile())
        return LogFailure(log, *this);

    // Both moves are a single rename over the target after the new content
    // has reached the disk, so the target is never missing or half-written.
    // The lines tell what was done, once it has been done.
    if (m_TargetPath.FileExists()) {
        bool const replaced = m_TargetPath.ReplaceFileWith(m_TemporaryPath);
        log->Print(replaced ? "Replace %s" : "*** Could not replace %s", m_TargetPath.GetPathCStr());
        log->Print("   with %s", m_TemporaryPath.GetPathCStr());
        if (!replaced)
            return LogFailure(log, m_TargetPath);
    } else {
        bool const renamed = m_TemporaryPath.RenameFile(m_TargetPath);
        log->Print(renamed ? "Rename %s" : "*** Could not rename %s", m_TemporaryPath.GetPathCStr());
        log->Print("    to %s", m_TargetPath.GetPathCStr());
        if (!renamed)
            return LogFailure(log, m_TemporaryPath);
    }
    m_Transacted = false;
    return true;
}
