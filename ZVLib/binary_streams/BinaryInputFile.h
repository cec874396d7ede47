#pragma once

// A binary input from a disk file, read through a 1024-byte cache; larger
// reads go straight to the file. A failed open keeps the operating-system
// error in the CZVError part.
#include <cstdint>

#include "BinaryInput.h"
#include "ZVError.h"

class CZVFilePath;
class ZVFileUnix;

class ZVLIB_API CBinaryInputFile : public CBinaryInput, public CZVError {
public:
    static constexpr unsigned CacheSize = 1024;

    explicit CBinaryInputFile(BinaryStringLength mode);
    // Closes the file.
    ~CBinaryInputFile() override;
    CBinaryInputFile(CBinaryInputFile const&) = delete;
    CBinaryInputFile& operator=(CBinaryInputFile const&) = delete;

    // Opens the file for reading from its start; false with the error kept.
    bool OpenBinaryFile(CZVFilePath const& path);
    bool CloseFile();
    unsigned GetFileSize() const;
    unsigned GetTotalBytesRead() const { return m_Position; }

    unsigned GetLength() const override { return GetFileSize(); }
    void Read(void* buf, unsigned n) override;
    bool IsEOF() const override { return m_Position >= GetFileSize(); }
    unsigned Tell() const override { return m_Position; }
    // Empties the cache and seeks the file; the file's result.
    bool Seek(unsigned p) override;

private:
    // Reads up to n bytes from the file into dst, repeating short reads until
    // the end of the file; failed is set (and the error kept) when a read fails.
    unsigned ReadFromFile(unsigned char* dst, unsigned n, bool& failed);

    ZVFileUnix* m_File;
    unsigned char m_Cache[CacheSize];
    uint32_t m_CacheFill = 0;
    uint32_t m_CacheRead = 0;
    uint32_t m_Position = 0;
};
