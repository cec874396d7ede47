#pragma once

// A DNP3 file transport object (group 70 variation 5): one block of a file
// being read or written.
#include "CommProtocolsExport.h"

#include <cstdint>
#include <vector>

class COutputLog;
class IORxFrame;

class COMMPROTOCOLS_API DNP3FileTransport {
public:
    // Handle and block number.
    static constexpr unsigned MinimumSize = 8;

    // Reads the object whose size (prefixSize = 1, 2 or 4 bytes) stands at
    // offset; the bytes after handle and block number are copied into the
    // record's data. False, consumed unchanged and nothing allocated, when the
    // size is below 8 or the object runs past the frame; otherwise consumed =
    // prefix plus object.
    bool ReadFileCommandStatus(int prefixSize, unsigned int offset, IORxFrame const& frame, unsigned int& consumed);
    // "Handle 0x%X, BlockNumber 0x%X", then a hex dump titled "FileData" when
    // the block holds data.
    void LogFileCommandStatus(COutputLog& log) const;

    unsigned int GetDataLength() const { return static_cast<unsigned int>(m_Data.size()); }
    // Null when the block is empty.
    unsigned char const* GetData() const { return m_Data.empty() ? nullptr : m_Data.data(); }

    uint32_t m_FileHandle = 0;
    uint32_t m_BlockNumber = 0;
    std::vector<unsigned char> m_Data;
};
