// The receiving half of the DNP3 outstation record: secondary answers to the
// peer's primary frames, the peer's answers to ours, transport reassembly
// and application fragments.
#include "DNP3Outstation.h"

#include "CommMessageHandler.h"
#include "CommProtocolDNP3Full.h"
#include "DNP3InternalIndications.h"
#include "IORxFrameByteArray.h"
#include "MessageHintsReceive.h"

#include <algorithm>

// Plays the secondary station. Answers are not built here: a flag notes which one is due, and the
// channel is then asked for the port. A flag set twice before the port is free still gives one
// answer.
void DNP3Outstation::ProcessRxRequest(unsigned char ctrl, IORxFrame const& userData)
{
    unsigned char const function = ctrl & 0x0F;
    bool const fcv = (ctrl & 0x10) != 0;
    bool const fcb = (ctrl & 0x20) != 0;
    switch (function) {
    case 0:
        // After a reset the first confirmed frame has to carry a frame-count bit of 1, and the bit
        // then alternates with each new frame.
        m_bExpectedFcb = true;
        m_SecondaryReset = 1;
        m_bSendAck = true;
        break;
    case 2:
        if (!fcv) {
            m_bSendNotSupported = true;
        } else if (!m_SecondaryReset) {
            PrintVerboseLog("Send data link NACK");
            m_bSendNack = true;
        } else if (fcb != m_bExpectedFcb) {
            return;
        } else {
            m_bExpectedFcb = !m_bExpectedFcb;
            m_bSendAck = true;
        }
        break;
    case 3:
        if (!fcv) {
            m_bSendNotSupported = true;
        } else if (!m_SecondaryReset) {
            PrintVerboseLog("Send data link NACK");
            m_bSendNack = true;
        } else if (fcb != m_bExpectedFcb) {
            // An unexpected bit means a repeat, sent because our ACK was lost. It is acknowledged
            // again but its data are not passed on, or the fragment would get them twice.
            m_bSendAck = true;
        } else {
            // The ACK is noted before the data are handled, because a fragment that wants a
            // confirmation makes that handling ask the channel to send.
            m_bSendAck = true;
            ProcessRxTransportFrame(3, userData);
            m_bExpectedFcb = !m_bExpectedFcb;
        }
        break;
    case 4:
        // Unconfirmed data get no data-link answer, hence the return past the send request. A
        // frame that has the count-valid bit set is ignored.
        if (!fcv)
            ProcessRxTransportFrame(4, userData);
        return;
    case 9:
        if (fcv)
            m_bSendNotSupported = true;
        else
            m_bSendLinkStatus = true;
        break;
    default:
        PrintLog("Send data link NOT_SUPPORTED");
        m_bSendNotSupported = true;
        break;
    }
    m_pOwner->StartSendForOutstation(this);
}

void DNP3Outstation::LogUnexpected(unsigned char function)
{
    PrintLog("*** Rx Unexpected function %d when Data Link state is %s", function, SendStateText(m_SendState));
}

// The refusal is counted first, even when the queue is empty, but without a message there is
// nothing to give up and the result is false. With a retry count of 3, the fourth refusal gives
// true.
bool DNP3Outstation::CountRefusal()
{
    return ++m_Refusals > m_pOwner->GetDataLinkRetryCount() && !m_Queue.empty();
}

void DNP3Outstation::FailRefusedMessage()
{
    // A peer that keeps refusing would otherwise have the message resent
    // for ever: it fails like one that never answers, and is not sent again.
    PrintLog("Delete AppMessage #%d", m_Queue.front().number);
    // The message is gone and the count cleared before the handler hears of it, so a message
    // queued from within that call starts afresh. The queue must not be empty here.
    m_Queue.pop_front();
    m_Refusals = 0;
    Handler()->TxMessageFailed(64);
}

// Affects only the direction in which we send; what the peer has reset towards us,
// m_SecondaryReset and m_bExpectedFcb, stays as it is.
void DNP3Outstation::ResetLink()
{
    m_bFcb = false;
    m_bLinkReset = false;
}

