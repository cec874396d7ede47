#pragma once

// A text file written through a 1024-byte buffer in one of the encodings of
// CTextOutputWithEncoding. While a file is open the output's location carries
// the file's path as its source name.
#include "TextOutputWithEncoding.h"
#include "ZVFileUnix.h"
#include "ZVPlatformExport.h"

#include <cstdint>

class CZVFilePath;
class CZVTextLocationSourceName;

class ZVPLATFORM_API CTextOutputFile : public CTextOutputWithEncoding {
public:
    static constexpr unsigned BufferSize = 1024;

    // Closed; encoding UTF-16LE with byte-order mark.
    CTextOutputFile();
    // Closes the file (flushing the buffer).
    ~CTextOutputFile() override;

    // Creates or truncates the file and writes the byte-order mark. A file
    // already open is closed first. False when the file cannot be opened or
    // the mark cannot be written (the file is then closed).
    bool OpenTextFileForWrite(CZVFilePath const& path);
    // Opens the file for appending (created when missing); the byte-order mark
    // is written only when the file is empty. False when it cannot be opened.
    bool OpenTextFileForAppend(CZVFilePath const& path);
    // Files opened from now on are made, or made again, readable and
    // writable by their owner only (mode 0600).
    void MakeFilesOwnerOnly() { m_File.MakeFilesOwnerOnly(); }
    // Flushes the buffer and closes the file; true when both succeeded (and
    // when nothing was open).
    bool CloseFile();
    bool IsFileOpen() const { return m_File.IsFileOpen(); }

    // Buffers the bytes, writing the buffer to the file each time it is full.
    // False when no file is open or a write to the file fails (the rest of
    // the bytes is dropped).
    bool WriteBytes(uint8_t const* bytes, unsigned n) override;
    // Writes the buffered bytes, if any, to the file and empties the buffer.
    bool FlushBuffer();

    // The operating-system error number of the last failed file operation and
    // its text (at most size - 1 bytes, terminated); returns buf.
    int GetLastError() const { return m_File.GetLastError(); }
    char* GetLastErrorString(char* buf, unsigned size) const;
    // How many times the buffer was written to the file.
    uint32_t GetFlushCount() const { return m_FlushCount; }

private:
    // Makes the path the location's source name and holds one reference.
    void AttachSourceName(CZVFilePath const& path);
    void ReleaseSourceName();

    CZVTextLocationSourceName* m_pSourceName;
    ZVFileUnix m_File;
    uint8_t m_Buffer[BufferSize];
    uint32_t m_BufferCount;
    uint32_t m_FlushCount;
};
