// The DF1 half-duplex master: station polling, message sends and the
// acknowledgement of received messages.
#include "CommProtocolDF1HalfDuplexMaster.h"

#include "CommProtocolClock.h"
#include "IORxFrameByteArray.h"
#include "MessageDecoderDF1.h"
#include "ZVScopedLock.h"
#include "detail/DF1FrameDetail.h"

using namespace DF1FrameDetail;

namespace {

// Runs the line from one state variable and one timer: received frames and timeouts move m_State,
// and steps that begin a wait arm the timer for it. Frames are queued by setting a due flag, and
// SendNextFrame picks one of them when the line is free. A message handed over during a poll waits
// in one of the PendingSend states until that exchange ends. m_PolledStation ties what arrives to
// an entry of m_Stations, and the handler is called with m_StationLock released.
char const* const g_StateDescriptions[] = {
    "Not connected",      "NoStationsOnline",           "Sending",
    "Polling",            "PollingTxDelay",             "PollingDelayAck",
    "PollingPendingSend", "PollingPendingSendTxDelay", "PollingPendingSendDelayAck",
};

} // namespace

// Restores the allowance of three polls, so a single lost answer does not take an answering
// station out of the rotation.
void CommProtocolDF1HalfDuplexMaster::StationData::SetOnline()
{
    online = true;
    pollAttempts = 3;
    offlineSince = CZVTimestamp(CZVTimestamp::Never);
}

// Runs again after a failed poll of a station that is already offline, which restarts its waiting
// period. With one attempt, such a station costs a single reply timeout per visit.
void CommProtocolDF1HalfDuplexMaster::StationData::SetOffline()
{
    online = false;
    pollAttempts = 1;
    offlineSince = CommProtocolClock::UTCNow();
}

bool CommProtocolDF1HalfDuplexMaster::StationData::IsReadyToPoll() const
{
    if (online)
        return true;
    // The copy is moved forward, so offlineSince keeps the start of the waiting period.
    CZVTimestamp ready = offlineSince;
    ready.AddMilliseonds(static_cast<int>(OfflinePollPeriodMs - 1));
    return CommProtocolClock::UTCNow().GetValue() > ready.GetValue();
}

// The base is constructed before m_Config, so the default decoder must take its check setting from
// the parameter.
CommProtocolDF1HalfDuplexMaster::CommProtocolDF1HalfDuplexMaster(CFullDuplexIO* io, CCommMessageHandler* handler,
                                                                 std::string const& name,
                                                                 CMessageDecoderDF1* decoder,
                                                                 DF1HalfDuplexConfig config, bool verbose)
    : CommProtocolDF1(io, handler, 0, name + " DF1 HD", verbose,
                      decoder != nullptr ? decoder : new CMessageDecoderDF1(config.useCRC != 0, DF1HalfDuplex, 1024)),
      m_Config(config)
{
}

char const* CommProtocolDF1HalfDuplexMaster::GetStateDescription(int state)
{
    // The table is indexed by the enum value, so a new state needs its text at the same position
    // and this upper bound moved to the new last state.
    return state >= 0 && state <= StatePollingPendingSendDelayAck ? g_StateDescriptions[state] : "?";
}

void CommProtocolDF1HalfDuplexMaster::LogState(char const* what)
{
    State const state = m_State.load();
    PrintVerboseLog("State = %d (%s), %s", static_cast<int>(state), GetStateDescription(state), what);
}

void CommProtocolDF1HalfDuplexMaster::StartPolling()
{
    PrintLog("Start polling...");
    PollNextStation();
}

void CommProtocolDF1HalfDuplexMaster::AddStation(unsigned char station)
{
    PrintLog("Add station %d", station);
    CZVScopedLock lock(m_StationLock);
    // A station that is already known keeps its data, reply key included. A new one starts with
    // one poll attempt, so a first poll without an answer puts it offline; it gets three attempts
    // once it has answered.
    m_Stations.emplace(station, StationData());
    // The poll itself runs on the port's thread: the lock guards the map,
    // not the frames, flags and state a poll changes.
    if (m_State.load() == StateNoStationsOnline)
        SetCommProtocolTimer(0);
}

