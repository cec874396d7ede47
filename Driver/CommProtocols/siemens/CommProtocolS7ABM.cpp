// The S7 ABM link: its state table, framing, numbering and acknowledgements.
#include "CommProtocolS7ABM.h"

#include "CRCGenHDLC.h"
#include "IORxFrameByteArray.h"

#include <cstring>
#include <string>

namespace {

// Indexed by Step7State, in the order of the rows of g_StateRows.
char const* const g_Step7StateTable[] = {"Disconnected", "SABM Sent", "Connected", "DISC Sent", "Wait DISC Rx"};

char const* const g_Step7EventDescriptions[] = {
    "Start", "Stop", "Rx SABM", "Rx DISC", "Rx UA", "Rx DM", "Tx Complete", "Timeout",
};

// Indexed by Step7Action, whose number is also the bit position in Transition::actions.
char const* const g_Step7ActionDescriptions[] = {
    "Tx RR", "Tx SABM", "Tx DISC", "Tx UA", "Tx DM", "Link Up", "Link Down", "Disconnect Complete", "Invalid",
};

using S = CommProtocolS7ABM;

constexpr unsigned int Bit(S::Step7Action action)
{
    return 1u << action;
}

struct Transition {
    unsigned int actions; // bit per Step7Action, run in the order of their numbers
    S::Step7State next;
};

struct StateRow {
    int timerMs;
    Transition events[8];
};

// The row is the current state, the column the event in the order of g_Step7EventDescriptions.
// Start in Disconnected sends SABM and moves to SABM Sent; Rx UA then runs Link Up and moves to
// Connected. Stop in Connected queues RR before DISC because RR has the lower action number. A new
// state or event needs an entry in the name tables too.
constexpr StateRow g_StateRows[] = {
    // Disconnected
    {0,
     {{Bit(S::ActionTxSABM), S::StateSABMSent},
      {0, S::StateDisconnected},
      {Bit(S::ActionTxUA), S::StateConnected},
      {Bit(S::ActionTxUA), S::StateDisconnected},
      {Bit(S::ActionTxDM), S::StateDisconnected},
      {0, S::StateDisconnected},
      {0, S::StateDisconnected},
      {0, S::StateDisconnected}}},
    // SABM Sent
    {S::LinkTimeoutMs,
     {{0, S::StateSABMSent},
      {0, S::StateDisconnected},
      {Bit(S::ActionTxUA), S::StateSABMSent},
      {0, S::StateDisconnected},
      {Bit(S::ActionLinkUp), S::StateConnected},
      {0, S::StateDisconnected},
      {0, S::StateSABMSent},
      {0, S::StateDisconnected}}},
    // Connected
    {S::LinkTimeoutMs,
     {{0, S::StateConnected},
      {Bit(S::ActionTxRR) | Bit(S::ActionTxDISC), S::StateDISCSent},
      {Bit(S::ActionTxUA), S::StateConnected},
      {Bit(S::ActionTxUA), S::StateWaitDISCRx},
      {0, S::StateConnected},
      {Bit(S::ActionLinkDown), S::StateDisconnected},
      {0, S::StateConnected},
      {0, S::StateConnected}}},
    // DISC Sent
    {S::LinkTimeoutMs,
     {{0, S::StateDISCSent},
      {0, S::StateDISCSent},
      {0, S::StateDISCSent},
      {Bit(S::ActionTxUA), S::StateDISCSent},
      {Bit(S::ActionDisconnectComplete), S::StateDisconnected},
      {Bit(S::ActionDisconnectComplete), S::StateDisconnected},
      {0, S::StateDISCSent},
      {Bit(S::ActionDisconnectComplete), S::StateDisconnected}}},
    // Wait DISC Rx
    {S::LinkTimeoutMs,
     {{0, S::StateWaitDISCRx},
      {0, S::StateWaitDISCRx},
      {0, S::StateWaitDISCRx},
      {0, S::StateWaitDISCRx},
      {0, S::StateWaitDISCRx},
      {Bit(S::ActionLinkDown), S::StateDisconnected},
      {Bit(S::ActionLinkDown), S::StateDisconnected},
      {Bit(S::ActionLinkDown), S::StateDisconnected}}},
};

constexpr unsigned char SFrameRR = 0;
constexpr unsigned char SFrameREJ = 1;
constexpr unsigned char FlagSFrame = 1;
constexpr unsigned char FlagUFrame = 2;

unsigned char Next(unsigned char number)
{
    return static_cast<unsigned char>((number + 1) & 7);
}

// How far b lies after a, modulo 8.
unsigned int Distance(unsigned char a, unsigned char b)
{
    // From 6 to 1 the distance is 3: 1 - 6 is -5, and its low three bits give 3.
    return static_cast<unsigned int>((b - a) & 7);
}

} // namespace

