// The FDL master: request, acknowledgement, poll and answer.
#include "CommProtocolProfibusMaster.h"

#include "IORxFrame.h"

#include <cstring>

namespace {

// Set in requests and clear in replies, which lets the master tell its own echoed telegrams from
// answers.
constexpr unsigned char FCRequestBit = 0x40;
constexpr unsigned char FCB = 0x20;
constexpr unsigned char FCV = 0x10;

} // namespace

CommProtocolProfibusMaster::CommProtocolProfibusMaster(CFullDuplexIO* io, CCommMessageHandler* handler,
                                                       std::string const& name, bool verbose)
    : CommProtocolProfibus(io, handler, name, verbose)
{
    std::memset(m_FCState, InitialFCState, sizeof(m_FCState));
}

// Sends the request and keeps DA, SA and function code, which the reply checks and a later
// SendPoll need.
void CommProtocolProfibusMaster::SendDataMessage(IOTxFrameBuffer const& frame, MessageHintsSend const&)
{
    unsigned int const length = frame.GetLength();
    if (length < MinVariableLength || length > MaxVariableLength) {
        // LE is one byte and a station only takes 4 to 249: a request that
        // would need another length is not sent.
        PrintLog("*** Request length %u outside %u to %u, not sent", length, MinVariableLength, MaxVariableLength);
        GetMessageHandler()->TxMessageFailed(TxMessageFailedFraming);
        return;
    }
    m_DA = frame.GetByte(0);
    m_SA = frame.GetByte(1);
    m_FunctionCode = static_cast<unsigned char>(frame.GetByte(2) & 0x0F);
    // Only the low four bits of the caller's FC survive; the upper ones come from the station's
    // state. An FC of 0x4D goes out as 0x6D at first and as 0x5D after one toggle.
    unsigned char const fc = static_cast<unsigned char>(m_FunctionCode | m_FCState[m_DA]);

    m_TxFrame.ResetTxFrame();
    m_TxFrame.PutUint8(SD2);
    m_TxFrame.PutUint8(static_cast<unsigned char>(length));
    m_TxFrame.PutUint8(static_cast<unsigned char>(length));
    m_TxFrame.PutUint8(SD2);
    unsigned char sum = 0;
    for (unsigned int i = 0; i < length; ++i) {
        unsigned char const b = i == 2 ? fc : frame.GetByte(i);
        m_TxFrame.PutUint8(b);
        sum = static_cast<unsigned char>(sum + b);
    }
    m_TxFrame.PutUint8(sum);
    m_TxFrame.PutUint8(ED);
    // Set before SendData, because ProcessValidRxFrame discards telegrams that arrive in any other
    // state.
    m_State = MasterAwaitingResponse;
    SetCommProtocolTimer(ResponseTimeoutMs);
    GetIO()->SendData(&m_TxFrame);
}

// One timer serves both the reply timeout and the pause before a poll; m_State tells which one ran
// out.
void CommProtocolProfibusMaster::ProcessCommProtocolTimeout()
{
    switch (m_State) {
    case MasterIdle:
        PrintLog("*** Timeout in idle state?");
        break;
    case MasterAwaitingResponse:
        PrintLog("*** Timeout waiting for response");
        GetMessageHandler()->TxMessageFailed(TxMessageFailedReplyTimeout);
        GetMessageHandler()->ReportCommunicationError(CommunicationErrorNoResponse);
        // Has to come before ClearRequest, which sets m_DA to 0 and would make this line reset
        // station 0 instead.
        m_FCState[m_DA] = InitialFCState;
        m_State = MasterIdle;
        ClearRequest();
        break;
    case MasterPollDue:
        SendPoll();
        break;
    }
}

