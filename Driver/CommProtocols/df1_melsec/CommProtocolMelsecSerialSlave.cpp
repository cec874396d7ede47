// The MELSEC ASCII request reader: frame IDs, commands, count fields, sum
// checks and the format trailers.
#include "CommProtocolMelsecSerialSlave.h"

#include "detail/MelsecHexDetail.h"

#include <cstring>

using namespace MelsecHexDetail;

CommProtocolMelsecSerialSlave::CommProtocolMelsecSerialSlave(CFullDuplexIO* io, CCommMessageHandler* handler,
                                                             std::string const& name, unsigned char format,
                                                             bool verbose)
    : CommProtocol(io, handler, 0, name, verbose), m_Format(format)
{
}

// The receive side is left alone, so a reply sent while the handler is still working on a request
// does not disturb the buffer or the hints.
void CommProtocolMelsecSerialSlave::SendDataMessage(IOTxFrameBuffer const& frame, MessageHintsSend const&)
{
    GetIO()->SendData(&frame);
}

void CommProtocolMelsecSerialSlave::IOLinkFailed()
{
    ResetRequest();
}

bool CommProtocolMelsecSerialSlave::IOReceiveData(unsigned int, void const*, unsigned int count,
                                                  unsigned char const* bytes)
{
    for (unsigned int i = 0; i < count; ++i)
        ProcessByte(bytes[i]);
    return true;
}

// Clears the hints together with the offsets, as both describe the same request. It runs at a
// frame's start and end, on a rejection and on link failure.
void CommProtocolMelsecSerialSlave::ResetRequest()
{
    m_State = RxIdle;
    m_bAckFrame = false;
    m_Request.ResetBuffer();
    GetReceiveMessageHints()->ResetHints();
    m_FrameIdStart = m_RouteStart = m_RouteLength = m_CommandStart = m_CommandLength = 0;
    m_SectionEnd = m_DataEnd = m_SumStart = 0;
    m_b1C = false;
}

// Drops everything held, including the start character, and returns to idle. What is left of the
// bad frame then arrives as stray bytes until a start character appears. Callers must return right
// after it, as the offsets are zero again.
void CommProtocolMelsecSerialSlave::Reject(char const* why)
{
    PrintLog("Reject message - %s", why);
    GetMessageHandler()->ReportDiscardedBytes(static_cast<int>(m_Request.GetLength()));
    ResetRequest();
}

// The offset counts from the start character. Text reaching past the bytes held is a mismatch, not
// an error.
bool CommProtocolMelsecSerialSlave::CommandIs(unsigned int offset, char const* text) const
{
    unsigned int const length = static_cast<unsigned int>(std::strlen(text));
    if (offset + length > m_Request.GetLength())
        return false;
    for (unsigned int i = 0; i < length; ++i)
        if (m_Request.GetUint8(offset + i) != static_cast<unsigned char>(text[i]))
            return false;
    return true;
}

// Reads at most four digits. A negative result means the field is not fully held or is not
// hexadecimal, and callers test for that before using the value.
long CommProtocolMelsecSerialSlave::HexAt(unsigned int offset, unsigned int count) const
{
    unsigned char digits[4];
    if (count > sizeof(digits) || offset + count > m_Request.GetLength())
        return -1;
    m_Request.GetBytes(offset, count, digits);
    return HexValue(digits, count);
}

// The characters after the data: ETX and two sum digits in format 3, two sum digits with CR LF in
// format 4, and the two sum digits alone otherwise.
unsigned int CommProtocolMelsecSerialSlave::TrailerLength() const
{
    return m_Format == 3 ? 3 : m_Format == 4 ? 4 : 2;
}

// Rejects the request itself when it does not fit, so the caller only has to return. In format 4
// the data may end at 4092 at most, leaving room for the four trailer characters.
bool CommProtocolMelsecSerialSlave::FitsBuffer(unsigned int end)
{
    if (end + TrailerLength() <= RequestBufferSize)
        return true;
    Reject("Request too long");
    return false;
}