// This may hit the station being polled: the timeout then finds no entry and does not repeat the
// poll, and PollNextStation needs only the old number to find its place.
void CommProtocolDF1HalfDuplexMaster::RemoveStation(unsigned char station)
{
    PrintLog("Remove station %d", station);
    CZVScopedLock lock(m_StationLock);
    m_Stations.erase(station);
}

bool CommProtocolDF1HalfDuplexMaster::IsSlaveOnline(unsigned char station)
{
    CZVScopedLock lock(m_StationLock);
    auto const it = m_Stations.find(station);
    return it != m_Stations.end() && it->second.online;
}

void CommProtocolDF1HalfDuplexMaster::SendDataMessage(IOTxFrameBuffer const& frame, MessageHintsSend const&)
{
    unsigned int const length = frame.GetLength();
    m_Destination = length > 0 ? frame.GetByte(0) : 0;
    // The TNS is kept to match the reply against, low byte first: bytes 34h and 12h at offsets 4
    // and 5 give 1234h. A frame too short to hold them counts them as 0.
    m_Tns = static_cast<unsigned short>((length > 4 ? frame.GetByte(4) : 0) | (length > 5 ? frame.GetByte(5) << 8 : 0));

    m_MessageFrame.ResetTxFrame();
    m_MessageFrame.PutUint8(DLE);
    m_MessageFrame.PutUint8(SOH);
    StuffingWriter writer(m_MessageFrame);
    writer.Data(m_Destination);
    m_MessageFrame.PutUint8(DLE);
    m_MessageFrame.PutUint8(STX);
    // DLE STX goes to the buffer directly, since the writer would double the DLE. STX still
    // belongs to the check, so it is added here without being sent again.
    writer.Check(STX);
    for (unsigned int i = 0; i < length; ++i)
        writer.Data(frame.GetByte(i));
    writer.Finish(m_Config.useCRC != 0);
    m_SendCount = 0;
    LogState("SendDataMessage");

    // With no station to poll the line is idle and the message goes at once. During a poll only
    // the state changes, to the variant that remembers the message, so the running exchange and
    // its timer go on undisturbed.
    switch (m_State.load()) {
    case StateNoStationsOnline: {
        // Under the lock, so that AddStation does not arm its poll in between.
        CZVScopedLock lock(m_StationLock);
        SendTxFrame();
        break;
    }
    case StatePolling:
        m_State = StatePollingPendingSend;
        break;
    case StatePollingTxDelay:
        m_State = StatePollingPendingSendTxDelay;
        break;
    case StatePollingDelayAck:
        m_State = StatePollingPendingSendDelayAck;
        break;
    default:
        break; // sent by a later step of the state machine
    }
}

void CommProtocolDF1HalfDuplexMaster::SendNextFrame()
{
    if (m_bSendInProgress)
        return;
    PrintVerboseLog("SendNextFrame...");
    // One frame is sent per call, and flags not served stay set for a later call. The
    // acknowledgement is first because it closes the previous exchange; a poll or message queued
    // together with it has to wait.
    if (m_bAckDue) {
        m_bAckDue = false;
        SendControl(ACK, 1);
    } else if (m_bPollDue) {
        m_bPollDue = false;
        m_bSendInProgress = true;
        GetIO()->SendData(static_cast<unsigned char>(0), &m_PollFrame);
    } else if (m_bMessageDue) {
        m_bMessageDue = false;
        m_bSendInProgress = true;
        GetIO()->SendData(static_cast<unsigned char>(2), &m_MessageFrame);
    }
}

