#pragma once

// The requesting end of the MELSEC MC protocol in the binary 1E and 3E
// frames over TCP or UDP. Requests go out exactly as the driver built them;
// each received chunk (a datagram, or a TCP read) is one response, forwarded
// whole when its length fits its subheader and reported as discarded bytes
// otherwise. Over TCP (no sender address) a 3E response is gathered across
// reads until its data-length field is satisfied, since TCP keeps no message
// boundaries; a new request drops what is gathered. The driver's transaction
// time-out ends a request that gets no usable response.
#include "CommProtocol.h"
#include "IORxFrameBuffer.h"

class COMMPROTOCOLS_API CommProtocolMelsecEthernetMaster : public CommProtocol {
public:
    static constexpr unsigned int ResponseBufferSize = 4096;
    static constexpr unsigned int Header3ELength = 9;

    CommProtocolMelsecEthernetMaster(CFullDuplexIO* io, CCommMessageHandler* handler, std::string const& name,
                                     bool verbose);

    // Drops a partly gathered 3E response (reported), then sends the frame
    // unchanged.
    void SendDataMessage(IOTxFrameBuffer const& frame, MessageHintsSend const& hints) override;
    bool IOReceiveData(unsigned int addressLength, void const* address, unsigned int count,
                       unsigned char const* bytes) override;
    void IOLinkFailed() override;

private:
    bool Discard(unsigned int count);
    bool Forward();
    bool Gather3E(unsigned int count, unsigned char const* bytes);

    IORxFrameBuffer m_Response {ResponseBufferSize};
    bool m_bGathering = false;
};
