// The MELSEC ASCII response reader: frames, trailers and ACK/NAK frames.
#include "CommProtocolMelsecSerialMaster.h"

#include "detail/MelsecHexDetail.h"

#include <cstring>

using namespace MelsecHexDetail;

CommProtocolMelsecSerialMaster::CommProtocolMelsecSerialMaster(CFullDuplexIO* io, CCommMessageHandler* handler,
                                                               std::string const& name, unsigned char format,
                                                               bool verbose)
    : CommProtocol(io, handler, 0, name, verbose), m_Format(format)
{
}

// The count of unprocessed bytes has to be read before the buffer is emptied. Buffer and state are
// both reset before the frame goes out, so the answer to this request cannot be appended to the
// remains of an earlier one.
void CommProtocolMelsecSerialMaster::SendDataMessage(IOTxFrameBuffer const& frame, MessageHintsSend const&)
{
    GetMessageHandler()->ReportDiscardedBytes(static_cast<int>(m_Response.GetUnprocessedOctetCount()));
    m_Response.ResetBuffer();
    m_State = RxIdle;
    GetIO()->SendData(&frame);
}

// Unlike SendDataMessage, this drops a partly read response without reporting its bytes as
// discarded.
void CommProtocolMelsecSerialMaster::IOLinkFailed()
{
    m_State = RxIdle;
    m_Response.ResetBuffer();
}

// All progress is kept in members, so a response may be split over calls at any byte, and one call
// may finish one response and start the next.
bool CommProtocolMelsecSerialMaster::IOReceiveData(unsigned int, void const*, unsigned int count,
                                                   unsigned char const* bytes)
{
    for (unsigned int i = 0; i < count; ++i)
        ProcessByte(bytes[i]);
    return true;
}

// On false the overrun has been reported and the reader is idle with an empty buffer, so the
// caller must return without looking at the frame again.
bool CommProtocolMelsecSerialMaster::Store(unsigned char byte)
{
    if (m_Response.AddOctet(byte))
        return true;
    PrintLog("**** Buffer overrun");
    GetMessageHandler()->ReportCommunicationError(CommunicationErrorFraming);
    // The byte that found no room goes with the unprocessed ones.
    GetMessageHandler()->ReportDiscardedBytes(static_cast<int>(m_Response.GetUnprocessedOctetCount() + 1));
    m_Response.ResetBuffer();
    m_State = RxIdle;
    return false;
}

void CommProtocolMelsecSerialMaster::ProcessByte(unsigned char byte)
{
    switch (m_State) {
    case RxIdle:
        // In format 3 a lone ACK or NAK starts nothing and counts as a stray byte, since
        // acknowledgements there arrive inside an STX frame.
        if (byte == STX || ((byte == ACK || byte == NAK) && m_Format != 3)) {
            // A new response: a completed one before it was already delivered.
            m_Response.ResetBuffer();
            m_Response.AddOctet(byte);
            m_State = byte == STX ? RxUntilETX : RxAckNak;
        } else {
            GetMessageHandler()->ReportDiscardedBytes(1);
        }
        return;
    case RxUntilETX:
        if (!Store(byte))
            return;
        // An ETX among the first six bytes does not end the frame. AtETX can therefore rely on at
        // least seven bytes, enough for the two characters it compares at index 5.
        if (byte == ETX && m_Response.GetLength() > 6)
            AtETX();
        return;
    case RxTrailer:
        if (!Store(byte))
            return;
        if (m_Response.GetLength() >= m_ExpectedLength)
            CheckTrailer();
        return;
    case RxAckNak: {
        if (!Store(byte))
            return;
        // Asked again after each byte, because the length stays 0 until the station field has
        // arrived.
        unsigned int const length = AckNakLength();
        if (length != 0 && m_Response.GetLength() >= length)
            Complete();
        return;
    }
    }
}

