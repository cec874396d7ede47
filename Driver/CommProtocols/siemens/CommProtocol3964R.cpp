// The 3964R link: state table, build-up, data frames and acknowledgements.
#include "CommProtocol3964R.h"

#include "IORxFrameByteArray.h"
#include "MessageDecoder3964R.h"

#include <cstring>

namespace {

// Indexed by the Event value, so the order must follow that enum. GetEventDescription checks
// against EventTimeout, the last entry.
char const* const g_3964REventDescriptions[] = {
    "Rx STX", "Rx DLE", "Rx NAK", "Rx Char", "Rx Message", "Framing Error", "CRC Error", "Send Request", "Timeout",
};

// Indexed by the State value, in the order of that enum, with StateSending as the last valid
// index.
char const* const g_3964RStateDescriptions[] = {
    "Idle",      "Delay NAK", "Delay NAK pending Build Up", "Receiving", "Receiving pending Build Up",
    "Build Up",  "Sending",
};

} // namespace

CommProtocol3964R::CommProtocol3964R(CFullDuplexIO* io, CCommMessageHandler* handler, int protocolId,
                                     std::string const& name, CMessageDecoder3964R* decoder,
                                     Priority3964R priority, unsigned int timeoutMs, unsigned char buildUpAttempts,
                                     bool verbose)
    : CommProtocol(io, handler, protocolId, name + " 3964R", verbose),
      m_pDecoder(decoder != nullptr ? decoder : new CMessageDecoder3964R()), m_Priority(priority),
      m_TimeoutMs(timeoutMs), m_BuildUpAttempts(buildUpAttempts)
{
}

CommProtocol3964R::~CommProtocol3964R()
{
    // The decoder is deleted here whether it was passed in or made by the constructor, so a caller
    // must neither delete it nor share it between links.
    delete m_pDecoder;
}

char const* CommProtocol3964R::GetEventDescription(int event)
{
    return event >= 0 && event <= EventTimeout ? g_3964REventDescriptions[event] : "?";
}

char const* CommProtocol3964R::GetStateDescription(int state)
{
    return state >= 0 && state <= StateSending ? g_3964RStateDescriptions[state] : "?";
}

void CommProtocol3964R::SendDataMessage(IOTxFrameBuffer const& frame, MessageHintsSend const&)
{
    unsigned int const length = frame.GetLength();
    // A message of exactly 256 bytes is accepted, 257 is refused. The refusal touches neither the
    // queue nor the state, so a transfer under way continues.
    if (length > MaxMessageLength) {
        // A queue entry holds 256 bytes: a longer message is refused whole
        // rather than cut.
        PrintLog("*** Message length %u exceeds %u bytes, not sent", length, MaxMessageLength);
        GetMessageHandler()->TxMessageFailed(TxMessageFailedFraming);
        return;
    }
    MessageEntry entry;
    entry.length = length;
    entry.number = ++m_MessageCounter;
    // The bytes are copied from the frame's first buffer in one piece, so that buffer must hold
    // the whole message. An empty message skips memcpy, which requires valid pointers even for
    // zero bytes.
    if (length > 0)
        std::memcpy(entry.data, frame.GetFirstBuffer(), length);
    m_SendQueue.push_back(entry);
    PrintVerboseLog("Send3694Message #%u length %d, SendQueue size %d", entry.number, static_cast<int>(length),
                    static_cast<int>(m_SendQueue.size()));
    // The event starts a build-up only from Idle. While receiving or delaying a NAK it marks a
    // build-up as pending, and during a build-up or a send it changes nothing, so the message
    // simply waits in the queue.
    ProcessEvent(EventSendRequest);
}

