#pragma once

// The EtherNet/IP encapsulation of a request: a SendRRData command on the
// channel's session carrying either an unconnected CIP request (with an
// Unconnected Send through the route path when there is one) or, for a PLC
// behind a serial-to-Ethernet interface module, a PCCC packet. The
// transaction supplies what goes inside and takes what comes back.
#include "CIPRoutePath.h"

#include <cstdint>

class CDeviceError;
class IORxFrame;
class IOTxFrameBuffer;
class MessageHintsSend;
struct AllenBradleyProtocolParameters;

class AllenBradleyProtocolEthernetIP {
public:
    static constexpr unsigned int EncapsulationHeaderSize = 24;
    static constexpr uint16_t SendRRDataCommand = 0x006F;
    static constexpr uint16_t RegisterSessionCommand = 0x0065;

    virtual ~AllenBradleyProtocolEthernetIP() = default;

protected:
    explicit AllenBradleyProtocolEthernetIP(AllenBradleyProtocolParameters const& parameters);

    // The CIP request (service, path, data).
    virtual void BuildUCMMRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints) = 0;
    // The PCCC packet of an interface-module request.
    virtual void BuildPCCCRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints) = 0;
    // The CIP reply and the PCCC reply. True: finished; false: another
    // request is due.
    virtual bool ProcessUCMMReply(IORxFrame const& frame) = 0;
    virtual bool ProcessPCCCReply(IORxFrame const& frame) = 0;
    // Fails the transaction with the error; finished.
    virtual bool ProcessErrorResponse(CDeviceError const& error) = 0;
    // Fails the transaction as a reply-format error; finished.
    virtual bool ProcessShortReply(unsigned int received, unsigned int needed) = 0;

    void BuildSendRRDataRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints);
    bool ProcessEthernetIPReply(IORxFrame const& frame);

    // The encapsulation header with the length left 0; returns where it
    // starts.
    static unsigned int PutEncapsulationHeader(IOTxFrameBuffer& frame, uint16_t command, uint32_t session,
                                               uint64_t senderContext);

    uint32_t m_PeerIPv4Address;
    uint32_t m_SessionHandle;
    uint64_t m_SenderContext;
    uint8_t m_InterfaceModule;
    CIPRoutePath m_RoutePath;
};
