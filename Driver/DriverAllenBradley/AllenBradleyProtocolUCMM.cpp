/*
 * Carries a CIP request either directly over EtherNet/IP or inside a PCCC packet behind a DF1
 * header, where the reply may come back in fragments. A first or middle fragment is added to
 * m_Reassembly and returns false to ask for another round, in which BuildPCCCRequest sends a short
 * continuation in place of the CIP request. The last fragment completes the bytes and hands them
 * to ProcessUCMMReply, where unfragmented replies arrive too. The fragment state lives in the
 * object between rounds, so requests and replies must alternate on the same object until the
 * transaction is finished.
 */
#include "AllenBradleyProtocolUCMM.h"

#include "AllenBradleyDeviceErrors.h"
#include "AllenBradleyTagChannel.h"
#include "ChannelTrans.h"
#include "IORxFrame.h"
#include "IORxFrameByteArray.h"
#include "IORxFrameWindow.h"
#include "IOTxFrameBuffer.h"

#include <stdexcept>

namespace {

constexpr uint8_t UCMMContinueFragments = 0x05;
constexpr uint8_t CIPStatusPartialTransfer = 0x06;
// CMD, STS, TNS, fragment code and sequence.
constexpr unsigned int CIPOverPCCCHeaderSize = 6;

} // namespace

AllenBradleyProtocolUCMM::AllenBradleyProtocolUCMM(CChannelTrans& transaction,
                                                   AllenBradleyProtocolParameters const& parameters,
                                                   CAllenBradleyTNS& tns)
    : AllenBradleyProtocolDF1(parameters), AllenBradleyProtocolEthernetIP(parameters), m_Transaction(transaction),
      m_LinkKind(parameters.m_LinkKind), m_pTNSCounter(&tns)
{
}

AllenBradleyProtocolUCMM::~AllenBradleyProtocolUCMM() = default;

void AllenBradleyProtocolUCMM::BuildAllenBradleyRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    if (m_LinkKind == ABLinkEthernetIP) {
        BuildSendRRDataRequest(frame, hints);
        return;
    }
    PutDF1Header(frame);
    BuildPCCCRequest(frame, hints);
}

bool AllenBradleyProtocolUCMM::ProcessAllenBradleyReply(IORxFrame const& frame)
{
    try {
        if (m_LinkKind == ABLinkEthernetIP)
            return ProcessEthernetIPReply(frame);
        if (frame.GetLength() < DF1HeaderSize)
            return ProcessShortReply(frame.GetLength(), DF1HeaderSize);
        return ProcessPCCCReply(IORxFrameWindow(frame, DF1HeaderSize));
    } catch (std::out_of_range const& error) {
        // Turns a read past the end of the reply into a failed transaction, so that the exception
        // goes no further than this method.
        m_Transaction.FailTransactionBecauseOfReplyFormatError("%s", error.what());
        return true;
    }
}

void AllenBradleyProtocolUCMM::BuildPCCCRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    // Continuations take a new TNS as well, so each fragment is matched to the request that asked
    // for it.
    m_TNS = m_pTNSCounter->GetNextTNS();
    frame.PutUint8(CIPOverPCCCCommand);
    frame.PutUint8(0);
    frame.PutUint16LE(m_TNS);
    // A continuation is six bytes in all and ends with the sequence recorded from the first
    // fragment.
    if (m_bContinuation) {
        frame.PutUint8(UCMMContinueFragments);
        frame.PutUint8(m_FragmentSequence);
        return;
    }
    frame.PutUint8(0);
    frame.PutUint8(0);
    BuildUCMMRequest(frame, hints);
}