bool CommProtocol3964R::IOReceiveData(unsigned int, void const*, unsigned int count, unsigned char const* bytes)
{
    PrintVerboseLog("IORxData Length = %u", count);
    // Only in the two receiving states are bytes collected as a block. The decoder is given
    // everything gathered so far on each call, so a block may arrive in pieces of any size.
    if (m_State == StateReceiving || m_State == StateReceivingPendingBuildUp) {
        if (!AppendIOReceiveData(count, bytes))
            return false;
        int const result = m_pDecoder->Decode3964RMessage(GetRxByteCount(), GetRxBuffer());
        // A block that decodes to more than the receive store holds is a
        // framing error, also while it is still arriving.
        bool const tooLong = GetRxByteCount() >= 3 && m_pDecoder->GetOutputLength() > MaxReceivedMessageLength &&
            (result == CMessageDecoder3964R::BlockComplete || result == CMessageDecoder3964R::BlockIncomplete);
        // Tested before the result is looked at, so an oversized block never raises
        // EventRxMessage: 1026 decoded bytes pass, 1027 do not.
        if (tooLong) {
            PrintLog("*** Received block longer than %u bytes", MaxReceivedMessageLength);
            ProcessEvent(EventFramingError);
            return false;
        }
        switch (result) {
        case CMessageDecoder3964R::BlockComplete:
            ProcessEvent(EventRxMessage);
            return true;
        // An incomplete block raises no event, so the state stays as it is and the timer started
        // with the peer's STX is not restarted here.
        case CMessageDecoder3964R::BlockIncomplete:
            return true;
        case CMessageDecoder3964R::BlockFramingError:
            ProcessEvent(EventFramingError);
            return false;
        // Whatever result is not named above is handled as a check error and so answered with NAK.
        default:
            ProcessEvent(EventCRCError);
            return false;
        }
    }
    // Outside a block the value of each byte alone selects the event; what it means, such as DLE
    // as permission to send or as acknowledgement, depends on the state.
    for (unsigned int i = 0; i < count; ++i) {
        switch (bytes[i]) {
        case STX:
            ProcessEvent(EventRxSTX);
            break;
        case DLE:
            ProcessEvent(EventRxDLE);
            break;
        case NAK:
            ProcessEvent(EventRxNAK);
            break;
        default:
            ProcessEvent(EventRxChar);
            break;
        }
    }
    return true;
}

void CommProtocol3964R::IOSendDataComplete()
{
    PrintLog("IOSendDataComplete");
    m_bSendInProgress = false;
    // The flag is cleared for control characters and data alike, but a new build-up starts only
    // from Idle. In the other states the link is waiting for the peer or the timer, and the end of
    // our own transmission is no answer.
    if (m_State == StateIdle && !m_SendQueue.empty())
        ProcessEvent(EventSendRequest);
}

void CommProtocol3964R::IOLinkFailed()
{
    Reset3964RState();
}

void CommProtocol3964R::ProcessCommProtocolTimeout()
{
    ProcessEvent(EventTimeout);
}

void CommProtocol3964R::Reset3964RState()
{
    PrintLog("Reset 3964R State");
    m_State = StateIdle;
    // Only the link state is reset; m_MessageCounter runs on, so message numbers in the log do not
    // start again after a link failure.
    m_SendQueue.clear();
    m_bSendInProgress = false;
    m_RetryCount = 0;
    m_bRxMessageWaiting = false;
    m_RxMessageLength = 0;
    ResetInputBuffer();
    CancelCommProtocolTimer();
}

void CommProtocol3964R::ProcessEvent(Event event)
{
    State const old = m_State;
    PrintLog("State %d (%s); Event %d (%s).", static_cast<int>(old), GetStateDescription(old),
             static_cast<int>(event), GetEventDescription(event));
    ProcessEventInState(event);
    PrintLog("...NewState %d (%s).", static_cast<int>(m_State), GetStateDescription(m_State));
    // Delivery waits until the event has been handled and the new state is set, so a handler that
    // sends a reply from its callback meets a settled state table. The flag and length are taken
    // and cleared first, because such a reply runs ProcessEvent again and would otherwise deliver
    // the same message twice.
    if (m_bRxMessageWaiting) {
        m_bRxMessageWaiting = false;
        unsigned int const length = m_RxMessageLength;
        m_RxMessageLength = 0;
        MessageHintsReceive& hints = *GetReceiveMessageHints();
        hints.ResetHints();
        IORxFrameByteArray frame(m_RxMessage, length);
        ForwardRxMessageToMessageHandler(hints, frame);
    }
}

void CommProtocol3964R::Unexpected(Event event)
{
    // Logs only; the state, the timer and the queue stay as they were.
    PrintLog("*** Unexpected event %d (%s) for state %d (%s)", static_cast<int>(event), GetEventDescription(event),
             static_cast<int>(m_State), GetStateDescription(m_State));
}

