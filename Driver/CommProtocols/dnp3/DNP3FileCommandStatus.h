#pragma once

// A DNP3 file command status object (group 70 variation 4): the outstation's
// answer to a file command.
#include "CommProtocolsExport.h"

#include <cstdint>
#include <string>

class COutputLog;
class IORxFrame;

class COMMPROTOCOLS_API DNP3FileCommandStatus {
public:
    // Handle, file size, maximum block size, request id and status code.
    static constexpr unsigned MinimumSize = 13;

    // Reads the object whose size (prefixSize = 1, 2 or 4 bytes) stands at
    // offset. False, consumed unchanged, when the size is below 13 or the
    // object runs past the frame; otherwise consumed = prefix plus object.
    bool ReadFileCommandStatus(int prefixSize, unsigned int offset, IORxFrame const& frame, unsigned int& consumed);
    // One information line.
    void LogFileCommandStatus(COutputLog& log) const;

    uint32_t m_FileHandle = 0;
    uint32_t m_FileSize = 0;
    uint16_t m_MaximumBlockSize = 0;
    uint16_t m_RequestId = 0;
    uint8_t m_StatusCode = 0;
    std::string m_OptionalText;
};