CommProtocolS7ABM::CommProtocolS7ABM(CFullDuplexIO* io, CCommMessageHandler* handler, int protocolId,
                                     std::string const& name, bool verbose)
    : CommProtocol(io, handler, protocolId, name + " S7ABM", verbose)
{
}

CommProtocolS7ABM::~CommProtocolS7ABM()
{
    ResetStateAndMessageNumbers();
}

char const* CommProtocolS7ABM::GetStateDescription(int state)
{
    return state >= 0 && state <= StateWaitDISCRx ? g_Step7StateTable[state] : "?";
}

char const* CommProtocolS7ABM::GetEventDescription(int event)
{
    return event >= 0 && event <= EventTimeout ? g_Step7EventDescriptions[event] : "?";
}

char const* CommProtocolS7ABM::GetActionDescription(int action)
{
    return action >= 0 && action <= ActionInvalid ? g_Step7ActionDescriptions[action] : "?";
}

void CommProtocolS7ABM::StartS7ABM()
{
    ProcessS7ABMEvent(EventStart);
}

void CommProtocolS7ABM::StopS7ABM()
{
    ProcessS7ABMEvent(EventStop);
}

void CommProtocolS7ABM::ProcessS7ABMEvent(Step7Event event)
{
    Step7State const state = m_State;
    Transition const& t = g_StateRows[state].events[event];
    if (t.actions != 0) {
        std::string actions;
        for (int a = ActionTxRR; a <= ActionInvalid; ++a) {
            if ((t.actions & (1u << a)) == 0)
                continue;
            if (!actions.empty())
                actions += ", ";
            actions += g_Step7ActionDescriptions[a];
        }
        PrintLog("S7 State %d (%s); Event %d (%s); %s; Next State %d (%s).", static_cast<int>(state),
                 GetStateDescription(state), static_cast<int>(event), GetEventDescription(event), actions.c_str(),
                 static_cast<int>(t.next), GetStateDescription(t.next));
    } else if (t.next != state) {
        PrintLog("S7 State %d (%s); Event %d (%s); No Actions; Next State %d (%s).", static_cast<int>(state),
                 GetStateDescription(state), static_cast<int>(event), GetEventDescription(event),
                 static_cast<int>(t.next), GetStateDescription(t.next));
    }
    // Set before the actions run: Link Up calls SendNextFrame, which sends data only in
    // StateConnected.
    m_State = t.next;
    for (int a = ActionTxRR; a <= ActionInvalid; ++a) {
        if ((t.actions & (1u << a)) != 0)
            RunAction(static_cast<Step7Action>(a));
    }
    // While a frame is going out, the timer set by SendFrame stays in force. IOSendDataComplete
    // clears the flag and raises Tx Complete, which comes through here again and sets the timer of
    // the state.
    if (!m_bSendInProgress) {
        int const timer = g_StateRows[m_State].timerMs;
        if (timer > 0)
            SetCommProtocolTimer(timer);
        else
            CancelCommProtocolTimer();
    }
}