void CommProtocol3964R::ProcessEventInState(Event event)
{
    CCommMessageHandler* const handler = GetMessageHandler();
    // Framing and check errors are counted whatever the state.
    if (event == EventFramingError)
        handler->ReportCommunicationError(CommunicationErrorFraming);
    else if (event == EventCRCError)
        handler->ReportCommunicationError(CommunicationErrorChecksum);

    unsigned char const nakStx[] = {NAK, STX};
    unsigned char const dleStx[] = {DLE, STX};
    unsigned char const stx[] = {STX};

    // In these cases the new state is set before a control character goes out, so whatever the
    // port calls back from SendData finds the state that belongs to that character.
    switch (m_State) {
    case StateIdle:
        switch (event) {
        case EventRxSTX:
            StartTimer();
            m_State = StateReceiving;
            SendControl(DLE);
            return;
        // A stray byte is not answered at once. The NAK follows when the timer expires, and bytes
        // arriving until then are ignored without restarting the timer.
        case EventRxDLE:
        case EventRxChar:
            StartTimer();
            m_State = StateDelayNAK;
            return;
        case EventRxNAK:
        case EventTimeout:
            return;
        case EventSendRequest:
            StartBuildUp(stx, 1);
            return;
        default:
            Unexpected(event);
            return;
        }

    case StateDelayNAK:
    case StateDelayNAKPendingBuildUp:
        switch (event) {
        case EventRxMessage:
        case EventCRCError:
            Unexpected(event);
            return;
        case EventSendRequest:
            m_State = StateDelayNAKPendingBuildUp;
            return;
        // The delay is over. With a message pending, NAK and our own STX go out in one frame, so
        // the refusal and the build-up need no separate sends.
        case EventTimeout:
            if (m_State == StateDelayNAK) {
                m_State = StateIdle;
                SendControl(NAK);
            } else {
                StartBuildUp(nakStx, 2);
            }
            return;
        default:
            return;
        }

    case StateReceiving:
    case StateReceivingPendingBuildUp: {
        bool const pending = m_State == StateReceivingPendingBuildUp;
        switch (event) {
        case EventRxMessage:
            // The decoded bytes are copied to m_RxMessage before the receive buffer is emptied.
            // The acknowledgement goes out in this step, ahead of the handler, which gets the
            // message when ProcessEvent finishes.
            TakeDecodedMessage();
            DiscardRxBytes(GetRxByteCount(), false);
            if (!pending) {
                CancelCommProtocolTimer();
                m_State = StateIdle;
                SendControl(DLE);
            } else {
                // DLE acknowledges the block, STX opens our own at once.
                StartBuildUp(dleStx, 2);
            }
            return;
        // The rest of a malformed block may still be on its way, so the NAK is put off through the
        // delay states, which swallow those bytes. A pending build-up is carried along.
        case EventFramingError:
            DiscardRxBytes(GetRxByteCount(), false);
            StartTimer();
            m_State = pending ? StateDelayNAKPendingBuildUp : StateDelayNAK;
            return;
        // Here the NAK goes out immediately, unlike after a framing error.
        case EventCRCError:
            DiscardRxBytes(GetRxByteCount(), false);
            if (!pending) {
                CancelCommProtocolTimer();
                m_State = StateIdle;
                SendControl(NAK);
            } else {
                StartBuildUp(nakStx, 2);
            }
            return;
        case EventSendRequest:
            m_State = StateReceivingPendingBuildUp;
            return;
        // The timer has just expired, so unlike the branches above this one has nothing to cancel.
        case EventTimeout:
            DiscardRxBytes(GetRxByteCount(), false);
            if (!pending) {
                m_State = StateIdle;
                SendControl(NAK);
            } else {
                StartBuildUp(nakStx, 2);
            }
            return;
        default:
            Unexpected(event);
            return;
        }
    }

    case StateBuildUp:
        switch (event) {
        case EventRxSTX:
            // Yielding leaves our message at the front of the queue and the build-up pending, so
            // it is tried again with a fresh retry count once the peer's block is dealt with. The
            // other priority returns with its state and timer unchanged and goes on waiting for
            // DLE.
            if (m_Priority == Priority3964RLow) {
                StartTimer();
                m_State = StateReceivingPendingBuildUp;
                SendControl(DLE);
            }
            return;
        case EventRxDLE:
            StartTimer();
            // Set before SendRequest, which puts the state back to Idle if the queue turns out to
            // be empty.
            m_State = StateSending;
            SendRequest();
            return;
        // A refusal, a stray character and silence each use up one attempt.
        case EventRxNAK:
        case EventRxChar:
        case EventTimeout:
            RetryBuildUp();
            return;
        case EventFramingError:
            handler->TxMessageFailed(TxMessageFailedFraming);
            DropFirstMessage();
            StartTimer();
            m_State = StateDelayNAK;
            return;
        case EventSendRequest:
            return;
        default:
            Unexpected(event);
            return;
        }

    case StateSending:
        switch (event) {
        case EventRxSTX:
            // The peer opens its own transfer instead of acknowledging: our
            // block is lost, and the handler hears so as for a stray byte.
            handler->TxMessageFailed(TxMessageFailedRefused);
            StartTimer();
            m_State = StateDelayNAK;
            return;
        case EventRxDLE:
            CancelCommProtocolTimer();
            // Idle must be set before CompleteCurrentSend, which starts the next message only in
            // that state.
            m_State = StateIdle;
            CompleteCurrentSend();
            return;
        // SendRequest has already taken the message off the queue, so a refused block is not
        // repeated from here; the handler is told and has to send it again if it is still wanted.
        case EventRxNAK:
            handler->TxMessageFailed(TxMessageFailedRefused);
            CancelCommProtocolTimer();
            m_State = StateIdle;
            return;
        case EventRxChar:
            handler->TxMessageFailed(TxMessageFailedRefused);
            StartTimer();
            m_State = StateDelayNAK;
            return;
        case EventFramingError:
            handler->TxMessageFailed(TxMessageFailedFraming);
            m_State = StateDelayNAK;
            return;
        case EventSendRequest:
            return;
        case EventTimeout:
            // The block went out but no acknowledgement came in time. When the port completes the
            // NAK, IOSendDataComplete finds Idle and starts the next queued message.
            handler->TxMessageFailed(TxMessageFailedNoAnswer);
            m_State = StateIdle;
            SendControl(NAK);
            return;
        default:
            Unexpected(event);
            return;
        }
    }
}

