#pragma once

// A DNP3 file transport status object (group 70 variation 6): the
// outstation's answer to a block it was sent.
#include "CommProtocolsExport.h"

#include <cstdint>
#include <string>

class COutputLog;
class IORxFrame;

class COMMPROTOCOLS_API DNP3FileTransportStatus {
public:
    // Handle, block number and status code.
    static constexpr unsigned MinimumSize = 9;

    // Reads the object whose size (prefixSize = 1, 2 or 4 bytes) stands at
    // offset. False, consumed unchanged, when the size is below 9 or the
    // object runs past the frame; otherwise consumed = prefix plus object.
    bool ReadFileTransportStatus(int prefixSize, unsigned int offset, IORxFrame const& frame, unsigned int& consumed);
    // One information line.
    void LogFileTransportStatus(COutputLog& log) const;

    uint32_t m_FileHandle = 0;
    uint32_t m_BlockNumber = 0;
    uint8_t m_StatusCode = 0;
    std::string m_OptionalText;
};