void CommProtocolS7ABM::RunAction(Step7Action action)
{
    switch (action) {
    case ActionTxRR:
        QueueSFrame(SFrameRR, m_VR);
        break;
    case ActionTxSABM:
        QueueControlFrame(FlagUFrame, SABM);
        break;
    case ActionTxDISC:
        QueueControlFrame(FlagUFrame, DISC);
        break;
    case ActionTxUA:
        QueueControlFrame(FlagUFrame, UA);
        break;
    case ActionTxDM:
        QueueControlFrame(FlagUFrame, DM);
        break;
    // Messages accepted before the link was up have waited in their slots and start going out
    // here.
    case ActionLinkUp:
        SendNextFrame();
        break;
    // The argument tells a link lost or ended by the peer (false) from a local stop that has run
    // its course (true, below). The numbers are reset first, so a message the handler stores from
    // this callback is not wiped.
    case ActionLinkDown:
        ResetMessageNumbers();
        GetMessageHandler()->OnLogicalLinkDown(false);
        break;
    case ActionDisconnectComplete:
        ResetMessageNumbers();
        GetMessageHandler()->OnLogicalLinkDown(true);
        break;
    case ActionInvalid:
        PrintLog("**** Invalid event for current state");
        break;
    }
}

// Counts stored messages not yet sent as well as those sent. Oldest 6 and next free 1 give 3:
// numbers 6, 7 and 0.
unsigned int CommProtocolS7ABM::UnacknowledgedCount() const
{
    return Distance(m_OldestUnacknowledged, m_NextFreeMessage);
}

void CommProtocolS7ABM::SendDataMessage(IOTxFrameBuffer const& frame, MessageHintsSend const&)
{
    unsigned int const length = frame.GetLength();
    // The length travels in one byte, and eight numbers cannot tell seven
    // unacknowledged messages from an eighth: both are refused, not sent.
    if (length > MaxMessageLength) {
        PrintLog("*** Message length %u exceeds %u bytes, not sent", length, MaxMessageLength);
        GetMessageHandler()->TxMessageFailed(TxMessageFailedFraming);
        return;
    }
    // An eighth message would bring m_NextFreeMessage round to m_OldestUnacknowledged, and the
    // distance would read 0, as if nothing were stored.
    if (UnacknowledgedCount() >= MaxUnacknowledged) {
        PrintLog("*** %u messages are unacknowledged, message not sent", UnacknowledgedCount());
        GetMessageHandler()->TxMessageFailed(TxMessageFailedFraming);
        return;
    }
    unsigned char const number = m_NextFreeMessage;
    PrintVerboseLog("SendMessage Length %d, Tx Msg No %d", static_cast<int>(length), static_cast<int>(number));
    // The copy stays until the peer acknowledges the number, so that a REJ can have it sent again.
    MessageSlot& slot = m_Slots[number];
    slot.length = length;
    slot.data.assign(length, 0);
    if (length > 0)
        std::memcpy(slot.data.data(), frame.GetFirstBuffer(), length);
    slot.used = true;
    m_NextFreeMessage = Next(m_NextFreeMessage);
    SendNextFrame();
}

void CommProtocolS7ABM::IOSendDataComplete()
{
    PrintVerboseLog("IOSendDataComplete");
    // Cleared first: while it is set, ProcessS7ABMEvent leaves the timer alone and SendNextFrame
    // returns without sending.
    m_bSendInProgress = false;
    ProcessS7ABMEvent(EventTxComplete);
    SendNextFrame();
}

// Returns to Disconnected without running table actions, so no frame is sent and OnLogicalLinkDown
// is not called from here.
void CommProtocolS7ABM::IOLinkFailed()
{
    ResetStateAndMessageNumbers();
    ResetInputBuffer();
    CancelCommProtocolTimer();
}

void CommProtocolS7ABM::ProcessCommProtocolTimeout()
{
    ProcessS7ABMEvent(EventTimeout);
}

// Leaves m_State and m_bSendInProgress alone, as a frame may still be on its way out. Stored
// messages are dropped without TxMessageFailed or TxMessageComplete.
void CommProtocolS7ABM::ResetMessageNumbers()
{
    m_VR = m_LastNRSent = m_VS = m_OldestUnacknowledged = m_NextFreeMessage = 0;
    m_ControlQueue.clear();
    for (MessageSlot& slot : m_Slots) {
        slot.used = false;
        slot.length = 0;
        slot.data.clear();
    }
}

void CommProtocolS7ABM::ResetStateAndMessageNumbers()
{
    m_State = StateDisconnected;
    m_bSendInProgress = false;
    ResetMessageNumbers();
}

