#pragma once

// The bits or words of one memory type that a system-memory read or write
// covers, and how they are split into requests: request n covers the units
// from perRequest * n on. Each request starts with the segment selector, the
// zero-based offset of its first unit and its count (16-bit little-endian).
#include <cstdint>
#include <string>

class CChannelTrans;
class DataAddressRegs;
class IOTxFrameBuffer;
class MessageHintsSend;

class GEFanucMemoryRange {
public:
    // bitMode: the units are bits of %I, %Q or %M; otherwise words of %AI,
    // %AQ or %R.
    GEFanucMemoryRange(DataAddressRegs const& address, bool bitMode, unsigned int count, unsigned int perRequest);

    // False when the address has no selector in the mode, the count is 0 or
    // the units reach past the 16-bit address space.
    bool IsValid() const;
    unsigned int GetStart() const { return m_Start; }
    unsigned int GetRequestCount() const;
    // The units of request step; 0 beyond the last request.
    unsigned int GetCountOfRequest(unsigned int step) const;
    bool IsLastRequest(unsigned int step) const { return step + 1 >= GetRequestCount(); }

    // The request's head and hints (the CPU ID and the service).
    void BuildRequestHead(unsigned int step, std::string const& cpuId, int service, IOTxFrameBuffer& frame,
                          MessageHintsSend& hints) const;
    // A reply to a step past the last request fails the transaction with a
    // reply-format error; false then.
    bool CheckReplyStep(CChannelTrans& transaction, unsigned int step) const;

private:
    uint8_t m_Selector;
    unsigned int m_Start;
    unsigned int m_Count;
    unsigned int m_PerRequest;
};
