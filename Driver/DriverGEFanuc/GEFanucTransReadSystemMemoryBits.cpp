#include "GEFanucTransReadSystemMemoryBits.h"

#include "DataAddressRegs.h"
#include "GEFanucSystemMemory.h"
#include "IORxFrame.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsSend.h"

#include <algorithm>
#include <cstdio>

GEFanucTransReadSystemMemoryBits::GEFanucTransReadSystemMemoryBits(TransactionHost& host,
                                                                   TagIdentification const& tag, std::string cpuId,
                                                                   TaskQueueReq* request,
                                                                   DataAddressRegs const& address, unsigned int bits)
    : CChannelTransArrayOfWord(host, tag, 2, (bits + 15) / 16, request), m_CPUId(std::move(cpuId)),
      m_Selector(GEFanucSystemMemory::GetSegmentSelector(address.GetAddressType(), true)),
      m_Start(address.GetZeroBasedOffset(0)), m_Bits(bits)
{
    char name[80];
    std::snprintf(name, sizeof name, "Read %u bits from %s", bits,
                  GEFanucSystemMemory::AddressText(address).c_str());
    SetTransactionName(name);
}

unsigned int GEFanucTransReadSystemMemoryBits::GetRequestCount() const
{
    return (m_Bits + GEFanucSystemMemory::MaxBitsPerRequest - 1) / GEFanucSystemMemory::MaxBitsPerRequest;
}

unsigned int GEFanucTransReadSystemMemoryBits::GetBitsOfRequest(unsigned int step) const
{
    return step < GetRequestCount() ? std::min(GEFanucSystemMemory::MaxBitsPerRequest, m_Bits - step * GEFanucSystemMemory::MaxBitsPerRequest) : 0;
}

bool GEFanucTransReadSystemMemoryBits::BeginTransaction(unsigned int)
{
    if (m_Selector == 0 || m_Bits == 0 || m_Start + m_Bits > GEFanucSystemMemory::AddressSpace) {
        FailTransaction(TagCompletionFailed, "Bits outside the PLC's bit memory");
        return false;
    }
    return true;
}

void GEFanucTransReadSystemMemoryBits::BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame,
                                                         MessageHintsSend& hints)
{
    unsigned int const bits = GetBitsOfRequest(step);
    if (bits == 0)
        return;
    GEFanucSystemMemory::SetRequestHints(hints, m_CPUId, GEFanucSystemMemory::ServiceReadSystemMemory);
    frame.PutUint8(m_Selector);
    frame.PutUint16LE(static_cast<unsigned short>(m_Start + step * GEFanucSystemMemory::MaxBitsPerRequest));
    frame.PutUint16LE(static_cast<unsigned short>(bits));
}

bool GEFanucTransReadSystemMemoryBits::ProcessReplyFrame(unsigned int step, MessageHintsReceive const& hints,
                                                         IORxFrame const& frame, unsigned int&)
{
    unsigned int const bits = GetBitsOfRequest(step);
    if (bits == 0) {
        FailTransactionBecauseOfReplyFormatError("Reply to request %u of %u", step + 1, GetRequestCount());
        return true;
    }
    // The bits start at the bit position of the request's offset (1024 is
    // a whole number of bytes, so every request starts at the same one).
    unsigned int const shift = m_Start % 8;
    unsigned int const needed = (shift + bits + 7) / 8;
    unsigned int offset = 0;
    if (!GEFanucSystemMemory::CheckReply(*this, hints, frame, needed, offset))
        return true;

    // Two spare zero bytes let every word take three bytes at once.
    unsigned char data[GEFanucSystemMemory::MaxBitsPerRequest / 8 + 3] = {};
    frame.GetBytes(offset, needed, data);
    std::vector<uint16_t>& words = GetWords();
    unsigned int const first = step * (GEFanucSystemMemory::MaxBitsPerRequest / 16);
    unsigned int const count = (bits + 15) / 16;
    for (unsigned int k = 0; k < count; ++k) {
        unsigned int const position = shift + 16 * k;
        unsigned int const byte = position / 8;
        uint32_t const window = data[byte] | (data[byte + 1] << 8) | (static_cast<uint32_t>(data[byte + 2]) << 16);
        uint32_t word = window >> (position % 8);
        unsigned int const left = bits - 16 * k;
        if (left < 16)
            word &= (1u << left) - 1;
        words[first + k] = static_cast<uint16_t>(word);
    }
    if (step + 1 < GetRequestCount())
        return false;
    SetCompletionCodeSuccess();
    return true;
}