void CommProtocolS7ABM::QueueControlFrame(unsigned char flag, unsigned char control)
{
    m_ControlQueue.push_back(ControlFrame {flag, control});
    SendNextFrame();
}

void CommProtocolS7ABM::QueueSFrame(unsigned int type, unsigned char nr)
{
    // With nr 3 an RR becomes 0x8B and a REJ 0x9B.
    QueueControlFrame(FlagSFrame, static_cast<unsigned char>(0x88 + type * 16 + (nr & 7)));
}

// Hands at most one frame to the port: control frames first, then the next data message, last a
// bare RR. IOSendDataComplete calls it again for what remains.
void CommProtocolS7ABM::SendNextFrame()
{
    if (m_bSendInProgress)
        return;
    PrintLog("SendNextFrame...");
    if (!m_ControlQueue.empty()) {
        ControlFrame const frame = m_ControlQueue.front();
        m_ControlQueue.pop_front();
        if (frame.flag == FlagSFrame)
            m_LastNRSent = m_VR;
        SendFrame(frame.flag, frame.control, nullptr, 0, false);
        return;
    }
    // m_VS is the next number to send. It stops at m_NextFreeMessage and is moved back by a REJ.
    if (m_State == StateConnected && m_VS != m_NextFreeMessage) {
        MessageSlot const& slot = m_Slots[m_VS];
        // N(S) goes to bits 4 to 6 and N(R) to bits 0 to 2; bit 7 stays clear, which marks an
        // I-frame. Number 3 with m_VR 5 gives 0x35.
        unsigned char const control = static_cast<unsigned char>((m_VS << 4) | m_VR);
        m_VS = Next(m_VS);
        // The N(R) in this frame acknowledges what has arrived, so no separate RR is needed for
        // it.
        m_LastNRSent = m_VR;
        SendFrame(0, control, slot.data.data(), slot.length, true);
        return;
    }
    if (m_LastNRSent != m_VR) {
        PrintVerboseLog("Rx msg %d, last ack %d -> send S-Frame", static_cast<int>(m_VR),
                        static_cast<int>(m_LastNRSent));
        m_LastNRSent = m_VR;
        SendFrame(0, static_cast<unsigned char>(0x88 + SFrameRR * 16 + m_VR), nullptr, 0, false);
    }
}

// Builds flag, control, for an I-frame also length, its complement and the data, then CRC and
// flag. The CRC covers the bytes between the opening flag and itself.
void CommProtocolS7ABM::SendFrame(unsigned char flag, unsigned char control, unsigned char const* data,
                                  unsigned int length, bool iframe)
{
    CRCGenHDLC crc;
    m_TxFrame.ResetTxFrame();
    m_TxFrame.PutUint8(Flag);
    m_TxFrame.PutUint8(control);
    crc.AddByte(control);
    if (iframe) {
        unsigned char const l = static_cast<unsigned char>(length);
        m_TxFrame.PutUint8(l);
        m_TxFrame.PutUint8(static_cast<unsigned char>(255 - l));
        crc.AddByte(l);
        crc.AddByte(static_cast<unsigned char>(255 - l));
        for (unsigned int i = 0; i < length; ++i) {
            m_TxFrame.PutUint8(data[i]);
            crc.AddByte(data[i]);
        }
    }
    m_TxFrame.PutUint16LE(crc.Get());
    m_TxFrame.PutUint8(Flag);
    // Set before SendData, so that a completion reported from inside that call is not overwritten.
    m_bSendInProgress = true;
    SetCommProtocolTimer(LinkTimeoutMs);
    GetIO()->SendData(flag, &m_TxFrame);
}

bool CommProtocolS7ABM::IOReceiveData(unsigned int, void const*, unsigned int count, unsigned char const* bytes)
{
    bool clean = true;
    bool const appended = AppendIOReceiveDataInSlices(count, bytes, [&] {
        if (!ProcessBufferedFrames())
            clean = false;
    });
    return appended && clean;
}

