#pragma once

// FINS frames that arrive one per received chunk (a datagram). Each request
// the driver sends carries its complete 10-byte FINS header (ICF, RSV, GCT,
// DNA, DA1, DA2, SNA, SA1, SA2, SID) and goes out unchanged; the protocol
// remembers its destination (DNA, DA1, DA2) and service id, and accepts only
// the reply from that destination with that service id: ICF 0xC0, source
// (SNA, SA1, SA2) equal to the request's destination, the same SID, more
// than 13 bytes. The handler gets the reply without its FINS header (command
// code, end code and data). Anything else, and a datagram whose reply would
// not fit the 4096-byte receive frame, is counted as discarded bytes; the
// driver's transaction goes on waiting.
#include "CommProtocol.h"
#include "CommProtocolsExport.h"
#include "IORxFrameBuffer.h"

class COMMPROTOCOLS_API CommProtocolOmronFINS : public CommProtocol {
public:
    static constexpr unsigned int HeaderLength = 10;
    static constexpr unsigned int ReceiveFrameSize = 4096;
    static constexpr unsigned char ResponseICF = 0xC0;

    CommProtocolOmronFINS(CFullDuplexIO* io, CCommMessageHandler* handler, std::string const& name, bool verbose);

    // Remembers the request's addresses and service id, then sends it
    // unchanged.
    void SendDataMessage(IOTxFrameBuffer const& frame, MessageHintsSend const& hints) override;
    // Judges the chunk as one reply; false when it was discarded.
    bool IOReceiveData(unsigned int addressLength, void const* address, unsigned int count,
                       unsigned char const* bytes) override;
    // Nothing is held between datagrams: nothing to do.
    void IOLinkFailed() override;

    // Takes DNA, DA1, DA2 (bytes 3-5) and SID (byte 9) of a request as the
    // values a reply must match; bytes the request does not have are left as
    // they were.
    void SetRequestInformationFromFINSRequest(IOTxFrameBuffer const* frame);

    unsigned char GetExpectedNetwork() const { return m_ExpectedNetwork; }
    unsigned char GetExpectedNode() const { return m_ExpectedNode; }
    unsigned char GetExpectedUnit() const { return m_ExpectedUnit; }
    unsigned char GetExpectedServiceId() const { return m_ExpectedServiceId; }

private:
    IORxFrameBuffer m_RxFrame {ReceiveFrameSize};
    unsigned char m_ExpectedNetwork = 0;
    unsigned char m_ExpectedNode = 0;
    unsigned char m_ExpectedUnit = 0;
    unsigned char m_ExpectedServiceId = 0;
};
