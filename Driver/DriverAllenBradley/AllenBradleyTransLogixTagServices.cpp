/*
 * Reads a Logix tag, writes one and sets the controller's clock over unconnected requests. Reads
 * and writes may take several rounds: BuildUCMMRequest sends the next piece, and
 * ProcessUCMMReplyData returns false for another round or true once the transaction has succeeded
 * or failed. A read keeps its place as the size of the data collected so far, a write as an offset
 * that moves when a reply arrives.
 */
#include "AllenBradleyTransLogixTagServices.h"

#include "IORxFrame.h"
#include "IOTxFrameBuffer.h"
#include "TextOutputString.h"
#include "ZVTimestamp.h"

namespace {

constexpr uint8_t ABLogixReadTag = 0x4C;
constexpr uint8_t ABLogixReadTagFragmented = 0x52;
constexpr uint8_t ABLogixWriteTag = 0x4D;
constexpr uint8_t ABLogixWriteTagFragmented = 0x53;
constexpr uint8_t ABLogixSetClockRequest[] = {0x04, 0x02, 0x20, 0x8B, 0x24, 0x01, 0x01, 0x00, 0x06, 0x00};

std::vector<uint8_t> EncodeABLogixPath(DataAddressABLogixTag const& address)
{
    // The size comes in 16-bit words, so the byte length is even and the requests can halve it
    // exactly for their path size field.
    std::vector<uint8_t> path(2u * address.GetSymbolicAddressSizeInWords());
    if (!path.empty())
        address.GetSymbolicAddress(path.data());
    return path;
}

std::string PrintABLogixAddress(DataAddressABLogixTag const& address)
{
    CTextOutputString out;
    address.PrintAddressUsingDefaultPrecision(out);
    return out.GetString();
}

} // namespace

// --- Read Tag ----------------------------------------------------------------------

AllenBradleyTransLogixReadTagService::AllenBradleyTransLogixReadTagService(
    TransactionHost& host, TagIdentification const& tag, AllenBradleyProtocolParameters const& parameters,
    CAllenBradleyTNS& tns, TaskQueueReq* request, DataAddressABLogixTag const& address,
    AllenBradleyLogixTypeInfo const& type)
    : AllenBradleyTransCIP(parameters, tns, host, tag, 1, request), m_Address(address), m_Type(type),
      m_Path(EncodeABLogixPath(address))
{
    SetTransactionName("Read Logix Tag '" + PrintABLogixAddress(address) + "'");
}

void AllenBradleyTransLogixReadTagService::BuildUCMMRequest(IOTxFrameBuffer& frame, MessageHintsSend&)
{
    frame.PutUint8(m_bFragmented ? ABLogixReadTagFragmented : ABLogixReadTag);
    frame.PutUint8(static_cast<uint8_t>(m_Path.size() / 2));
    frame.PutBytes(m_Path.data(), static_cast<unsigned int>(m_Path.size()));
    frame.PutUint16LE(1);
    // The offset is the number of value bytes already held: after a first reply with 480 of them,
    // the next request continues from byte 480.
    if (m_bFragmented)
        frame.PutUint32LE(static_cast<uint32_t>(m_Data.size()));
}

bool AllenBradleyTransLogixReadTagService::ProcessUCMMReplyData(IORxFrame const& data, bool partial)
{
    // Value bytes follow a 2-byte type word, or 4 bytes for a structure, whose second word is
    // skipped unchecked.
    unsigned int start = 2;
    if (m_Type.IsStruct()) {
        if (data.GetLength() < 4 || data.GetUint16LE(0) != AllenBradleyLogixType::StructurePrefix) {
            FailTransactionBecauseOfReplyFormatError("Standard structure prefix missing");
            return true;
        }
        start = 4;
    }
    // Without this check the unsigned subtraction below would wrap to a huge count.
    if (data.GetLength() < start) {
        FailTransactionBecauseOfReplyFormatError("Reply of %u bytes, expected at least %u", data.GetLength(), start);
        return true;
    }
    unsigned int const count = data.GetLength() - start;
    // Checked before the buffer grows: with 65000 bytes held, 536 more are accepted and 537 are
    // refused.
    if (m_Data.size() + count > MaxValueBytes) {
        FailTransactionBecauseOfReplyFormatError("The tag's value exceeds %u bytes", MaxValueBytes);
        return true;
    }
    size_t const at = m_Data.size();
    m_Data.resize(at + count);
    if (count != 0)
        data.GetBytes(start, count, m_Data.data() + at);
    if (partial) {
        // Without new bytes the next request would repeat the same offset, and the rounds might
        // not end.
        if (count == 0) {
            FailTransactionBecauseOfReplyFormatError("A partial reply without data");
            return true;
        }
        m_bFragmented = true;
        return false;
    }
    SetCompletionCodeSuccess();
    return true;
}

// --- Write Tag ---------------------------------------------------------------------