void CommProtocolMelsecSerialSlave::StartFrame(unsigned char byte)
{
    ResetRequest();
    m_Request.AddOctet(byte);
}

// Each byte is stored first, then the new length is compared for equality with the end of the
// current section. A section of zero length would never match, so the methods that compute the
// ends step over empty ones themselves.
void CommProtocolMelsecSerialSlave::ProcessByte(unsigned char byte)
{
    if (m_State == RxIdle) {
        if (m_Format == 3 ? byte == STX : (byte == ENQ || byte == ACK)) {
            StartFrame(byte);
            // Set after StartFrame, which clears the flag through ResetRequest.
            m_bAckFrame = byte == ACK;
            if (m_Format == 2) {
                m_State = RxBlockNumber;
            } else {
                m_FrameIdStart = 1;
                m_State = RxFrameId;
            }
        } else {
            GetMessageHandler()->ReportDiscardedBytes(1);
        }
        return;
    }
    if (!m_Request.AddOctet(byte)) {
        Reject("Request too long");
        return;
    }
    unsigned int const held = m_Request.GetLength();
    switch (m_State) {
    case RxIdle:
        return;
    case RxBlockNumber:
        if (HexDigit(byte) < 0) {
            Reject("Non hex digit rx when reading block number");
        } else if (held == 3) {
            GetReceiveMessageHints()->SetIntValue(1, static_cast<int>(HexAt(1, 2)));
            m_FrameIdStart = 3;
            m_State = RxFrameId;
        }
        return;
    case RxFrameId:
        if (HexDigit(byte) < 0)
            Reject("Non hex digit rx when reading frame type");
        else if (held == m_FrameIdStart + 2)
            FrameIdRead();
        return;
    case RxRouteAndCommand:
        // A control character inside the text ends the request, even one that could start a new
        // frame: it is dropped with the rest.
        if (byte < 0x20)
            Reject("Control code rx when reading access route and command");
        else if (held == m_CommandStart + m_CommandLength)
            RouteAndCommandRead();
        return;
    case RxDataLength:
        if (byte < 0x20)
            Reject("Control code rx when reading command length");
        else if (held == m_SectionEnd)
            CountRead();
        return;
    case RxData:
        if (byte < 0x20)
            Reject("Control code rx when reading request");
        else if (held == m_DataEnd)
            DataRead();
        return;
    case RxETX:
        if (byte != ETX) {
            GetMessageHandler()->ReportCommunicationError(CommunicationErrorFraming);
            Reject("ETX Missing");
        } else if (m_bAckFrame) {
            ProcessCompleteRxMessage();
        } else {
            // In format 3 the sum covers ETX, so the sum check starts just after it. In the other
            // formats DataRead sets this position at the end of the data.
            m_SumStart = held;
            m_State = RxSumCheck;
        }
        return;
    case RxSumCheck:
        if (HexDigit(byte) < 0)
            Reject("Non hex digit rx when reading sum-check");
        else if (held == m_SumStart + 2)
            SumCheckRead();
        return;
    case RxCR:
        if (byte != CR)
            Reject("CR Missing");
        else
            m_State = RxLF;
        return;
    case RxLF:
        if (byte != LF)
            Reject("LF Missing");
        else
            ProcessCompleteRxMessage();
        return;
    }
}

