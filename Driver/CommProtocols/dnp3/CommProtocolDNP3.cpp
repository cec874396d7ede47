// The DNP3 data-link frame receiver.
#include "CommProtocolDNP3.h"

#include "CRCGenDNP.h"

namespace {

// HuntStart has to stay 0, because m_RxState is an int that starts at 0 and a new receiver must
// begin by hunting.
enum RxState { HuntStart = 0, HuntSecond = 1, InHeader = 2, InBlock = 3, InBlockCrc = 4 };

unsigned short DnpCrc(unsigned char const* bytes, unsigned int count)
{
    CRCGenDNP crc;
    for (unsigned int i = 0; i < count; ++i)
        crc.AddByte(bytes[i]);
    return crc.Get();
}

} // namespace

CommProtocolDNP3::CommProtocolDNP3(CFullDuplexIO* io, CCommMessageHandler* handler, std::string const& name,
                                   bool verbose, bool master)
    : CommProtocol(io, handler, 0, name, verbose), m_bMaster(master)
{
}

bool CommProtocolDNP3::IOReceiveData(unsigned int, void const*, unsigned int count, unsigned char const* bytes)
{
    for (unsigned int i = 0; i < count; ++i) {
        // False comes only by way of Dispatch, which has already set HuntStart, so the next chunk
        // starts with a fresh hunt.
        if (!ProcessRxByte(bytes[i]))
            return false;
    }
    return true;
}

void CommProtocolDNP3::IOLinkFailed()
{
    m_RxState = HuntStart;
    m_HeaderCount = 0;
    m_UserData.ResetBuffer();
}

bool CommProtocolDNP3::ProcessRxByte(unsigned char byte)
{
    switch (m_RxState) {
    case HuntStart:
        if (byte == 0x05)
            m_RxState = HuntSecond;
        else
            GetMessageHandler()->ReportDiscardedBytes(1);
        return true;
    case HuntSecond:
        if (byte == 0x64) {
            m_Header[0] = 0x05;
            m_Header[1] = 0x64;
            m_HeaderCount = 2;
            m_RxState = InHeader;
        } else if (byte != 0x05) {
            // A second 0x05 keeps the state, since it may be the real start byte: 05 05 64 still
            // finds the frame.
            m_RxState = HuntStart;
            // Two bytes are lost here: the 0x05 that led to this state and the current one.
            GetMessageHandler()->ReportDiscardedBytes(2);
        }
        return true;
    case InHeader:
        m_Header[m_HeaderCount++] = byte;
        // The count starts at 2 for the start bytes, so eight more bytes complete the header.
        return m_HeaderCount < HeaderSize ? true : HeaderComplete();
    case InBlock:
        m_UserData.AddOctet(byte);
        ++m_BodyCount;
        // m_UserData gathers the blocks of a frame without their CRCs, so its length is compared
        // with an offset into the whole user data, not with a block size.
        if (m_UserData.GetLength() >= m_BlockEnd) {
            m_bLowCrcSeen = false;
            m_RxState = InBlockCrc;
        }
        return true;
    case InBlockCrc:
    default:
        ++m_BodyCount;
        if (!m_bLowCrcSeen) {
            m_BlockCrc = byte;
            m_bLowCrcSeen = true;
            return true;
        }
        m_BlockCrc = static_cast<unsigned short>(m_BlockCrc | (byte << 8));
        {
            unsigned char block[BlockSize];
            // With 20 user-data bytes the second block runs from 16 to 20, so its CRC covers 4
            // bytes.
            unsigned int const blockLength = m_BlockEnd - m_BlockStart;
            m_UserData.GetBytes(m_BlockStart, blockLength, block);
            if (DnpCrc(block, blockLength) != m_BlockCrc) {
                GetMessageHandler()->ReportCommunicationError(CommunicationErrorChecksum);
                // m_BodyCount includes the CRC bytes. A bad second block of a 20-byte body reports
                // 20 + 4 + 10 = 34 bytes.
                GetMessageHandler()->ReportDiscardedBytes(static_cast<int>(m_BodyCount + HeaderSize));
                m_RxState = HuntStart;
                return true;
            }
        }
        if (m_BlockEnd < m_UserDataLength) {
            StartBlock();
            return true;
        }
        return Dispatch();
    }
}