// Takes the peer's answer to our last primary frame. Cases that end the wait leave the switch and
// reach SendNextFrame at the bottom. Cases that return leave the wait as it was, except for the
// NACK case, which begins a new one.
void DNP3Outstation::ProcessRxResponse(unsigned char ctrl, IORxFrame const& userData)
{
    unsigned char const function = ctrl & 0x0F;
    bool const dfc = (ctrl & 0x10) != 0;
    bool forwardLinkStatus = false;
    switch (m_SendState) {
    case SecUnResetIdle:
    case SecResetIdle:
        // Nothing is awaited, so a late or repeated answer must not disturb the frame-count bit or
        // the queue.
        return;
    case ResetLinkWait1:
    case ResetLinkWait2:
        if (function == 0) {
            // The first confirmed frame after a reset carries a 1, just as ProcessRxRequest
            // expects from the peer.
            m_bFcb = true;
            m_bLinkReset = true;
            SetSendState(SecResetIdle);
        } else {
            LogUnexpected(function);
            ResetLink();
            SetSendState(SecUnResetIdle);
            if (CountRefusal())
                FailRefusedMessage();
        }
        break;
    case URLinkStatusWait:
    case RLinkStatusWait:
        // A wrong answer does not end this wait, which goes on until the link status arrives or
        // the time runs out.
        if (function != 11) {
            LogUnexpected(function);
            return;
        }
        // Goes back to the idle state that matches the wait, so asking for the status does not
        // cost a link its reset.
        SetSendState(m_SendState == URLinkStatusWait ? SecUnResetIdle : SecResetIdle);
        forwardLinkStatus = true;
        break;
    case TestWait:
        if (function == 0) {
            // The bit changes only on an ACK. If it changed without one, the peer would take the
            // next frame for a repeat.
            m_bFcb = !m_bFcb;
            SetSendState(SecResetIdle);
        } else {
            ResetLink();
            m_Retries = 0;
            SetSendState(SecUnResetIdle);
        }
        break;
    case CfmdDataWait:
        if (function == 0) {
            m_bFcb = !m_bFcb;
            // An accepted frame clears the count, so a long message fails only when refusals pile
            // up without progress in between.
            m_Refusals = 0;
            SetSendState(SecResetIdle);
            AckDataLinkFrameOfApplicationMessage();
        } else {
            // Counted before anything changes, because the result decides both whether to reset
            // the link again and whether to drop the message.
            bool const giveUp = CountRefusal();
            if (function != 1)
                LogUnexpected(function);
            ResetLink();
            // A plain NACK means that the peer does not regard the link as reset, so a reset goes
            // out at once. When the peer also signals that it cannot take more data, or the
            // retries are used up, the link goes idle instead.
            if (function == 1 && !dfc && !giveUp) {
                m_Retries = 0;
                SetSendState(ResetLinkWait2);
                NackDataLinkFrameOfApplicationMessage();
                SendPrimaryFrame(0x40, KindResetLink);
                // SetSendState has already computed this deadline for ResetLinkWait2. The return
                // that follows skips SendNextFrame, since a new wait has just begun.
                m_pOwner->GetIO()->SetCommProtocolTimeout(m_Deadline);
                return;
            }
            SetSendState(SecUnResetIdle);
            if (giveUp)
                FailRefusedMessage();
        }
        break;
    }
    // The link status reaches the handler like a received message: hint 0 holds the address and
    // hint 1 the function, 11.
    if (forwardLinkStatus) {
        MessageHintsReceive& hints = *m_pOwner->GetReceiveMessageHints();
        hints.ResetHints();
        hints.SetIntValue(0, m_Address);
        hints.SetIntValue(1, 11);
        Handler()->ProcessRxMessage(hints, userData);
    }
    // The wait is over: the send list goes on, with this outstation's next
    // frame first when it has one.
    m_pOwner->SendNextFrame();
}

// Byte 0 is the transport header, so a frame of 250 bytes adds 249. The caller must have ruled out
// an empty frame, for which the unsigned count would wrap round. On false the frame has not been
// added.
bool DNP3Outstation::AppendToFragment(IORxFrame const& userData)
{
    unsigned int const count = userData.GetLength() - 1;
    if (count > m_Fragment.GetWriteCapacity()) {
        PrintLog("*** Rx application fragment longer than %d bytes, abandoned", FragmentCapacity);
        m_Fragment.ResetBuffer();
        m_bAssembling = false;
        return false;
    }
    unsigned char segment[CommProtocolDNP3::MaxUserData];
    if (count > sizeof segment)
        return false;
    if (count > 0)
        userData.GetBytes(1, count, segment);
    m_Fragment.AddOctets(segment, count);
    return true;
}