// Tells the frame types apart by the first two digits and lays out route and command. In format 1
// a 3C request has its ID at 1, its route at 3 to 10 and its command at 11, so the next step runs
// with 19 bytes held. A 1C request has its route at 1 to 4 and its command at 5, and gets there
// with 7.
void CommProtocolMelsecSerialSlave::FrameIdRead()
{
    long const id = HexAt(m_FrameIdStart, 2);
    MessageHintsReceive& hints = *GetReceiveMessageHints();
    if (id == 0xF8 || id == 0xF9) {
        bool const frame4C = id == 0xF8;
        PrintLog(frame4C ? "Rx 4C Frame" : "Rx 3C Frame");
        if (m_bAckFrame) {
            Reject(frame4C ? "Frame format 4C message starting with ACK" : "Frame format 3C message starting with ACK");
            return;
        }
        hints.SetIntValue(0, static_cast<int>(id));
        m_RouteStart = m_FrameIdStart + 2;
        m_RouteLength = frame4C ? 14 : 8;
        m_CommandLength = 8;
        m_b1C = false;
    } else {
        PrintLog("Rx 1C Frame");
        hints.SetIntValue(0, 0);
        // The two digits are the station, the first half of the route.
        m_RouteStart = m_FrameIdStart;
        m_RouteLength = 4;
        // An ACK frame has no command, so the route ends it: five bytes in format 1.
        m_CommandLength = m_bAckFrame ? 0 : 2;
        m_b1C = true;
    }
    m_CommandStart = m_RouteStart + m_RouteLength;
    hints.SetIntValue(2, static_cast<int>(m_RouteStart));
    hints.SetIntValue(3, static_cast<int>(m_RouteLength));
    hints.SetIntValue(4, static_cast<int>(m_CommandStart));
    m_State = RxRouteAndCommand;
}

// Works out how many characters follow the command. Without a count field, that is the rest of the
// request; with one, it reaches to the end of the count, and CountRead adds the data length later.
void CommProtocolMelsecSerialSlave::RouteAndCommandRead()
{
    if (m_bAckFrame) {
        if (m_Format == 4)
            m_State = RxCR;
        else
            ProcessCompleteRxMessage();
        return;
    }
    unsigned int const c = m_CommandStart;
    unsigned int more = 0;
    bool count = false;
    if (m_b1C) {
        if (CommandIs(c, "BR") || CommandIs(c, "WR")) {
            more = 8;
        } else if (CommandIs(c, "BW") || CommandIs(c, "WW")) {
            more = 8;
            count = true;
        } else if (CommandIs(c, "BT") || CommandIs(c, "JT") || CommandIs(c, "TT")) {
            more = 3;
            count = true;
        } else if (CommandIs(c, "JR") || CommandIs(c, "QR")) {
            more = 10;
        } else if (CommandIs(c, "JW") || CommandIs(c, "QW")) {
            more = 10;
            count = true;
        } else if (CommandIs(c, "GG") && m_Format == 3) {
            // The other side's acknowledgement: ETX follows.
            m_bAckFrame = true;
            m_State = RxETX;
            return;
        } else {
            // For any other 1C command a single character is expected after its two letters.
            more = 1;
        }
    } else if (CommandIs(c, "0401")) {
        more = 12;
    } else if (CommandIs(c, "0619")) {
        more = 4;
        count = true;
    } else if (CommandIs(c, "1401")) {
        more = 12;
        count = true;
    } else if (CommandIs(c, "1402")) {
        more = CommandIs(c + 4, "0000") ? 4 : 2;
        count = true;
    } else if (CommandIs(c, "1617")) {
        more = 8;
    }
    // The 3C and 4C commands not listed above keep more at 0, so their request ends with the eight
    // command characters.
    m_SectionEnd = m_Request.GetLength() + more;
    if (!FitsBuffer(m_SectionEnd))
        return;
    if (count) {
        m_State = RxDataLength;
        return;
    }
    m_DataEnd = m_SectionEnd;
    m_State = RxData;
    // No further byte of the data section will come to trigger this step, so it is taken here.
    if (more == 0)
        DataRead();
}

