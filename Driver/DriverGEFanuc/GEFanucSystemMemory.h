#pragma once

// What the SNP transactions share: the service request codes, the segment
// selectors of the memory types, the request hints the SNP link takes and
// the check of every reply.
//
// The link protocol (CommProtocolGEFanucSNPMaster) takes the PLC's CPU ID as
// the string hint and the service request code as integer hint 0 with the
// request's data bytes; it answers with the status in integer hint 1 (0 for
// success) and the offset of the reply data in the frame in integer hint 2.
#include <cstdint>
#include <string>

class CChannelTrans;
class GEFanucMemoryRange;
class DataAddressRegs;
class IORxFrame;
class MessageHintsReceive;
class MessageHintsSend;

class GEFanucSystemMemory {
public:
    enum Service : int {
        ServiceAttachOnly = 0x00,
        ServiceReadSystemMemory = 0x04,
        ServiceWriteSystemMemory = 0x07,
        ServiceSetDateTime = 0x24,
        ServiceReturnControllerTypeAndId = 0x43,
    };

    // The memory types of the GE Fanuc address scheme.
    enum MemoryType : uint8_t {
        DiscreteInput = 0,    // %I
        DiscreteOutput = 1,   // %Q
        DiscreteInternal = 2, // %M
        AnalogInput = 3,      // %AI
        AnalogOutput = 4,     // %AQ
        Registers = 5,        // %R
    };

    // Bits one request reads or writes at most, and words.
    static constexpr unsigned int MaxBitsPerRequest = 1024;
    static constexpr unsigned int MaxReadWordsPerRequest = 128;
    static constexpr unsigned int MaxWriteWordsPerRequest = 64;
    // Addresses and counts travel as 16-bit numbers.
    static constexpr unsigned int AddressSpace = 65536;

    // %I, %Q and %M are read and written bit by bit; the others by word.
    static bool IsBitMemoryType(uint8_t type) { return type <= DiscreteInternal; }
    // The segment selector of the memory type in bit mode (bit types) or
    // word mode (word types); 0 when the type has no selector in that mode.
    static uint8_t GetSegmentSelector(uint8_t type, bool bitMode);

    // The address's printed text, for transaction names.
    static std::string AddressText(DataAddressRegs const& address);

    static void SetRequestHints(MessageHintsSend& hints, std::string const& cpuId, int service);

    // Checks a reply before its data is read: a status other than 0 fails
    // the transaction with the status as a device error; a data offset
    // outside the frame, or fewer than needed bytes from it, fails it with a
    // reply-format error. True, with the offset, when the data may be read.
    static bool CheckReply(CChannelTrans& transaction, MessageHintsReceive const& hints, IORxFrame const& frame,
                           unsigned int needed, unsigned int& offset);
    // A write's reply to request step: true when the transaction is
    // finished (failed, or succeeded after the last request).
    static bool ProcessWriteReply(CChannelTrans& transaction, GEFanucMemoryRange const& range, unsigned int step,
                                  MessageHintsReceive const& hints, IORxFrame const& frame);
    // The reply to a transaction of one request, which carries no data.
    static bool ProcessSingleReply(CChannelTrans& transaction, unsigned int step, MessageHintsReceive const& hints,
                                   IORxFrame const& frame);
};