void CommProtocol3964R::StartTimer()
{
    SetCommProtocolTimer(static_cast<int>(m_TimeoutMs));
}

void CommProtocol3964R::StartBuildUp(unsigned char const* prefix, unsigned int count)
{
    StartTimer();
    // Each build-up gets its full number of attempts, also when it resumes after a collision.
    m_RetryCount = 0;
    m_State = StateBuildUp;
    SendControl(prefix[0], count > 1 ? prefix[1] : -1);
}

void CommProtocol3964R::RetryBuildUp()
{
    ++m_RetryCount;
    // The STX from StartBuildUp counts as the first attempt. With m_BuildUpAttempts at 3, the
    // first and second failures each send another STX and the third gives up, so three go out in
    // all; with 0 or 1 the first failure ends the build-up.
    if (m_RetryCount < m_BuildUpAttempts) {
        StartTimer();
        SendControl(STX);
        return;
    }
    GetMessageHandler()->TxMessageFailed(TxMessageFailedNoAnswer);
    // The message is still queued at this point, since only SendRequest removes it, so it must be
    // dropped here or the next build-up would try it again.
    DropFirstMessage();
    m_State = StateIdle;
    SendControl(NAK);
}

void CommProtocol3964R::SendRequest()
{
    if (m_SendQueue.empty()) {
        // Nothing to send after all: the build-up ends without a message.
        CancelCommProtocolTimer();
        m_State = StateIdle;
        return;
    }
    MessageEntry const& entry = m_SendQueue.front();
    m_TxFrame.ResetTxFrame();
    // DLE ^ ETX; a doubled DLE cancels itself out.
    unsigned char bcc = DLE ^ ETX;
    for (unsigned int i = 0; i < entry.length; ++i) {
        unsigned char const b = entry.data[i];
        m_TxFrame.PutUint8(b);
        if (b == DLE)
            m_TxFrame.PutUint8(DLE);
        else
            bcc ^= b;
    }
    m_TxFrame.PutUint8(DLE);
    m_TxFrame.PutUint8(ETX);
    // The check character goes out once, even when it happens to equal DLE; only data bytes are
    // doubled.
    m_TxFrame.PutUint8(bcc);
    // The entry reference is not used after this, as the bytes are now in m_TxFrame.
    m_SendQueue.pop_front();
    PrintVerboseLog("SendQueue size %d", static_cast<int>(m_SendQueue.size()));
    m_bSendInProgress = true;
    GetIO()->SendData(static_cast<unsigned char>(0), &m_TxFrame);
}

void CommProtocol3964R::CompleteCurrentSend()
{
    GetMessageHandler()->TxMessageComplete(GetProtocolId(), 1);
    // The handler may have queued a message and started its build-up during the call above, in
    // which case the state is no longer Idle and nothing is started twice. If the peer's DLE came
    // before the port reported the data sent, m_bSendInProgress is still set and
    // IOSendDataComplete starts the next message instead.
    if (!m_bSendInProgress && !m_SendQueue.empty() && m_State == StateIdle)
        ProcessEvent(EventSendRequest);
}

void CommProtocol3964R::DropFirstMessage()
{
    if (!m_SendQueue.empty())
        m_SendQueue.pop_front();
}

void CommProtocol3964R::TakeDecodedMessage()
{
    unsigned int const length = m_pDecoder->GetOutputLength();
    if (length > MaxReceivedMessageLength)
        return; // refused before it gets here; never stored
    if (length > 0)
        std::memcpy(m_RxMessage, m_pDecoder->GetOutputBuffer(), length);
    // The waiting flag is separate from the length because a block without data is a message too
    // and is delivered with length 0.
    m_RxMessageLength = length;
    m_bRxMessageWaiting = true;
}

void CommProtocol3964R::SendControl(unsigned char first, int second)
{
    m_TxFrame.ResetTxFrame();
    m_TxFrame.PutUint8(first);
    // The second character is an int so that -1 can mean none; every unsigned char value stays
    // usable. Two characters share one frame and therefore one completion.
    if (second >= 0)
        m_TxFrame.PutUint8(static_cast<unsigned char>(second));
    m_bSendInProgress = true;
    GetIO()->SendData(static_cast<unsigned char>(1), &m_TxFrame);
}
