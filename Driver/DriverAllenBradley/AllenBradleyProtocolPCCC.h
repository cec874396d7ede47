#pragma once

// The PCCC side every data-file transaction inherits: it wraps the PCCC
// command packet {CMD, STS, TNS, FNC, data} for the channel's link (DF1, CSP
// v4, or the CIP execute-PCCC request that EtherNet/IP carries), checks the
// reply's TNS and status, turns PCCC status codes into device errors, and
// encodes data-file addresses.
//
// A reply too short for what it must hold fails the transaction as a reply
// format error: nothing here reads past the received frame, and every part
// of a reply is read through a window that ends where that part ends.
#include "AllenBradleyProtocolCSPv4.h"
#include "AllenBradleyProtocolDF1.h"
#include "AllenBradleyProtocolEthernetIP.h"
#include "AllenBradleyProtocolParameters.h"

#include <cstdint>

class CChannelTrans;
class CDeviceError;
class DataAddressRegsAllenBradley;
class IORxFrame;
class IOTxFrameBuffer;
class MessageHintsSend;

// PCCC command and function codes.
namespace PCCCCode {
constexpr uint8_t DiagnosticCommand = 0x06;
constexpr uint8_t DiagnosticStatus = 0x03;
constexpr uint8_t TypedCommand = 0x0F;
constexpr uint8_t WordRangeWrite = 0x00;
constexpr uint8_t WordRangeRead = 0x01;
constexpr uint8_t ReadModifyWrite = 0x26;
// Protected typed logical reads and writes with two (file, element) or
// three (file, element, sub-element) address fields.
constexpr uint8_t TypedReadTwoFields = 0xA1;
constexpr uint8_t TypedReadThreeFields = 0xA2;
constexpr uint8_t TypedWriteTwoFields = 0xA9;
constexpr uint8_t TypedWriteThreeFields = 0xAA;
constexpr uint8_t TypedMaskedWrite = 0xAB;
// The reply estimate of a request whose reply carries no data.
constexpr unsigned int NoDataReplyEstimate = 16;
} // namespace PCCCCode

class AllenBradleyProtocolPCCC : public AllenBradleyProtocolCSPv4,
                                 public AllenBradleyProtocolDF1,
                                 public AllenBradleyProtocolEthernetIP {
public:
    // CMD, STS and TNS.
    static constexpr unsigned int PCCCReplyHeaderSize = 4;

    // A word read or write goes in parts of at most this many words.
    static constexpr unsigned int MaxWordsPerPart = 41;
    static unsigned int GetPartCount(unsigned int words) { return (words + MaxWordsPerPart - 1) / MaxWordsPerPart; }
    // Words of part k (0-based) of a transfer of words.
    static unsigned int GetPartWords(unsigned int words, unsigned int part)
    {
        unsigned int const first = part * MaxWordsPerPart;
        return first >= words ? 0 : (words - first < MaxWordsPerPart ? words - first : MaxWordsPerPart);
    }

    // transaction: the transaction this is part of, which the PCCC side
    // fails; tns: the channel's counter.
    AllenBradleyProtocolPCCC(CChannelTrans& transaction, AllenBradleyProtocolParameters const& parameters,
                             CAllenBradleyTNS& tns);
    ~AllenBradleyProtocolPCCC() override;

    // Takes the channel's next TNS and builds the request of this round.
    void BuildNextRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints);
    // Records the TNS and builds the envelope of the link kind around the
    // PCCC packet (BuildPCCCRequest).
    void BuildAllenBradleyRequest(uint32_t transactionId, uint16_t tns, IOTxFrameBuffer& frame,
                                  MessageHintsSend& hints);
    // Unwraps and checks the reply. True: the transaction is finished
    // (successfully or failed); false: another round is due.
    bool ProcessAllenBradleyReply(uint32_t transactionId, IORxFrame const& frame);

    // A PCCC address field: up to 254 one byte, else 0xFF and the value as
    // u16.
    static void EncodeAddressField(unsigned int value, IOTxFrameBuffer& frame);
    // The file, element and sub-element of the address moved on by
    // wordOffset words, as protected typed logical fields (file, file type,
    // element, sub-element) or, for a PLC-5, as a logical binary address
    // (level mask 0x0F, 0, file, element, sub-element).
    void EncodeDataAddress(DataAddressRegsAllenBradley const& address, unsigned int wordOffset,
                           IOTxFrameBuffer& frame) const;

    bool IsProtectedTypedLogical() const { return m_Parameters.m_ProtectedTypedLogical != 0; }
    // The TNS of the request in flight.
    uint16_t GetRequestTNS() const { return m_TNS; }

protected:
    // Writes the PCCC packet: CMD, STS, TNS, FNC and data.
    void BuildPCCCRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints) override = 0;
    // The packet {CMD, STS, TNS, data}: TNS and status checked, the data
    // handed to ProcessPCCCReplyData.
    bool ProcessPCCCReply(IORxFrame const& packet) override;
    // Fails the transaction with the device error; finished.
    bool ProcessErrorResponse(CDeviceError const& error) override;
    bool ProcessShortReply(unsigned int received, unsigned int needed) override;
    // The CIP execute-PCCC request around the PCCC packet, and its reply.
    void BuildUCMMRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    bool ProcessUCMMReply(IORxFrame const& frame) override;
    // The reply's data (after CMD, STS and TNS). True: finished; false:
    // another round is due.
    virtual bool ProcessPCCCReplyData(IORxFrame const& data) = 0;

    // CMD, STS 0, the request's TNS and FNC.
    void PutPCCCHeader(IOTxFrameBuffer& frame, uint8_t command, uint8_t function) const;
    // Fails as a reply format error when the data holds fewer than needed
    // bytes; true when it failed.
    bool FailWhenShorterThan(IORxFrame const& data, unsigned int needed);

    CChannelTrans& m_Transaction;
    CAllenBradleyTNS& m_TNSCounter;
    uint32_t m_LinkKind;
    uint16_t m_TNS = 0;
};