// Joins transport frames into one application fragment. A frame with FIR starts afresh, whatever
// was being assembled; each later one must carry the next sequence number, and the one with FIN
// hands the fragment on.
void DNP3Outstation::ProcessRxTransportFrame(unsigned char dataLinkFunction, IORxFrame const& userData)
{
    if (userData.GetLength() == 0)
        return;
    unsigned char const header = userData.GetUint8(0);
    bool const fin = (header & 0x80) != 0;
    bool const fir = (header & 0x40) != 0;
    unsigned char const sequence = header & 0x3F;
    PrintVerboseLog("Rx TransportFrame: FIR=%d, FIN=%d, SEQ=%d", fir ? 1 : 0, fin ? 1 : 0, sequence);
    if (fir) {
        m_Fragment.ResetBuffer();
        if (!AppendToFragment(userData))
            return;
        if (!fin) {
            m_bAssembling = true;
            m_TransportReceiveSequence = sequence;
            // Nothing can be delivered yet, so the handler only learns that the peer is still
            // sending.
            Handler()->ProcessRxKeepalive();
            return;
        }
        m_bAssembling = false;
    } else {
        if (!m_bAssembling) {
            PrintLog("**** Rx Transport Frame when not assembling application fragment");
            return;
        }
        // The sequence has six bits, so 63 is followed by 0.
        unsigned char const expected = (m_TransportReceiveSequence + 1) & 0x3F;
        if (sequence != expected) {
            // A repeat of the last frame is dropped and assembly goes on. Any other number means
            // that frames are missing: assembly ends, and what follows is refused until the next
            // FIR.
            if (sequence == m_TransportReceiveSequence) {
                PrintLog("*** Discard duplicate transport frame %d", sequence);
            } else {
                PrintLog("**** Rx Transport Frame %d when expecting %d", sequence, expected);
                m_bAssembling = false;
            }
            return;
        }
        if (!AppendToFragment(userData))
            return;
        if (!fin) {
            m_TransportReceiveSequence = sequence;
            Handler()->ProcessRxKeepalive();
            return;
        }
        m_bAssembling = false;
    }
    ProcessRxApplicationFragment(dataLinkFunction);
}

// Appends bytes of the current fragment to the collected response. When the limit is passed, the
// whole response is given up and the error reported, not just this fragment.
bool DNP3Outstation::AppendToApplicationFrame(unsigned int offset, unsigned int count)
{
    // Added in 64 bits so that the sum cannot wrap and slip under the limit.
    unsigned long long const needed = static_cast<unsigned long long>(m_ApplicationFrameLength) + count;
    if (needed > ApplicationFrameLimit) {
        PrintLog("*** Rx application response longer than %d bytes, abandoned", ApplicationFrameLimit);
        Handler()->ReportCommunicationError(CommunicationErrorFraming);
        m_bCollecting = false;
        m_ApplicationFrameLength = 0;
        return false;
    }
    if (needed > m_ApplicationFrame.size()) {
        // The size doubles from 4096 until the data fit, so 5000 bytes lead to 8192.
        // m_ApplicationFrameLength, not the vector's size, tells how much is in use.
        size_t size = std::max<size_t>(m_ApplicationFrame.size(), ApplicationFrameInitial);
        while (size < needed)
            size *= 2;
        m_ApplicationFrame.resize(std::min<size_t>(size, ApplicationFrameLimit));
    }
    if (count > 0)
        m_Fragment.GetBytes(offset, count, m_ApplicationFrame.data() + m_ApplicationFrameLength);
    m_ApplicationFrameLength += count;
    return true;
}