bool AllenBradleyProtocolUCMM::ProcessPCCCReply(IORxFrame const& frame)
{
    if (frame.GetLength() < 4)
        return ProcessShortReply(frame.GetLength(), 4);
    uint16_t const tns = frame.GetUint16LE(2);
    if (tns != m_TNS)
        return ProcessErrorResponse(CAllenBradleyTNSError(tns, m_TNS));
    uint8_t const sts = frame.GetUint8(1);
    if (sts == AllenBradleyErrorPCCCSTS::ExtendedStatus) {
        if (frame.GetLength() < 5)
            return ProcessShortReply(frame.GetLength(), 5);
        return ProcessErrorResponse(AllenBradleyErrorPCCCSTS(sts, frame.GetUint8(frame.GetLength() - 1)));
    }
    if (sts != 0)
        return ProcessErrorResponse(AllenBradleyErrorPCCCSTS(sts));
    // The fragment code and sequence are required only once the status is known to be 0, since an
    // error reply may end before them.
    if (frame.GetLength() < CIPOverPCCCHeaderSize)
        return ProcessShortReply(frame.GetLength(), CIPOverPCCCHeaderSize);
    IORxFrameWindow const payload(frame, CIPOverPCCCHeaderSize);
    uint8_t const code = frame.GetUint8(4);
    auto append = [this, &payload] {
        // Tested before the buffer grows, so that a long run of middle fragments cannot enlarge it
        // past the limit. A total of exactly MaxReassembledReply bytes still passes.
        if (m_Reassembly.size() + payload.GetLength() > MaxReassembledReply) {
            m_Transaction.FailTransactionBecauseOfReplyFormatError(
                "The fragmented reply exceeds %u bytes", MaxReassembledReply);
            return false;
        }
        size_t const at = m_Reassembly.size();
        m_Reassembly.resize(at + payload.GetLength());
        if (payload.GetLength() != 0)
            payload.GetBytes(0, payload.GetLength(), m_Reassembly.data() + at);
        return true;
    };
    auto reset = [this] {
        m_bContinuation = false;
        m_FragmentSequence = 0;
        m_Reassembly.clear();
    };
    switch (code) {
    case FragmentFirst:
        // A first fragment drops whatever an unfinished series left behind, so its bytes start at
        // index 0.
        reset();
        m_bContinuation = true;
        m_FragmentSequence = frame.GetUint8(5);
        if (!append()) {
            reset();
            return true;
        }
        return false;
    case FragmentMiddle:
    case FragmentLast: {
        if (!m_bContinuation) {
            m_Transaction.FailTransactionBecauseOfReplyFormatError(
                "A reply fragment (code %02Xh) arrived without a first fragment", code);
            return true;
        }
        if (!append()) {
            reset();
            return true;
        }
        if (code == FragmentMiddle)
            return false;
        // The bytes are moved out before reset clears the buffer, and the state is reset before
        // the reply is processed: if that asks for another round, the next packet must carry a
        // full CIP request and not a continuation.
        std::vector<uint8_t> const whole = std::move(m_Reassembly);
        reset();
        return ProcessUCMMReply(IORxFrameByteArray(whole.data(), static_cast<unsigned int>(whole.size())));
    }
    default:
        // Any other code is taken as a complete reply in one packet.
        return ProcessUCMMReply(payload);
    }
}

bool AllenBradleyProtocolUCMM::ProcessUCMMReply(IORxFrame const& frame)
{
    if (frame.GetLength() < 4)
        return ProcessShortReply(frame.GetLength(), 4);
    uint8_t const status = frame.GetUint8(2);
    // A partial transfer is not a failure: its data is passed on like that of a success, with the
    // second argument true to tell that more remains.
    if (status != 0 && status != CIPStatusPartialTransfer)
        return ProcessErrorResponse(AllenBradleyErrorCIPGeneralStatus(frame));
    // Additional status comes in 16-bit words, so a count of 1 in byte 3 puts the data at 6. A
    // frame ending exactly there is accepted as a reply with no data.
    unsigned int const data = 4 + 2u * frame.GetUint8(3);
    if (frame.GetLength() < data)
        return ProcessShortReply(frame.GetLength(), data);
    return ProcessUCMMReplyData(IORxFrameWindow(frame, data), status == CIPStatusPartialTransfer);
}

bool AllenBradleyProtocolUCMM::ProcessErrorResponse(CDeviceError const& error)
{
    m_Transaction.FailTransactionBecauseOfDeviceError(error);
    return true;
}

bool AllenBradleyProtocolUCMM::ProcessShortReply(unsigned int received, unsigned int needed)
{
    m_Transaction.FailTransactionBecauseOfReplyFormatError("Reply of %u bytes, expected at least %u", received,
                                                           needed);
    return true;
}
