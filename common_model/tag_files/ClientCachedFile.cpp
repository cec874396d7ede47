/*
 * Keeps a local copy of a server file up to date in two steps that share the mutex, the cached
 * header and the valid flag. LockFileAndSendDetailsToServer opens the mutex and reports the header
 * held; ReadServerResponseAndUpdateCachedFile then stores new content, reads the header again and
 * releases the mutex. The first must succeed before the second is called, since a reply without
 * new content relies on the flag the first one set.
 */
#include "ClientCachedFile.h"

#include <algorithm>

#include "BinaryInput.h"
#include "BinaryInputFile.h"
#include "BinaryOutput.h"
#include "BinaryOutputFile.h"
#include "OutputLog.h"

namespace {

// Reads version and timestamp; false when the file is too short for them.
bool ReadHeader(CBinaryInput& in, unsigned short& version, CZVTimestamp& timestamp)
{
    try {
        in >> version >> timestamp;
        return true;
    } catch (CBinaryInput::EOFException const&) {
        return false;
    }
}

} // namespace

CClientCachedFile::CClientCachedFile(CZVFilePath const& path) : m_Path(path) {}

CClientCachedFile::~CClientCachedFile() = default;

void CClientCachedFile::OnUpdateCachedFileContent(CBinaryInput&) {}

void CClientCachedFile::KeepError(CZVError const& error)
{
    // The text is copied because the source can be a local object, such as the output file in
    // UpdateCachedFile, which is gone by the time a caller asks for the error.
    PropagateErrorFrom(error);
    char text[257];
    error.GetLastErrorString(text, sizeof text);
    m_ErrorText = text;
}

bool CClientCachedFile::LockFileAndSendDetailsToServer(CBinaryOutput& out)
{
    if (!m_FileMutex.OpenFileMutex(m_Path.GetPath())) {
        KeepError(m_FileMutex);
        return false;
    }
    ReadCachedFileHeader();
    out << m_bCachedCopyValid;
    if (m_bCachedCopyValid)
        out << m_CachedVersion << m_CachedTimestamp;
    return true;
}

bool CClientCachedFile::ReadCachedFileHeader()
{
    CBinaryInputFile in(BinaryStringLength7Bit);
    m_bCachedCopyValid = in.OpenBinaryFile(m_Path) && ReadHeader(in, m_CachedVersion, m_CachedTimestamp);
    return m_bCachedCopyValid;
}

bool CClientCachedFile::ReadServerResponseAndUpdateCachedFile(unsigned int length, CBinaryInput& in)
{
    // The mutex is released however the reply ends.
    struct Release {
        CZVFileMutex& m_Mutex;
        ~Release() { m_Mutex.UnLock(); }
    } release{m_FileMutex};

    bool newContent;
    in >> newContent;
    m_bNewContentReceived = newContent;
    // The length includes the flag byte just read, so a reply of 2501 bytes holds a file of 2500.
    // A length of 0 is kept at 0, as the unsigned subtraction would wrap.
    if (newContent)
        m_bCachedCopyValid = UpdateCachedFile(m_Path, length > 0 ? length - 1 : 0, in);
    if (m_bCachedCopyValid) {
        CBinaryInputFile file(BinaryStringLength7Bit);
        m_bCachedCopyValid = file.OpenBinaryFile(m_Path) && ReadHeader(file, m_CachedVersion, m_CachedTimestamp);
        if (m_bCachedCopyValid)
            OnUpdateCachedFileContent(file);
    }
    return m_bCachedCopyValid;
}

bool CClientCachedFile::UpdateCachedFile(CZVFilePath const& path, unsigned int count, CBinaryInput& in)
{
    // The temporary name CBinaryOutputFile writes a transacted file under.
    CZVFilePath temporary(path);
    temporary.AppendName("Temp");

    CBinaryOutputFile out(in.GetStringLengthMode());
    if (!out.OpenTransacted(path)) {
        KeepError(out);
        return false;
    }
    unsigned char piece[CopyPieceSize];
    unsigned left = count;
    try {
        while (left > 0) {
            // The last piece may be shorter: 2500 bytes are copied as 1024, 1024 and 452.
            unsigned const n = std::min<unsigned>(left, sizeof piece);
            in.Read(piece, n);
            if (!out.Write(piece, n)) {
                KeepError(out);
                out.CloseFile();
                temporary.EraseFile();
                return false;
            }
            left -= n;
        }
    } catch (...) {
        out.CloseFile();
        temporary.EraseFile();
        throw;
    }
    COutputLogNull log;
    if (!out.CloseAndCommitTransactedFile(&log)) {
        KeepError(out);
        temporary.EraseFile();
        return false;
    }
    return true;
}