AllenBradleyTransLogixWriteTagService::AllenBradleyTransLogixWriteTagService(
    TransactionHost& host, TagIdentification const& tag, AllenBradleyProtocolParameters const& parameters,
    CAllenBradleyTNS& tns, TaskQueueReq* request, DataAddressABLogixTag const& address, uint16_t elementCount,
    AllenBradleyLogixTypeInfo const& type, std::vector<uint8_t> data)
    : AllenBradleyTransCIP(parameters, tns, host, tag, 1, request), m_Address(address),
      m_ElementCount(elementCount), m_Type(type), m_Path(EncodeABLogixPath(address)), m_Data(std::move(data))
{
    SetTransactionName("Write Logix Tag '" + PrintABLogixAddress(address) + "'");
}

unsigned int AllenBradleyTransLogixWriteTagService::GetOverhead() const
{
    // Three words are fixed: service with path size, type code, and element count. A 10-byte path
    // gives 2 * (5 + 3) = 16 bytes, or 18 for a structure. The fragment offset is left out because
    // IsFragmented itself depends on this sum.
    return 2 * (static_cast<unsigned int>(m_Path.size() / 2) + 3) + (m_Type.IsStruct() ? 2 : 0);
}

unsigned int AllenBradleyTransLogixWriteTagService::GetPartSize() const
{
    // With an overhead of 16, 224 data bytes still fit one request; 225 go in fragments of 240 -
    // 20 = 220 bytes, as 220 and 5.
    unsigned int const used = GetOverhead() + (IsFragmented() ? 4 : 0);
    return used < MaxRequestBytes ? MaxRequestBytes - used : 0;
}

bool AllenBradleyTransLogixWriteTagService::BeginTransaction(unsigned int requestNumber)
{
    // With a part size of 0 the offset would never move and no round would be the last.
    if (GetPartSize() == 0 || m_Data.empty()) {
        FailTransaction(TagCompletionFailed, "The tag's path leaves no room for data in a Write Tag request");
        return false;
    }
    return AllenBradleyTransCIP::BeginTransaction(requestNumber);
}

void AllenBradleyTransLogixWriteTagService::BuildUCMMRequest(IOTxFrameBuffer& frame, MessageHintsSend&)
{
    // Path, type and data size do not change between rounds, so each part of a write uses the same
    // service and repeats the full element count.
    bool const fragmented = IsFragmented();
    frame.PutUint8(fragmented ? ABLogixWriteTagFragmented : ABLogixWriteTag);
    frame.PutUint8(static_cast<uint8_t>(m_Path.size() / 2));
    frame.PutBytes(m_Path.data(), static_cast<unsigned int>(m_Path.size()));
    m_Type.AppendTypeCodeToTxFrame(frame);
    frame.PutUint16LE(m_ElementCount);
    if (fragmented)
        frame.PutUint32LE(m_Offset);
    uint32_t const left = static_cast<uint32_t>(m_Data.size()) - m_Offset;
    // Only the size of this part is noted here; m_Offset waits for the reply, so building the
    // request again before that sends the same bytes.
    m_Sent = std::min<uint32_t>(left, GetPartSize());
    frame.PutBytes(m_Data.data() + m_Offset, m_Sent);
}

bool AllenBradleyTransLogixWriteTagService::ProcessUCMMReplyData(IORxFrame const&, bool)
{
    m_Offset += m_Sent;
    if (m_Offset < m_Data.size())
        return false;
    SetCompletionCodeSuccess();
    return true;
}

// --- Set Clock ---------------------------------------------------------------------

AllenBradleyTransLogixSetClock::AllenBradleyTransLogixSetClock(TransactionHost& host, TagIdentification const& tag,
                                                               AllenBradleyProtocolParameters const& parameters,
                                                               CAllenBradleyTNS& tns, TaskQueueReq* request,
                                                               bool localTime)
    : AllenBradleyTransCIP(parameters, tns, host, tag, 1, request), m_bLocalTime(localTime)
{
    SetTransactionName("Logix Set Clock");
}

void AllenBradleyTransLogixSetClock::BuildSetClockRequest(IOTxFrameBuffer& frame, long long microseconds)
{
    // The fixed 10 bytes are followed by the 8-byte time, 18 bytes in all.
    frame.PutBytes(ABLogixSetClockRequest, sizeof ABLogixSetClockRequest);
    frame.PutUint64LE(static_cast<unsigned long long>(microseconds));
}

void AllenBradleyTransLogixSetClock::BuildUCMMRequest(IOTxFrameBuffer& frame, MessageHintsSend&)
{
    // The clock is read while the frame is built, not on construction, so time spent waiting in a
    // queue does not make the value old.
    CZVTimestamp now = CZVTimestamp::UTCNow();
    // Without a driver time zone the time stays UTC even if local time was asked for.
    if (m_bLocalTime && GetDriverTimeZone() != nullptr)
        now.ToLocalTime(GetDriverTimeZone());
    BuildSetClockRequest(frame, now.GetUnixTimeMicroSeconds());
}

bool AllenBradleyTransLogixSetClock::ProcessUCMMReplyData(IORxFrame const&, bool)
{
    SetCompletionCodeSuccess();
    return true;
}
