#pragma once

// A text input over a file, read in blocks of 1024 bytes. OpenFile reads a
// byte-order mark. Tell and Seek count bytes of the file (the mark included).
// A failed open keeps the operating-system error number (CZVError); reading a
// closed or failed file simply ends.
#include "TextInputWithEncoding.h"

#include "ZVError.h"
#include "ZVFileUnix.h"

#include <cstdint>

class CZVFilePath;

class ZVLIB_API TextInputFile : public CTextInputWithEncoding, public CZVError {
public:
    static constexpr unsigned BlockSize = 1024;

    // No file open.
    TextInputFile();
    ~TextInputFile() override;

    // Opens the file for reading under the given source name (the path text
    // when none is given), reads the first block and its byte-order mark.
    // False when the file cannot be opened; GetLastError tells why.
    bool OpenFile(CZVFilePath const& path, std::string const& name);
    bool OpenFile(CZVFilePath const& path);
    // Characters the file probably holds, for reserving: half the file size
    // for UTF-16 with mark, two thirds of it otherwise.
    unsigned GetLengthEstimate() const;
    void Close() override;

    long long Tell() const override { return m_BlockOffset + m_BlockPosition; }
    // Reads the block holding the position; a position the file cannot go to
    // reads as the end.
    void Seek(long long position) override;
    bool ReadNextByte(unsigned char& byte) override;

private:
    // Fills the block from the file's current position; false on a read error.
    bool ReadBlock();

    ZVFileUnix m_File;
    unsigned char m_Block[BlockSize];
    uint32_t m_BlockBytes;
    uint32_t m_BlockPosition;
    long long m_BlockOffset;
};