bool CommProtocolDNP3::HeaderComplete()
{
    // The header CRC stands in bytes 8 and 9 and covers the eight bytes before it, start bytes
    // included.
    unsigned short const received = static_cast<unsigned short>(m_Header[8] | (m_Header[9] << 8));
    if (DnpCrc(m_Header, 8) != received) {
        GetMessageHandler()->ReportCommunicationError(CommunicationErrorChecksum);
        GetMessageHandler()->ReportDiscardedBytes(HeaderSize);
        m_RxState = HuntStart;
        return true;
    }
    // LEN counts CTRL, DEST and SRC (5 bytes) plus the user data. A smaller value would make the
    // unsigned subtraction below wrap.
    if (m_Header[2] < 5) {
        GetMessageHandler()->ReportCommunicationError(CommunicationErrorFraming);
        GetMessageHandler()->ReportDiscardedBytes(HeaderSize);
        m_RxState = HuntStart;
        return true;
    }
    m_UserData.ResetBuffer();
    // The largest LEN, 255, gives 250 bytes, which stays within the 256 that m_UserData is created
    // with.
    m_UserDataLength = m_Header[2] - 5u;
    m_BodyCount = 0;
    // Without user data there is no block and no block CRC to wait for, so the frame is complete
    // now.
    if (m_UserDataLength == 0)
        return Dispatch();
    // StartBlock takes the old end as the new start, so the first block needs an end of 0.
    m_BlockEnd = 0;
    StartBlock();
    return true;
}

// Moves the block window on by up to 16 bytes: 20 bytes of user data give 0 to 16, then 16 to 20.
void CommProtocolDNP3::StartBlock()
{
    m_BlockStart = m_BlockEnd;
    unsigned int const rest = m_UserDataLength - m_BlockStart;
    m_BlockEnd = m_BlockStart + (rest < BlockSize ? rest : BlockSize);
    m_RxState = InBlock;
}

bool CommProtocolDNP3::Dispatch()
{
    // The state is reset before the frame is handled, so the receiver hunts again whatever the
    // answer. Header and user data stay readable during the call.
    m_RxState = HuntStart;
    return ProcessRxDataLinkMessage();
}

void CommProtocolDNP3::LogRxFrame()
{
    unsigned char const ctrl = GetRxControl();
    int const dir = (ctrl & CtrlDir) ? 1 : 0;
    // Bit 0x10 means FCV in a frame with PRM set and DFC in one without, and FCB is logged only
    // with PRM set.
    if (ctrl & CtrlPrm)
        PrintVerboseLog("Rx DataLink Frame: LEN=%d, DIR=%d, PRM=1, FCB=%d, FCV=%d, FUNC=%d", GetRxLength(), dir,
                        (ctrl & CtrlFcb) ? 1 : 0, (ctrl & CtrlFcvDfc) ? 1 : 0, ctrl & CtrlFunction);
    else
        PrintVerboseLog("Rx DataLink Frame: LEN=%d, DIR=%d, PRM=0, DFC=%d, FUNC=%d", GetRxLength(), dir,
                        (ctrl & CtrlFcvDfc) ? 1 : 0, ctrl & CtrlFunction);
}

bool CommProtocolDNP3::ProcessRxDataLinkMessage()
{
    LogRxFrame();
    bool const dir = (GetRxControl() & CtrlDir) != 0;
    // A frame from the other end carries the opposite DIR: a master refuses DIR = 1, an outstation
    // DIR = 0.
    if (dir == m_bMaster)
        return false;
    MessageHintsReceive& hints = *GetReceiveMessageHints();
    hints.ResetHints();
    hints.SetIntValue(0, GetRxSource());
    hints.SetIntValue(1, GetRxDestination());
    ForwardRxMessageToMessageHandler(hints, m_UserData);
    return true;
}