// Turns the count field into a number of data characters. The offsets match the lengths chosen in
// RouteAndCommandRead: "WW" reads 8 more characters after its two letters, so the count is at 8
// and 9 from the command and the section ends at 10. A count of 03 then gives 12 characters, four
// hex digits for each word.
void CommProtocolMelsecSerialSlave::CountRead()
{
    unsigned int const c = m_CommandStart;
    long data = -1;
    if (CommandIs(c, "JW") || CommandIs(c, "QW")) {
        long const n = HexAt(c + 10, 2);
        data = n < 0 ? -1 : CommandIs(c, "JW") ? n : 4 * n;
    } else if (CommandIs(c, "TT") || CommandIs(c, "JT") || CommandIs(c, "BT")) {
        long const n = HexAt(c + 3, 2);
        data = n < 0 ? -1 : CommandIs(c, "TT") ? n : CommandIs(c, "JT") ? 8 * n : 6 * n;
    } else if (CommandIs(c, "WW") || CommandIs(c, "BW")) {
        long const n = HexAt(c + 8, 2);
        data = n < 0 ? -1 : CommandIs(c, "WW") ? 4 * n : n;
    } else if (CommandIs(c, "1401")) {
        long const n = HexAt(c + 16, 4);
        // Subcommand 0000 writes words of four digits each; otherwise each point takes one
        // character.
        data = n < 0 ? -1 : CommandIs(c + 4, "0000") ? 4 * n : n;
    } else if (CommandIs(c, "1402")) {
        if (!CommandIs(c + 4, "0000")) {
            long const n = HexAt(c + 8, 2);
            data = n < 0 ? -1 : 10 * n;
        } else {
            long const words = HexAt(c + 8, 2);
            long const doubleWords = HexAt(c + 10, 2);
            // Each word entry takes 12 characters and each double word entry 16, device included.
            // Counts of 02 and 03 give 24 + 48 = 72.
            data = words < 0 || doubleWords < 0 ? -1 : 12 * words + 16 * doubleWords;
        }
    } else if (CommandIs(c, "0619")) {
        data = HexAt(c + 8, 4);
    }
    if (data < 0) {
        Reject("Non hex digit rx when reading command length");
        return;
    }
    // Checked before any of it is read: a count the buffer cannot hold ends
    // the request at once.
    if (static_cast<unsigned long>(data) > RequestBufferSize) {
        Reject("Request too long");
        return;
    }
    m_DataEnd = m_SectionEnd + static_cast<unsigned int>(data);
    // The test above looks at the data alone. A "1401" word count of 0400 gives exactly 4096
    // characters and passes it, but fails here once the part before the data is added.
    if (!FitsBuffer(m_DataEnd))
        return;
    m_State = RxData;
    if (data == 0)
        DataRead();
}

// Hint 5 counts from the command, not from the data: a "WW" request for three words gives 10 + 12
// = 22.
void CommProtocolMelsecSerialSlave::DataRead()
{
    GetReceiveMessageHints()->SetIntValue(5, static_cast<int>(m_DataEnd - m_CommandStart));
    if (m_Format == 3) {
        m_State = RxETX;
    } else {
        m_SumStart = m_Request.GetLength();
        m_State = RxSumCheck;
    }
}

// The sum runs from the byte after the start character up to the check digits, modulo 256, so in
// format 2 it includes the block number. Both digits were tested as they arrived, so the received
// value is not negative here.
void CommProtocolMelsecSerialSlave::SumCheckRead()
{
    unsigned char sum = 0;
    for (unsigned int i = 1; i < m_SumStart; ++i)
        sum = static_cast<unsigned char>(sum + m_Request.GetUint8(i));
    long const received = HexAt(m_SumStart, 2);
    if (received != sum) {
        PrintLog("**** Rx frame CRC error ExpectedBCC 0x%02X, RxBCC 0x%02X", sum, static_cast<unsigned int>(received));
        GetMessageHandler()->ReportCommunicationError(CommunicationErrorChecksum);
        Reject("CRC Error");
        return;
    }
    if (m_Format == 4)
        m_State = RxCR;
    else
        ProcessCompleteRxMessage();
}

// Runs for requests and acknowledgements alike, but only requests reach the handler. The reset has
// to come last, because the handler reads the buffer through the offsets in the hints and both are
// cleared by it.
void CommProtocolMelsecSerialSlave::ProcessCompleteRxMessage()
{
    PrintLog("ProcessCompleteRxMessage Length %d", static_cast<int>(m_Request.GetLength()));
    m_State = RxIdle;
    m_Request.MarkAsProcessed();
    if (!m_bAckFrame)
        ForwardRxMessageToMessageHandler(*GetReceiveMessageHints(), m_Request);
    ResetRequest();
}
