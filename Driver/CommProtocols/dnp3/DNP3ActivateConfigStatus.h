#pragma once

// A DNP3 activate-configuration status object (group 91 variation 1): how
// long the outstation needs to activate a configuration, and one status per
// configuration object named in the request.
#include "CommProtocolsExport.h"

#include <cstdint>
#include <string>
#include <vector>

class COutputLog;
class IORxFrame;

class COMMPROTOCOLS_API DNP3ActivateConfigStatus {
public:
    struct Item {
        uint8_t m_StatusCode = 0;
        std::string m_Text;
    };

    // Reads the object at offset: time delay (32-bit), item count (8-bit),
    // then per item a length byte L, a status code and L - 1 bytes of UTF-8
    // text. False, consumed unchanged, at an item whose length byte is 0 or
    // when the object runs past the frame; otherwise consumed = its bytes.
    bool ReadActivateConfigStatus(unsigned int offset, IORxFrame const& frame, unsigned int& consumed);
    // A summary line, then one line per item.
    void LogActivateConfigStatus(COutputLog& log) const;

    uint32_t m_TimeDelay = 0;
    std::vector<Item> m_Items;
};
