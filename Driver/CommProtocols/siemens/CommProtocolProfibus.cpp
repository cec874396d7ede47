// FDL telegram recognition, byte by byte.
#include "CommProtocolProfibus.h"

namespace {

// Where the frame check sequence lies in a fixed frame: after DA, SA, FC
// (SD1) or after DA, SA, FC and eight data bytes (SD3).
constexpr unsigned int FixedFcsOffsetSD1 = 4;
// An SD3 frame holds its delimiter at offset 0, DA, SA and FC at 1 to 3 and the data at 4 to 11,
// which puts the sum at 12 and ED at 13.
constexpr unsigned int FixedFcsOffsetSD3 = 12;

} // namespace

CommProtocolProfibus::CommProtocolProfibus(CFullDuplexIO* io, CCommMessageHandler* handler, std::string const& name,
                                           bool verbose)
    : CommProtocol(io, handler, 0, name, verbose)
{
}

// The receive state lives in members, so a telegram may be split over several calls. discarded
// gathers bytes that start no telegram and is reported once per call; Reject reports the bytes of
// a broken telegram itself.
bool CommProtocolProfibus::IOReceiveData(unsigned int, void const*, unsigned int count, unsigned char const* bytes)
{
    unsigned int discarded = 0;
    bool clean = true;
    for (unsigned int i = 0; i < count; ++i) {
        if (!ProcessRxChar(bytes[i], discarded))
            clean = false;
    }
    if (discarded > 0)
        GetMessageHandler()->ReportDiscardedBytes(static_cast<int>(discarded));
    return clean;
}

// m_FcsOffset can keep its old value, because StartTelegram sets it again before a fixed or
// variable frame is collected.
void CommProtocolProfibus::IOLinkFailed()
{
    m_RxState = RxIdle;
    m_RxFrame.ResetBuffer();
}

// frame is the receive buffer itself, delimiters and sum included. CompleteTelegram empties it
// after this call, so an override must not keep the reference.
void CommProtocolProfibus::ProcessValidRxFrame(IORxFrame const& frame)
{
    MessageHintsReceive& hints = *GetReceiveMessageHints();
    hints.ResetHints();
    ForwardRxMessageToMessageHandler(hints, frame);
}

// Expects an empty buffer and RxIdle: the delimiter has to land at offset 0, since ProcessRxChar
// takes the buffer length as the position of the next byte.
void CommProtocolProfibus::StartTelegram(unsigned char byte, unsigned int& discarded)
{
    switch (byte) {
    case SD1:
    case SD3:
        m_RxFrame.AddOctet(byte);
        m_RxState = RxFixedFrame;
        m_FcsOffset = byte == SD1 ? FixedFcsOffsetSD1 : FixedFcsOffsetSD3;
        break;
    case SD2:
        m_RxFrame.AddOctet(byte);
        m_RxState = RxVariableFrame;
        m_FcsOffset = 0;
        break;
    case SC:
        m_RxFrame.AddOctet(byte);
        CompleteTelegram();
        break;
    default:
        ++discarded;
        break;
    }
}

void CommProtocolProfibus::Reject(unsigned char byte, unsigned int& discarded)
{
    // The telegram's bytes so far go; the byte that broke it may start the
    // next one.
    GetMessageHandler()->ReportDiscardedBytes(static_cast<int>(m_RxFrame.GetLength()));
    // Must precede StartTelegram, which would otherwise append the new delimiter behind the old
    // bytes.
    m_RxFrame.ResetBuffer();
    m_RxState = RxIdle;
    StartTelegram(byte, discarded);
}

// The state is already idle but the buffer still full while ProcessValidRxFrame runs; emptying it
// earlier would leave nothing to read there.
void CommProtocolProfibus::CompleteTelegram()
{
    m_RxFrame.MarkAsProcessed();
    m_RxState = RxIdle;
    ProcessValidRxFrame(m_RxFrame);
    m_RxFrame.ResetBuffer();
}

// A false result also covers a byte that broke a telegram, even when Reject lets it start the next
// one.
bool CommProtocolProfibus::ProcessRxChar(unsigned char byte, unsigned int& discarded)
{
    CCommMessageHandler* const handler = GetMessageHandler();
    unsigned int const offset = m_RxFrame.GetLength();
    switch (m_RxState) {
    case RxIdle: {
        unsigned int const before = discarded;
        StartTelegram(byte, discarded);
        return discarded == before;
    }

    case RxVariableFrame:
        if (offset == 1) {
            if (byte < MinVariableLength || byte > MaxVariableLength) {
                Reject(byte, discarded);
                return false;
            }
            m_RxFrame.AddOctet(byte);
            return true;
        }
        if (offset == 2) {
            if (byte != m_RxFrame.GetUint8(1)) {
                PrintLog("**** Rx framing error, length missmatch");
                handler->ReportCommunicationError(CommunicationErrorFraming);
                Reject(byte, discarded);
                return false;
            }
            m_RxFrame.AddOctet(byte);
            return true;
        }
        if (offset == 3) {
            if (byte != SD2) {
                PrintLog("**** Rx framing error, invalid variable length header");
                handler->ReportCommunicationError(CommunicationErrorFraming);
                Reject(byte, discarded);
                return false;
            }
            m_RxFrame.AddOctet(byte);
            // With LE 5 the bytes from DA on fill offsets 4 to 8, so the sum is due at 9 and ED at
            // 10.
            m_FcsOffset = m_RxFrame.GetUint8(1) + 4u;
            return true;
        }
        // From offset 4 on, a variable frame is collected and checked just like a fixed one.
        [[fallthrough]];

    case RxFixedFrame: {
        // The sum covers DA onwards: offset 1 in a fixed frame, 4 in a
        // variable one.
        unsigned int const sumStart = m_RxState == RxFixedFrame ? 1 : 4;
        if (offset < m_FcsOffset) {
            m_RxFrame.AddOctet(byte);
            return true;
        }
        // The sum keeps its low eight bits. An SD1 frame with DA 2, SA 1 and FC 0x49 needs 0x4C.
        if (offset == m_FcsOffset) {
            unsigned char sum = 0;
            for (unsigned int i = sumStart; i < offset; ++i)
                sum = static_cast<unsigned char>(sum + m_RxFrame.GetUint8(i));
            if (byte != sum) {
                PrintLog("**** Rx frame FCS error Expected 0x%02X, Rx 0x%02X", sum, byte);
                handler->ReportCommunicationError(CommunicationErrorChecksum);
                Reject(byte, discarded);
                return false;
            }
            m_RxFrame.AddOctet(byte);
            return true;
        }
        if (byte != ED) {
            PrintLog("**** Rx framing error");
            handler->ReportCommunicationError(CommunicationErrorFraming);
            Reject(byte, discarded);
            return false;
        }
        m_RxFrame.AddOctet(byte);
        CompleteTelegram();
        return true;
    }
    }
    return true;
}