// Each pass drops stray bytes, rejects a frame or consumes one; the loop ends when the rest is too
// short to judge. Buffer and count are read again on each pass because discarding changes them.
// The result is false if anything was rejected.
bool CommProtocolS7ABM::ProcessBufferedFrames()
{
    bool clean = true;
    CCommMessageHandler* const handler = GetMessageHandler();
    for (;;) {
        unsigned char const* buffer = GetRxBuffer();
        unsigned int const count = GetRxByteCount();
        unsigned int start = 0;
        while (start < count && buffer[start] != Flag)
            ++start;
        if (start > 0) {
            DiscardRxBytes(start, true);
            clean = false;
            continue;
        }
        if (count < 5)
            return clean;
        unsigned char const control = buffer[1];
        unsigned int end = 4;
        if ((control & 0x80) == 0) {
            // Checked before waiting for the data, so that a corrupt length does not hold the
            // receiver up for bytes that may not come. A length of 3 needs 252 beside it. On a
            // mismatch only the opening flag is dropped, and the search resumes at the byte after
            // it.
            if (buffer[3] != static_cast<unsigned char>(255 - buffer[2])) {
                PrintLog("*** Length Framing error");
                DiscardRxBytes(1, true);
                handler->ReportCommunicationError(CommunicationErrorFraming);
                clean = false;
                continue;
            }
            unsigned int const length = buffer[2];
            // Length 3 makes ten bytes in all, with the closing flag at index 9.
            if (count < length + 7)
                return clean;
            end = length + 6;
        }
        if (buffer[end] != Flag) {
            PrintLog("*** Framing error");
            handler->ReportCommunicationError(CommunicationErrorFraming);
            DiscardToNextFlag();
            clean = false;
            continue;
        }
        CRCGenHDLC crc;
        for (unsigned int i = 1; i < end - 2; ++i)
            crc.AddByte(buffer[i]);
        unsigned short const received = static_cast<unsigned short>(buffer[end - 2] | (buffer[end - 1] << 8));
        if (crc.Get() != received) {
            PrintLog("*** CRC Error.  Expected %04hx, Actual %04hx", crc.Get(), received);
            handler->ReportCommunicationError(CommunicationErrorChecksum);
            DiscardToNextFlag();
            clean = false;
            continue;
        }
        ProcessFrame(buffer, end);
        // Takes the closing flag along: the next frame has to bring its own opening flag.
        DiscardRxBytes(end + 1, false);
    }
}

void CommProtocolS7ABM::DiscardToNextFlag()
{
    unsigned char const* buffer = GetRxBuffer();
    unsigned int const count = GetRxByteCount();
    // Starting at 1 skips the opening flag of the bad frame, so the loop in ProcessBufferedFrames
    // makes progress. A flag found further on is kept, as it may open the next frame.
    unsigned int next = 1;
    while (next < count && buffer[next] != Flag)
        ++next;
    DiscardRxBytes(next, true);
}

void CommProtocolS7ABM::ProcessFrame(unsigned char const* frame, unsigned int end)
{
    unsigned char const control = frame[1];
    // Bit 7 clear means an I-frame; bits 7 and 6 read 10 for an S-frame and 11 for a U-frame. end
    // - 6 gives back the value of the length byte.
    if ((control & 0x80) == 0)
        ProcessIFrame(control, frame + 4, end - 6);
    else if ((control & 0xC0) == 0x80)
        ProcessSFrame(control);
    else
        ProcessUFrame(control);
}

void CommProtocolS7ABM::ProcessIFrame(unsigned char control, unsigned char const* data, unsigned int length)
{
    if (m_State != StateConnected) {
        QueueControlFrame(FlagUFrame, DM);
        return;
    }
    unsigned char const ns = static_cast<unsigned char>((control >> 4) & 7);
    // Taken before the sequence check, so an out-of-order frame can still acknowledge our
    // messages.
    ProcessAcknowledgement(static_cast<unsigned char>(control & 7));
    if (ns == m_VR) {
        // Advanced before forwarding, so an answer the handler sends from its callback already
        // carries the new N(R).
        m_VR = Next(m_VR);
        MessageHintsReceive& hints = *GetReceiveMessageHints();
        hints.ResetHints();
        IORxFrameByteArray frame(data, length);
        ForwardRxMessageToMessageHandler(hints, frame);
        // Acknowledges with an RR if no reply has carried the number yet.
        SendNextFrame();
        return;
    }
    // Folds the gap into -4 to 3. m_VR 7 and number 1 give 6, then -2: messages 7 and 0 are
    // missing. m_VR 1 and number 7 give -6, then 2: a repeat.
    int difference = static_cast<int>(m_VR) - static_cast<int>(ns);
    if (difference > 3)
        difference -= 8;
    else if (difference < -4)
        difference += 8;
    PrintLog("**** Expected message %d, but Rx message %d, difference %+d", static_cast<int>(m_VR),
             static_cast<int>(ns), difference);
    if (difference < 0)
        QueueSFrame(SFrameREJ, m_VR);
    else
        QueueSFrame(SFrameRR, ns);
}

