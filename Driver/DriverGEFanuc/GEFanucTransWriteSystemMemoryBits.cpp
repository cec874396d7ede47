/*
 * Writes a run of PLC bits, split into requests that m_Range sizes. The constructor copies the
 * caller's bytes into the transaction, and BuildRequestFrame shifts each request's share of them
 * to the bit position the PLC address calls for. ProcessReplyFrame hands the reply and m_Range to
 * the shared write handling, since a write can span several requests.
 */
#include "GEFanucTransWriteSystemMemoryBits.h"

#include "DataAddressRegs.h"
#include "GEFanucSystemMemory.h"
#include "IOTxFrameBuffer.h"

#include <cstdio>
#include <cstring>

GEFanucTransWriteSystemMemoryBits::GEFanucTransWriteSystemMemoryBits(TransactionHost& host,
                                                                     TagIdentification const& tag,
                                                                     std::string cpuId, TaskQueueReq* request,
                                                                     DataAddressRegs const& address,
                                                                     unsigned int bits, uint8_t const* bytes)
    : CChannelTransArrayOfByte(host, tag, 5, (bits + 7) / 8, request), m_CPUId(std::move(cpuId)),
      m_Range(address, true, bits, GEFanucSystemMemory::MaxBitsPerRequest)
{
    // The copy lets the caller release its buffer after construction. Its length is the array's,
    // rounded up to whole bytes, so 12 bits read two bytes from the caller.
    if (bytes != nullptr && !GetBytes().empty())
        std::memcpy(GetBytes().data(), bytes, GetBytes().size());
    char name[80];
    std::snprintf(name, sizeof name, "Write %d bits -> %s", static_cast<int>(bits),
                  GEFanucSystemMemory::AddressText(address).c_str());
    SetTransactionName(name);
}

bool GEFanucTransWriteSystemMemoryBits::BeginTransaction(unsigned int)
{
    if (m_Range.IsValid())
        return true;
    FailTransaction(TagCompletionFailed, "Bits outside the PLC's bit memory");
    return false;
}

void GEFanucTransWriteSystemMemoryBits::BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame,
                                                          MessageHintsSend& hints)
{
    unsigned int const bits = m_Range.GetCountOfRequest(step);
    if (bits == 0)
        return;
    m_Range.BuildRequestHead(step, m_CPUId, GEFanucSystemMemory::ServiceWriteSystemMemory, frame, hints);
    // Packed from the bit position of the request's offset in its first
    // byte; a partly filled last byte goes as well.
    unsigned int const shift = m_Range.GetStart() % 8;
    // The extra byte takes the overhang of a full request that starts inside a byte. The array
    // must start as zeros because the loop only sets bits.
    uint8_t packed[GEFanucSystemMemory::MaxBitsPerRequest / 8 + 1] = {};
    std::vector<uint8_t> const& source = GetBytes();
    for (unsigned int i = 0; i < bits; ++i) {
        unsigned int const from = step * GEFanucSystemMemory::MaxBitsPerRequest + i;
        // With shift 4, source bit 0 lands in bit 4 of packed[0] and source bit 4 in bit 0 of
        // packed[1].
        if ((source[from / 8] >> (from % 8)) & 1)
            packed[(shift + i) / 8] |= static_cast<uint8_t>(1u << ((shift + i) % 8));
    }
    // Positions outside the run go as zeros: 10 bits at shift 4 take (4 + 10 + 7) / 8 = 2 bytes,
    // with the low four bits of the first and the top two of the second unused.
    frame.PutBytes(packed, (shift + bits + 7) / 8);
}

bool GEFanucTransWriteSystemMemoryBits::ProcessReplyFrame(unsigned int step, MessageHintsReceive const& hints,
                                                          IORxFrame const& frame, unsigned int&)
{
    return GEFanucSystemMemory::ProcessWriteReply(*this, m_Range, step, hints, frame);
}
