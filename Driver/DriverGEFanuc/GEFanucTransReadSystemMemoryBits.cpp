/*
 * Reads a run of PLC bits in one or more requests and repacks the replies into 16-bit words.
 * m_Range, set up in the constructor, decides whether the run is valid, how many bits a step
 * carries and which step is last. BuildRequestFrame and ProcessReplyFrame take the same step
 * number, and the place of a reply's bits in the word array follows from that number alone.
 */
#include "GEFanucTransReadSystemMemoryBits.h"

#include "DataAddressRegs.h"
#include "GEFanucSystemMemory.h"
#include "IORxFrame.h"
#include "IOTxFrameBuffer.h"

#include <cstdio>

GEFanucTransReadSystemMemoryBits::GEFanucTransReadSystemMemoryBits(TransactionHost& host,
                                                                   TagIdentification const& tag, std::string cpuId,
                                                                   TaskQueueReq* request,
                                                                   DataAddressRegs const& address, unsigned int bits)
    : CChannelTransArrayOfWord(host, tag, 2, (bits + 15) / 16, request), m_CPUId(std::move(cpuId)),
      m_Range(address, true, bits, GEFanucSystemMemory::MaxBitsPerRequest)
{
    char name[80];
    std::snprintf(name, sizeof name, "Read %u bits from %s", bits,
                  GEFanucSystemMemory::AddressText(address).c_str());
    SetTransactionName(name);
}

bool GEFanucTransReadSystemMemoryBits::BeginTransaction(unsigned int)
{
    if (m_Range.IsValid())
        return true;
    FailTransaction(TagCompletionFailed, "Bits outside the PLC's bit memory");
    return false;
}

void GEFanucTransReadSystemMemoryBits::BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame,
                                                         MessageHintsSend& hints)
{
    // A step past the last request has no bits and leaves the frame and hints untouched.
    if (m_Range.GetCountOfRequest(step) != 0)
        m_Range.BuildRequestHead(step, m_CPUId, GEFanucSystemMemory::ServiceReadSystemMemory, frame, hints);
}

bool GEFanucTransReadSystemMemoryBits::ProcessReplyFrame(unsigned int step, MessageHintsReceive const& hints,
                                                         IORxFrame const& frame, unsigned int&)
{
    if (!m_Range.CheckReplyStep(*this, step))
        return true;
    // The bits start at the bit position of the request's offset (1024 bits
    // are whole bytes, so every request starts at the same one).
    unsigned int const bits = m_Range.GetCountOfRequest(step);
    unsigned int const shift = m_Range.GetStart() % 8;
    // Rounded up to whole bytes: a run from zero-based bit 12 has shift 4, so 1024 bits need (4 +
    // 1024 + 7) / 8 = 129 bytes, one more than an aligned run.
    unsigned int const needed = (shift + bits + 7) / 8;
    unsigned int offset = 0;
    if (!GEFanucSystemMemory::CheckReply(*this, hints, frame, needed, offset))
        return true;

    // Two spare zero bytes let every word take three bytes at once.
    unsigned char data[GEFanucSystemMemory::MaxBitsPerRequest / 8 + 3] = {};
    frame.GetBytes(offset, needed, data);
    std::vector<uint16_t>& words = GetWords();
    unsigned int const first = step * (GEFanucSystemMemory::MaxBitsPerRequest / 16);
    for (unsigned int k = 0; 16 * k < bits; ++k) {
        unsigned int const position = shift + 16 * k;
        unsigned int const byte = position / 8;
        // With a shift of up to 7, a word's last bit can be bit 22 of the window, hence three
        // bytes rather than two.
        uint32_t const window = data[byte] | (data[byte + 1] << 8) | (static_cast<uint32_t>(data[byte + 2]) << 16);
        uint32_t word = window >> (position % 8);
        unsigned int const left = bits - 16 * k;
        // Clears what lies beyond the run in its last word: of 20 bits, the second word has left =
        // 4 and is masked with 0xF.
        if (left < 16)
            word &= (1u << left) - 1;
        words[first + k] = static_cast<uint16_t>(word);
    }
    // Success waits for the last request, so a partly read run is not reported as complete.
    if (!m_Range.IsLastRequest(step))
        return false;
    SetCompletionCodeSuccess();
    return true;
}
