#pragma once

// A DNP3 file command object (group 70 variation 3): open, close or delete a
// file on the outstation.
#include "CommProtocolsExport.h"
#include "ZVTimestamp.h"

#include <cstdint>
#include <string>

class COutputLog;
class IORxFrame;

class COMMPROTOCOLS_API DNP3FileCommand {
public:
    // The name always starts 26 bytes into the object, after the fixed fields.
    static constexpr unsigned FileNameOffset = 26;

    // Reads the object whose size (prefixSize = 1, 2 or 4 bytes, little-endian)
    // stands at offset. False, consumed unchanged, when the size or the object
    // runs past the frame, the name offset is not 26 or the size is not 26 plus
    // the name size; otherwise consumed = prefix plus object bytes.
    bool ReadFileCommand(int prefixSize, unsigned int offset, IORxFrame const& frame, unsigned int& consumed);
    // Two information lines; the authentication key grants file access and is
    // written as "****".
    void LogFileCommand(COutputLog& log) const;

    CZVTimestamp m_TimeOfCreation;
    uint16_t m_Permissions = 0;
    uint32_t m_AuthenticationKey = 0;
    uint32_t m_FileSize = 0;
    uint16_t m_OperationalMode = 0;
    uint16_t m_MaximumBlockSize = 0;
    uint16_t m_RequestId = 0;
    std::string m_FileName;
};