void CommProtocolS7ABM::ProcessSFrame(unsigned char control)
{
    if (m_State != StateConnected) {
        QueueControlFrame(FlagUFrame, DM);
        return;
    }
    unsigned int const type = (control >> 4) & 3;
    unsigned char const nr = static_cast<unsigned char>(control & 7);
    if (type == SFrameRR) {
        // The result is also false when nr acknowledges nothing new; such an RR is answered with
        // our own m_VR.
        if (!ProcessAcknowledgement(nr))
            QueueSFrame(SFrameRR, m_VR);
    } else if (type == SFrameREJ) {
        // A REJ outside the messages sent asks for nothing that exists.
        bool const inside = Distance(m_OldestUnacknowledged, nr) <= Distance(m_OldestUnacknowledged, m_VS);
        // inside is worked out first because this call may move m_OldestUnacknowledged.
        ProcessAcknowledgement(nr);
        if (!inside)
            return;
        // With messages 2 to 4 sent, a REJ 3 frees 2 and sends 3 and 4 again.
        m_VS = nr;
        SendNextFrame();
    } else {
        PrintLog("**** S-Frame type %d not supported", static_cast<int>(type));
    }
}

// Only turns the control byte into a table event; a value not listed here is ignored.
void CommProtocolS7ABM::ProcessUFrame(unsigned char control)
{
    PrintVerboseLog("Rx U-Frame Flags = 0x%02X", control);
    switch (control) {
    case UA:
        ProcessS7ABMEvent(EventRxUA);
        break;
    case DISC:
        ProcessS7ABMEvent(EventRxDISC);
        break;
    case SABM:
        ProcessS7ABMEvent(EventRxSABM);
        break;
    case DM:
        ProcessS7ABMEvent(EventRxDM);
        break;
    default:
        break;
    }
}

// nr is the next number the peer expects, so it frees the slots before it. With 6, 7 and 0 sent,
// m_VS is 1: nr 0 frees 6 and 7, nr 6 frees none, and nr 3 is refused because its distance 5
// exceeds 3. Returns true only if a slot was freed.
bool CommProtocolS7ABM::ProcessAcknowledgement(unsigned char nr)
{
    if (Distance(m_OldestUnacknowledged, nr) > Distance(m_OldestUnacknowledged, m_VS)) {
        PrintLog("**** N(R) %d does not acknowledge a sent message (unacknowledged from %d, next to send %d)",
                 static_cast<int>(nr), static_cast<int>(m_OldestUnacknowledged), static_cast<int>(m_VS));
        GetMessageHandler()->ReportCommunicationError(CommunicationErrorInvalidMessage);
        return false;
    }
    bool acknowledged = false;
    while (m_OldestUnacknowledged != nr) {
        // Slot and number are released before TxMessageComplete, so a message the handler sends
        // from that callback finds the room; number keeps the value to report.
        unsigned char const number = m_OldestUnacknowledged;
        MessageSlot& slot = m_Slots[number];
        slot.used = false;
        slot.length = 0;
        slot.data.clear();
        m_OldestUnacknowledged = Next(m_OldestUnacknowledged);
        acknowledged = true;
        PrintVerboseLog("TxMessage %d deleted", static_cast<int>(number));
        GetMessageHandler()->TxMessageComplete(GetProtocolId(), number);
    }
    return acknowledged;
}