void CommProtocolDF1HalfDuplexMaster::SendTxFrame()
{
    // The reply timeout starts here, even if an acknowledgement still goes out ahead of the
    // message. First sends and repeats both pass through this method, so it leaves m_SendCount
    // alone.
    SetCommProtocolTimer(static_cast<int>(m_Config.replyTimeoutMs));
    m_State = StateSending;
    m_bMessageDue = true;
    SendNextFrame();
}

void CommProtocolDF1HalfDuplexMaster::SendPollFrame()
{
    SetCommProtocolTimer(static_cast<int>(m_Config.replyTimeoutMs));
    m_State = StatePolling;
    m_bPollDue = true;
    SendNextFrame();
}

// Builds the poll once; repeats go through SendPollFrame with the same bytes and without resetting
// m_PollCount.
void CommProtocolDF1HalfDuplexMaster::PollNewStation(unsigned char station)
{
    m_PolledStation = station;
    m_PollFrame.ResetTxFrame();
    m_PollFrame.PutUint8(DLE);
    m_PollFrame.PutUint8(ENQ);
    m_PollFrame.PutUint8(station);
    if (station == DLE)
        m_PollFrame.PutUint8(DLE);
    // The check byte is the two's complement of the station number, whatever check the messages
    // use: station 5 gives FBh. A doubled DLE is counted once, so station 10h gives F0h.
    m_PollFrame.PutUint8(static_cast<unsigned char>(0u - station));
    m_PollCount = 0;
    SendPollFrame();
}

void CommProtocolDF1HalfDuplexMaster::PollNextStation()
{
    CZVScopedLock lock(m_StationLock);
    // The walk starts after the last polled station, wraps, and ends with
    // that station itself.
    auto it = m_Stations.upper_bound(m_PolledStation);
    // With stations 1, 5 and 9 and 5 polled last, the order tried is 9, 1, 5. Offline stations
    // still in their waiting period are skipped, and an empty map falls through to the idle state
    // below.
    for (size_t i = 0; i < m_Stations.size(); ++i, ++it) {
        if (it == m_Stations.end())
            it = m_Stations.begin();
        if (it->second.IsReadyToPoll()) {
            PollNewStation(it->first);
            return;
        }
    }
    m_State = StateNoStationsOnline;
    SetCommProtocolTimer(NoStationsCheckMs);
}

bool CommProtocolDF1HalfDuplexMaster::IsPendingSendState() const
{
    State const state = m_State.load();
    return state == StatePollingPendingSend || state == StatePollingPendingSendTxDelay ||
        state == StatePollingPendingSendDelayAck;
}

void CommProtocolDF1HalfDuplexMaster::DropPendingMessage()
{
    PrintLog("*** Message to station %d dropped, not sent", m_Destination);
    // Clears a send that is still queued, so a message reported as failed cannot go out
    // afterwards.
    m_bMessageDue = false;
    GetMessageHandler()->TxMessageFailed(TxMessageFailedReplyTimeout);
}

void CommProtocolDF1HalfDuplexMaster::IOLinkFailed() {}