void CommProtocolProfibusMaster::ProcessValidRxFrame(IORxFrame const& frame)
{
    unsigned int const length = frame.GetLength();
    if (m_State != MasterAwaitingResponse) {
        PrintLog("*** RX MSG when not in rx state?");
        GetMessageHandler()->ReportDiscardedBytes(static_cast<int>(length));
        return;
    }
    unsigned char const start = frame.GetUint8(0);
    if (start == SC) {
        // SC carries no address, so it counts as the answer of the station in m_DA. The request is
        // kept for SendPoll.
        ToggleFCB();
        m_State = MasterPollDue;
        SetCommProtocolTimer(PollDelayMs);
        return;
    }
    // DA and SA follow the start delimiter of a fixed frame and the
    // four-byte header of a variable one.
    unsigned int const header = start == SD2 ? 4 : 1;
    unsigned char const da = frame.GetUint8(header);
    unsigned char const sa = frame.GetUint8(header + 1);
    unsigned char const fc = frame.GetUint8(header + 2);
    // Checked before the addresses, since an echo has DA and SA in request order and would be
    // logged as a mismatch. The state and the response timer stay as they are.
    if ((fc & FCRequestBit) != 0) {
        PrintVerboseLog("Ignore tx frame reflected back to rx");
        return;
    }
    // A reply carries the request's addresses swapped. A telegram that fails either test is
    // dropped and the wait goes on.
    if (sa != m_DA) {
        PrintLog("*** Reply SA %d does not match request DA %d", sa, m_DA);
        GetMessageHandler()->ReportDiscardedBytes(static_cast<int>(length));
        return;
    }
    if (da != m_SA) {
        PrintLog("*** Reply DA %d does not match request SA %d", da, m_SA);
        GetMessageHandler()->ReportDiscardedBytes(static_cast<int>(length));
        return;
    }
    ProcessRxFrame(frame, start, fc);
}

void CommProtocolProfibusMaster::ProcessRxFrame(IORxFrame const& frame, unsigned char start, unsigned char fc)
{
    CancelCommProtocolTimer();
    // Uses m_DA, so it has to run before ClearRequest.
    ToggleFCB();
    MessageHintsReceive& hints = *GetReceiveMessageHints();
    if (start == SD1) {
        if ((fc & 0x0F) != 0) {
            // Request and state are cleared before the handler is called; done afterwards, this
            // would wipe a request that the handler sent from its callback.
            m_State = MasterIdle;
            ClearRequest();
            GetMessageHandler()->TxMessageFailed(TxMessageFailedRefused);
            hints.ResetHints();
            ForwardRxMessageToMessageHandler(hints, frame);
            return;
        }
        m_State = MasterPollDue;
        SetCommProtocolTimer(PollDelayMs);
        return;
    }
    // SD2, and SD3 with its eight data bytes: the answer.
    ClearRequest();
    m_State = MasterIdle;
    hints.ResetHints();
    ForwardRxMessageToMessageHandler(hints, frame);
}

// Repeats the request's function code with the toggled count bit and no data. The state returns to
// awaiting, so a station that acknowledges again is polled again.
void CommProtocolProfibusMaster::SendPoll()
{
    unsigned char const fc = static_cast<unsigned char>(m_FCState[m_DA] | m_FunctionCode);
    m_TxFrame.ResetTxFrame();
    m_TxFrame.PutUint8(SD1);
    m_TxFrame.PutUint8(m_DA);
    m_TxFrame.PutUint8(m_SA);
    m_TxFrame.PutUint8(fc);
    m_TxFrame.PutUint8(static_cast<unsigned char>(m_DA + m_SA + fc));
    m_TxFrame.PutUint8(ED);
    SetCommProtocolTimer(PollResponseTimeoutMs);
    m_State = MasterAwaitingResponse;
    GetIO()->SendData(&m_TxFrame);
}

void CommProtocolProfibusMaster::ToggleFCB()
{
    // FCV is set from the first toggle on: 0x60 becomes 0x50, then 0x70, then 0x50 again.
    m_FCState[m_DA] = static_cast<unsigned char>((m_FCState[m_DA] | FCV) ^ FCB);
}

void CommProtocolProfibusMaster::ClearRequest()
{
    m_DA = 0;
    m_SA = 0;
    m_FunctionCode = 0;
}
