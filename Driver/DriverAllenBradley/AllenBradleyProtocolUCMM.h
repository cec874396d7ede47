#pragma once

// The unconnected-message side every CIP transaction inherits. On
// EtherNet/IP its CIP request goes in a SendRRData encapsulation; over DF1
// (and through a serial-to-Ethernet interface module) it travels inside a
// PCCC packet (CMD 0x0B), whose reply may come back in fragments that are
// collected here before the CIP reply is read.
//
// The collected reply is bounded by MaxReassembledReply: a longer sequence,
// or a middle or last fragment without a first one, fails the transaction
// as a reply-format error. Nothing here reads past a received frame.
#include "AllenBradleyProtocolDF1.h"
#include "AllenBradleyProtocolEthernetIP.h"
#include "AllenBradleyProtocolParameters.h"

#include <cstdint>
#include <vector>

class CAllenBradleyTNS;
class CChannelTrans;
class CDeviceError;
class IORxFrame;
class IOTxFrameBuffer;
class MessageHintsSend;

class AllenBradleyProtocolUCMM : public AllenBradleyProtocolDF1, public AllenBradleyProtocolEthernetIP {
public:
    // The largest CIP reply the Logix transactions accept.
    static constexpr unsigned int MaxReassembledReply = 64 * 1024;
    static constexpr uint8_t CIPOverPCCCCommand = 0x0B;
    static constexpr uint8_t FragmentMiddle = 0x02;
    static constexpr uint8_t FragmentLast = 0x03;
    static constexpr uint8_t FragmentFirst = 0x04;

    // transaction: the transaction this is part of, which this side fails;
    // tns: the channel's counter (CIP over PCCC numbers its requests).
    AllenBradleyProtocolUCMM(CChannelTrans& transaction, AllenBradleyProtocolParameters const& parameters,
                             CAllenBradleyTNS& tns);
    ~AllenBradleyProtocolUCMM() override;

    void BuildAllenBradleyRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints);
    // True: finished (successfully or failed); false: another request is
    // due (the next fragment or page).
    bool ProcessAllenBradleyReply(IORxFrame const& frame);

    uint16_t GetRequestTNS() const { return m_TNS; }
    bool IsCollectingFragments() const { return m_bContinuation; }

protected:
    // CIP over PCCC: CMD 0x0B, STS 0, a new TNS, then 00 00 and the CIP
    // request, or 05 and the sequence byte while fragments are collected.
    void BuildPCCCRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    bool ProcessPCCCReply(IORxFrame const& frame) override;
    // The CIP reply: its general status checked, its data handed to
    // ProcessUCMMReplyData.
    bool ProcessUCMMReply(IORxFrame const& frame) override;
    bool ProcessErrorResponse(CDeviceError const& error) override;
    bool ProcessShortReply(unsigned int received, unsigned int needed) override;
    // The reply data after the CIP status; partial is true for general
    // status 0x06 (more to come).
    virtual bool ProcessUCMMReplyData(IORxFrame const& data, bool partial) = 0;

    CChannelTrans& m_Transaction;
    uint32_t m_LinkKind;
    CAllenBradleyTNS* m_pTNSCounter;
    uint16_t m_TNS = 0;
    bool m_bContinuation = false;
    uint8_t m_FragmentSequence = 0;
    std::vector<uint8_t> m_Reassembly;
};