// Decides whether the frame is over at ETX or a trailer follows: two sum-check digits, plus CR LF
// in format 4. A format 3 "GG" frame has its text at index 5 and 6 and ETX at index 7, so it
// completes with 8 bytes held.
void CommProtocolMelsecSerialMaster::AtETX()
{
    unsigned int const held = m_Response.GetLength();
    unsigned char frame[16] = {};
    m_Response.GetBytes(0, held < sizeof(frame) ? held : sizeof(frame), frame);
    unsigned int trailer = 2;
    if (m_Format == 4) {
        trailer = 4;
    } else if (m_Format == 3) {
        if (HexValue(frame + 1, 2) != 0xF9) {
            if (std::memcmp(frame + 5, "GG", 2) == 0 || std::memcmp(frame + 5, "NN", 2) == 0) {
                Complete();
                return;
            }
        } else if (held >= 15) {
            // QnA answers: only a frame long enough to hold the word is
            // tested; a shorter one takes the sum-check path.
            if (std::memcmp(frame + 11, "QACK", 4) == 0 && held < 17) {
                Complete();
                return;
            }
            if (std::memcmp(frame + 11, "QNAK", 4) == 0) {
                Complete();
                return;
            }
        }
    }
    m_TrailerLength = trailer;
    m_ExpectedLength = held + trailer;
    m_State = RxTrailer;
}

// The sum leaves out STX and includes ETX, modulo 256. With 10 bytes held at ETX and a trailer of
// 2, the expected length is 12, bytes 1 to 9 are added and the digits are read at 10 and 11.
void CommProtocolMelsecSerialMaster::CheckTrailer()
{
    unsigned int const end = m_ExpectedLength - m_TrailerLength; // just after ETX
    unsigned char sum = 0;
    for (unsigned int i = 1; i < end; ++i)
        sum = static_cast<unsigned char>(sum + m_Response.GetUint8(i));
    unsigned char digits[2] = {m_Response.GetUint8(end), m_Response.GetUint8(end + 1)};
    long const received = HexValue(digits, 2);
    if (received == sum) {
        Complete();
        return;
    }
    PrintLog("**** Rx frame CRC error ExpectedBCC 0x%02X, RxBCC 0x%02X", sum,
             received < 0 ? 0xFFu : static_cast<unsigned int>(received));
    GetMessageHandler()->ReportCommunicationError(CommunicationErrorChecksum);
    PrintLog("*** Discard %d bytes", static_cast<int>(m_Response.GetLength()));
    GetMessageHandler()->ReportDiscardedBytes(static_cast<int>(m_Response.GetLength()));
    m_Response.ResetBuffer();
    m_State = RxIdle;
}

// Returns the full frame length, or 0 while it is unknown. In format 2 two block number digits
// push the station from index 1 to 3, so five bytes are needed before it can be read. Station
// field F9 selects the longer QnA layout; an ordinary format 1 ACK has 5 bytes and a NAK 7, and
// formats 2 and 4 add two to each length.
unsigned int CommProtocolMelsecSerialMaster::AckNakLength() const
{
    unsigned int const station = m_Format == 2 ? 3 : 1;
    unsigned int const held = m_Response.GetLength();
    if (held < station + 2)
        return 0; // the station field decides, and it is not in yet
    unsigned char digits[2] = {m_Response.GetUint8(station), m_Response.GetUint8(station + 1)};
    bool const qna = HexValue(digits, 2) == 0xF9;
    bool const ack = m_Response.GetUint8(0) == ACK;
    if (m_Format == 1)
        return ack ? (qna ? 11 : 5) : (qna ? 15 : 7);
    return ack ? (qna ? 13 : 7) : (qna ? 17 : 9);
}

// The state is idle before the handler runs, so the handler may send the next request from inside
// the call. Marking the bytes as processed keeps that send from reporting them as discarded.
void CommProtocolMelsecSerialMaster::Complete()
{
    m_State = RxIdle;
    m_Response.MarkAsProcessed();
    MessageHintsReceive& hints = *GetReceiveMessageHints();
    hints.ResetHints();
    ForwardRxMessageToMessageHandler(hints, m_Response);
}
