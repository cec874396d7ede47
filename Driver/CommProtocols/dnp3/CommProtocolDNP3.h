#pragma once

// DNP3 data-link frames (FT3) on one port: a receiver that cuts frames out of
// the received bytes one byte at a time. A frame is 0x05 0x64, LEN, CTRL,
// DEST and SRC (16-bit little-endian each) and the header CRC, then LEN - 5
// user-data bytes in blocks of at most 16, each followed by its CRC (both
// CRCs CRC-16/DNP, low byte first). Every good frame goes to the virtual
// ProcessRxDataLinkMessage, which in this class forwards the user data to the
// handler with hint 0 = SRC and hint 1 = DEST. The protocol id is 0.
#include "CommProtocol.h"
#include "CommProtocolsExport.h"
#include "IORxFrameBuffer.h"

class COMMPROTOCOLS_API CommProtocolDNP3 : public CommProtocol {
public:
    // CTRL bits.
    static constexpr unsigned char CtrlDir = 0x80;
    static constexpr unsigned char CtrlPrm = 0x40;
    static constexpr unsigned char CtrlFcb = 0x20;
    static constexpr unsigned char CtrlFcvDfc = 0x10;
    static constexpr unsigned char CtrlFunction = 0x0F;
    static constexpr unsigned int HeaderSize = 10;
    static constexpr unsigned int BlockSize = 16;
    static constexpr unsigned int MaxUserData = 250;

    // master: this end is the master (it sets DIR and refuses frames with
    // DIR set).
    CommProtocolDNP3(CFullDuplexIO* io, CCommMessageHandler* handler, std::string const& name, bool verbose,
                     bool master);
    ~CommProtocolDNP3() override = default;

    // Feeds the bytes to the receiver. A frame whose processing reports false
    // drops the rest of the chunk, and the answer is false.
    bool IOReceiveData(unsigned int addressLength, void const* address, unsigned int count,
                       unsigned char const* bytes) override;
    // Back to hunting for 0x05; a partly received frame is forgotten.
    void IOLinkFailed() override;

    // One good frame (header and user data as held by the receiver). True
    // when it was taken, false when it was refused.
    virtual bool ProcessRxDataLinkMessage();

    bool IsMaster() const { return m_bMaster; }

protected:
    unsigned char GetRxLength() const { return m_Header[2]; }
    unsigned char GetRxControl() const { return m_Header[3]; }
    unsigned short GetRxDestination() const { return static_cast<unsigned short>(m_Header[4] | (m_Header[5] << 8)); }
    unsigned short GetRxSource() const { return static_cast<unsigned short>(m_Header[6] | (m_Header[7] << 8)); }
    IORxFrameBuffer const& GetRxUserData() const { return m_UserData; }
    // The verbose log line of the frame just received.
    void LogRxFrame();

private:
    bool ProcessRxByte(unsigned char byte);
    bool HeaderComplete();
    void StartBlock();
    bool Dispatch();

    bool m_bMaster;
    int m_RxState = 0;
    unsigned char m_Header[HeaderSize] = {};
    unsigned int m_HeaderCount = 0;
    unsigned int m_UserDataLength = 0;
    unsigned int m_BlockStart = 0;
    unsigned int m_BlockEnd = 0;
    unsigned int m_BodyCount = 0;
    IORxFrameBuffer m_UserData {256};
    bool m_bLowCrcSeen = false;
    unsigned short m_BlockCrc = 0;
};