// What an expired timer means depends on the state: in the delay states the turnaround is over and
// the next frame may go, while in the sending and polling states the station did not answer in
// time.
void CommProtocolDF1HalfDuplexMaster::ProcessCommProtocolTimeout()
{
    switch (m_State.load()) {
    case StateNotConnected:
        return;
    case StateNoStationsOnline:
    case StatePollingTxDelay:
        PollNextStation();
        return;
    case StateSending: {
        // Counts timeouts, so sendAttempts is the total number of transmissions: with 3, the first
        // two timeouts repeat the message and the third fails it.
        ++m_SendCount;
        bool present;
        {
            CZVScopedLock lock(m_StationLock);
            present = m_Stations.count(m_Destination) != 0;
        }
        // A message to a station removed in the meantime is not repeated.
        if (m_SendCount < m_Config.sendAttempts && present) {
            SendTxFrame();
            return;
        }
        // The next poll starts before the failure is reported, so a handler that sends from the
        // callback finds a polling state and its message is queued behind that poll.
        PollNextStation();
        GetMessageHandler()->TxMessageFailed(TxMessageFailedReplyTimeout);
        return;
    }
    case StatePolling:
    case StatePollingPendingSend: {
        bool const pending = m_State.load() == StatePollingPendingSend;
        bool pollAgain = false;
        {
            // Only the decision is made under the lock; sending and the call to the handler follow
            // after it is released.
            CZVScopedLock lock(m_StationLock);
            auto const it = m_Stations.find(m_PolledStation);
            if (it != m_Stations.end()) {
                ++m_PollCount;
                // With three attempts, the timeouts counted 1 and 2 repeat the poll and the third
                // puts the station offline. A removed station is not polled again.
                if (m_PollCount < it->second.pollAttempts)
                    pollAgain = true;
                else
                    it->second.SetOffline();
            }
        }
        if (pollAgain) {
            // The repeated poll takes the line: the pending message is
            // reported failed rather than left unsent.
            if (pending)
                DropPendingMessage();
            SendPollFrame();
        } else if (pending) {
            // The polled station has just gone offline or was removed, so the waiting message gets
            // the line before the next poll.
            SendTxFrame();
        } else {
            PollNextStation();
        }
        return;
    }
    case StatePollingDelayAck:
        // The acknowledgement must be queued before the next poll is prepared, so that it reaches
        // the station that sent the message while that station is still the one addressed.
        m_bAckDue = true;
        SendNextFrame();
        PollNextStation();
        return;
    case StatePollingPendingSendTxDelay:
        SendTxFrame();
        return;
    case StatePollingPendingSendDelayAck:
        // Setting the flag is enough: SendTxFrame calls SendNextFrame, which takes the
        // acknowledgement first and leaves the message queued.
        m_bAckDue = true;
        SendTxFrame();
        return;
    }
}

void CommProtocolDF1HalfDuplexMaster::ProcessRxFrame(int result, unsigned int consumed)
{
    CCommMessageHandler* const handler = GetMessageHandler();
    switch (result) {
    case CMessageDecoderDF1::DF1CheckError: {
        // Taken before the state is overwritten below, since only the old state tells whether a
        // message of our own was under way.
        bool const messageLost = m_State.load() == StateSending || IsPendingSendState();
        DiscardRxBytes(consumed, true);
        handler->ReportCommunicationError(CommunicationErrorChecksum);
        SetCommProtocolTimer(static_cast<int>(m_Config.turnaroundDelayMs));
        m_State = StatePollingTxDelay;
        // No NAK: the slave sends its message again when polled next. Our
        // own message is not sent again, so it is reported failed.
        if (messageLost)
            DropPendingMessage();
        break;
    }
    case CMessageDecoderDF1::DF1Unexpected:
    case CMessageDecoderDF1::DF1Nak:
    case CMessageDecoderDF1::DF1Enq:
        // State and timer stay as they are, so the running timeout decides whether to repeat or
        // move on.
        DiscardRxBytes(consumed, true);
        handler->ReportCommunicationError(CommunicationErrorFraming);
        break;
    case CMessageDecoderDF1::DF1Ack:
        DiscardRxBytes(consumed, false);
        // An acknowledgement outside StateSending belongs to no message and is only discarded.
        if (m_State.load() == StateSending) {
            SetCommProtocolTimer(static_cast<int>(m_Config.turnaroundDelayMs));
            // The state changes before the handler is told, so a next message sent from inside the
            // callback is queued to go when the turnaround delay ends.
            m_State = StatePollingTxDelay;
            handler->TxMessageComplete(m_Destination, 1);
        }
        break;
    case CMessageDecoderDF1::DF1Eot: {
        DiscardRxBytes(consumed, false);
        {
            CZVScopedLock lock(m_StationLock);
            auto const it = m_Stations.find(m_PolledStation);
            // DLE EOT means the station has nothing to send, but it proves that the station is
            // alive.
            if (it != m_Stations.end())
                it->second.SetOnline();
        }
        State const state = m_State.load();
        if (state == StatePolling || state == StatePollingPendingSend) {
            m_State = state == StatePolling ? StatePollingTxDelay : StatePollingPendingSendTxDelay;
            SetCommProtocolTimer(static_cast<int>(m_Config.turnaroundDelayMs));
        }
        break;
    }
    default:
        ProcessRxMessage(consumed);
        break;
    }
}