// Checks the header, then the sequence number, then notes a wanted confirmation, and only then
// delivers or collects the objects. The sequence check has to precede the confirmation, or
// discarded fragments would be confirmed too.
void DNP3Outstation::ProcessRxApplicationFragment(unsigned char dataLinkFunction)
{
    // Control and function code take two bytes; a response, which only a master receives, adds two
    // bytes of internal indications.
    unsigned int const headerSize = IsMasterSide() ? 4 : 2;
    unsigned int const length = m_Fragment.GetLength();
    if (length < headerSize) {
        PrintLog("*** Rx Application Fragment of %d bytes is shorter than its header", static_cast<int>(length));
        return;
    }
    unsigned char const control = m_Fragment.GetUint8(0);
    unsigned char const functionCode = m_Fragment.GetUint8(1);
    unsigned short const iin = IsMasterSide() ? m_Fragment.GetUint16LE(2) : 0;
    bool const fir = (control & 0x80) != 0;
    bool const fin = (control & 0x40) != 0;
    bool const con = (control & 0x20) != 0;
    bool const uns = (control & 0x10) != 0;
    unsigned char const sequence = control & 0x0F;
    PrintVerboseLog("Rx Application Fragment: FIR=%d, FIN=%d, CON=%d, UNS=%d, SEQ=%d, FunctionCode %d", fir ? 1 : 0,
                    fin ? 1 : 0, con ? 1 : 0, uns ? 1 : 0, sequence, functionCode);
    if (IsMasterSide() && m_bVerbose) {
        char text[DNP3InternalIndications::TextSize];
        PrintVerboseLog("IIN %s", DNP3InternalIndications(iin).FormatIIN(text));
    }
    // Unsolicited fragments have a numbering of their own and skip this check, as do responses
    // before the first request.
    if (IsMasterSide() && !uns && m_ResponseSequence >= 0) {
        // A response to an earlier request (one that timed out, its answer
        // still on the line) or a repeated fragment: not this request's.
        if (sequence != m_ResponseSequence) {
            PrintLog("*** Discard application fragment SEQ %d when expecting %d", sequence, m_ResponseSequence);
            return;
        }
        // Moves on even after the last fragment, so a repeat of that one is discarded as well. 15
        // is followed by 0.
        m_ResponseSequence = (sequence + 1) & 0x0F;
    }
    if (con) {
        // Both kinds keep their own flag and number, so one of each can be pending without
        // overwriting the other.
        if (uns) {
            m_UnsolicitedConfirmSequence = sequence;
            m_bConfirmUnsolicited = true;
            PrintVerboseLog("Confirm unsolicited application fragment %d", sequence);
        } else {
            m_SolicitedConfirmSequence = sequence;
            m_bConfirmSolicited = true;
            PrintVerboseLog("Confirm solicited application fragment %d", sequence);
        }
        m_pOwner->StartSendForOutstation(this);
    }
    unsigned int const objects = length - headerSize;
    std::vector<unsigned char> fragmentObjects(objects);
    if (objects > 0)
        m_Fragment.GetBytes(headerSize, objects, fragmentObjects.data());
    // Delivered at once and without touching m_bCollecting, so an unsolicited message may arrive
    // between the fragments of a response.
    if (uns) {
        DeliverApplicationMessage(dataLinkFunction, functionCode, iin, true, fragmentObjects.data(), objects);
        return;
    }
    if (!fir) {
        if (!m_bCollecting) {
            PrintLog("*** Rx application fragment without FIR when no response is being assembled");
            return;
        }
        // After an overflow, collecting has already been switched off, and the remaining fragments
        // stop at the check above.
        if (!AppendToApplicationFrame(headerSize, objects) || !fin)
            return;
        m_bCollecting = false;
        // The function code and indications are those of the last fragment; only the objects come
        // from all of them.
        DeliverApplicationMessage(dataLinkFunction, functionCode, iin, false, m_ApplicationFrame.data(),
                                  m_ApplicationFrameLength);
        return;
    }
    if (fin) {
        PrintVerboseLog("First and only application fragment");
        // A complete response replaces one that was still being collected.
        m_bCollecting = false;
        DeliverApplicationMessage(dataLinkFunction, functionCode, iin, false, fragmentObjects.data(), objects);
        return;
    }
    PrintVerboseLog("First application fragment");
    m_ApplicationFrameLength = 0;
    // Set before the append, which clears it again on failure; that is why the result needs no
    // check here.
    m_bCollecting = true;
    AppendToApplicationFrame(headerSize, objects);
}

// A confirm, function code 0, completes a sent message and does not reach the handler as a
// received one. Everything else goes there with hints 0 to 4: address, data-link function,
// function code, indications and the unsolicited mark.
void DNP3Outstation::DeliverApplicationMessage(unsigned char dataLinkFunction, unsigned char functionCode,
                                               unsigned short iin, bool unsolicited, unsigned char const* bytes,
                                               unsigned int count)
{
    if (functionCode == 0) {
        // The sequence number can still be read here because m_Fragment keeps its bytes until the
        // next frame with FIR.
        PrintVerboseLog("Rx Application Confirm UNS %d, SEQ %d", unsolicited ? 1 : 0, m_Fragment.GetUint8(0) & 0x0F);
        m_pOwner->SendApplicationMessageComplete(m_Address);
        return;
    }
    MessageHintsReceive& hints = *m_pOwner->GetReceiveMessageHints();
    // The owner's hints object is used for one message after another, so it is cleared first;
    // otherwise marks such as unsolicited could stay from the message before.
    hints.ResetHints();
    hints.SetIntValue(0, m_Address);
    hints.SetIntValue(1, dataLinkFunction);
    hints.SetIntValue(2, functionCode);
    hints.SetIntValue(3, iin);
    hints.SetIntValue(4, unsolicited ? 1 : 0);
    if (unsolicited)
        hints.SetUnsolicited();
    IORxFrameByteArray frame(bytes, count);
    Handler()->ProcessRxMessage(hints, frame);
}
