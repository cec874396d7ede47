#pragma once

// The client half of a cached-file exchange: keeps a local copy of a file the
// server can send and asks for a new copy only when the local one is out of
// date. The request carries the version and timestamp of the copy held; the
// reply says whether new content follows and, if so, carries the whole new
// file, which replaces the local copy. A subclass reads the content after
// the header in OnUpdateCachedFileContent.
//
// Cache file: u16 version, 8-byte timestamp, then the subclass's content.
// A new copy is written to a temporary file that replaces the cache file only
// once it is complete, so a half-written cache is never read.
#include <cstdint>
#include <string>

#include "CommonModelExport.h"
#include "ZVError.h"
#include "ZVFileMutex.h"
#include "ZVFilePath.h"
#include "ZVTimestamp.h"

class CBinaryInput;
class CBinaryOutput;

class COMMON_MODEL_API CClientCachedFile : public CZVError {
public:
    // Piece size of copying a new copy to the cache file.
    static constexpr unsigned CopyPieceSize = 1024;

    explicit CClientCachedFile(CZVFilePath const& path);
    virtual ~CClientCachedFile();
    CClientCachedFile(CClientCachedFile const&) = delete;
    CClientCachedFile& operator=(CClientCachedFile const&) = delete;

    // Opens the cache file's mutex (false, with its error kept and nothing
    // written, when that fails), reads the cache header and writes the
    // request: bool copy valid, then, when valid, u16 version and the
    // 8-byte timestamp.
    bool LockFileAndSendDetailsToServer(CBinaryOutput& out);
    // Reads the reply of `length` bytes: bool new content, then the complete
    // new cache file. Replaces the cache file when new content came, then
    // hands a valid cache file, just after its header, to
    // OnUpdateCachedFileContent. Releases the mutex. True when a valid cache
    // file is present. A reply cut short throws the stream's end-of-data
    // exception, leaving the previous cache file as it was.
    bool ReadServerResponseAndUpdateCachedFile(unsigned int length, CBinaryInput& in);
    // Valid when the cache file opens and holds a header.
    bool ReadCachedFileHeader();
    // Writes count bytes of the input to path through a temporary file that
    // is committed only when all were written. False, with the error text
    // set and the temporary file removed, when writing fails; a short input
    // throws its end-of-data exception, also removing the temporary file.
    bool UpdateCachedFile(CZVFilePath const& path, unsigned int count, CBinaryInput& in);
    // Called with the cache file open just after its header; does nothing
    // here.
    virtual void OnUpdateCachedFileContent(CBinaryInput& in);

    bool IsCachedCopyValid() const { return m_bCachedCopyValid; }
    unsigned short GetCachedVersion() const { return m_CachedVersion; }
    CZVTimestamp GetCachedTimestamp() const { return m_CachedTimestamp; }
    bool HasNewContent() const { return m_bNewContentReceived; }
    std::string const& GetErrorText() const { return m_ErrorText; }
    CZVFilePath const& GetPath() const { return m_Path; }

private:
    void KeepError(CZVError const& error);

    CZVFilePath m_Path;
    CZVFileMutex m_FileMutex;
    bool m_bCachedCopyValid = false;
    unsigned short m_CachedVersion = 0;
    CZVTimestamp m_CachedTimestamp;
    bool m_bNewContentReceived = false;
    std::string m_ErrorText;
};