void CommProtocolDF1HalfDuplexMaster::ProcessRxMessage(unsigned int frameLength)
{
    unsigned char const* const message = m_pDecoder->GetOutputBuffer();
    unsigned int const length = m_pDecoder->GetOutputLength();
    // The reply key and the TNS are read from offsets up to 5, so a shorter message must not get
    // past this point.
    if (length < MinMessageLength) {
        PrintLog("*** Rx message of %u bytes is too short, ignoring", length);
        DiscardRxBytes(frameLength, true);
        GetMessageHandler()->ReportCommunicationError(CommunicationErrorInvalidMessage);
        // The short message is still acknowledged, or the slave would offer it again on each poll.
        AfterRxMessage();
        return;
    }
    bool accepted = false;
    {
        CZVScopedLock lock(m_StationLock);
        auto const it = m_Stations.find(m_PolledStation);
        if (it == m_Stations.end()) {
            PrintLog("Received reply from unknown station %d, ignoring", m_PolledStation);
        } else {
            StationData& station = it->second;
            station.SetOnline();
            unsigned char key[4];
            ReplyKey(message, key);
            // A slave that missed our acknowledgement sends the same message again. The key is
            // kept per station because it holds the destination but not the source, so equal keys
            // from two slaves are not duplicates.
            if (key[0] == station.replyKey[0] && key[1] == station.replyKey[1] && key[2] == station.replyKey[2] &&
                key[3] == station.replyKey[3]) {
                PrintLog("Received duplicate reply, ignoring");
            } else {
                // The key is stored before the destination and TNS checks, so a message dropped by
                // those counts as a duplicate when repeated.
                for (int i = 0; i < 4; ++i)
                    station.replyKey[i] = key[i];
                accepted = true;
            }
        }
    }
    unsigned short const tns = static_cast<unsigned short>(message[4] | message[5] << 8);
    if (!accepted) {
        DiscardRxBytes(frameLength, true);
    } else if (message[0] != m_Config.masterStation) {
        PrintLog("TODO: Route message to node %d", message[0]);
        DiscardRxBytes(frameLength, true);
    } else if (tns != m_Tns) {
        // Only the answer to the latest message handed to SendDataMessage is delivered; a late
        // answer to an earlier one ends here.
        PrintLog("Ignore Rx Msg with TNS %04Xh, Tx TNS was %04Xh", tns, m_Tns);
        DiscardRxBytes(frameLength, true);
    } else {
        DiscardRxBytes(frameLength, false);
        MessageHintsReceive& hints = *GetReceiveMessageHints();
        hints.ResetHints();
        IORxFrameByteArray frame(message, length);
        ForwardRxMessageToMessageHandler(hints, frame);
    }
    AfterRxMessage();
}

void CommProtocolDF1HalfDuplexMaster::AfterRxMessage()
{
    LogState("ProcessRxMessage");
    // The ACK goes out when the turnaround delay ends, also for messages
    // that were not delivered.
    State const state = m_State.load();
    // In other states no acknowledgement is scheduled, and the timer already running keeps its
    // meaning.
    if (state == StatePolling || state == StatePollingPendingSend) {
        m_State = state == StatePolling ? StatePollingDelayAck : StatePollingPendingSendDelayAck;
        SetCommProtocolTimer(static_cast<int>(m_Config.turnaroundDelayMs));
    }
}
