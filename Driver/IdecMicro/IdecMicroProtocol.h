#pragma once

// The framing every IDEC transaction shares. A request is
//   ENQ, the device number (two hex digits), '0', the payload,
//   the block check (two hex digits: the XOR of every byte from the ENQ to
//   the end of the payload), CR.
// A reply, as the link hands it over whole, is
//   ACK or NAK, the device number, a status character, the data,
//   the block check, CR.
// A NAK carries its error code in the two hex digits at offset 4; a reply
// whose status character (offset 3) is '2' is an NG reply with its code at
// the same place; any other reply's data (from offset 4 up to the block
// check) goes to the transaction. The link has checked the block check and
// skipped the echo of the request; the device number of the reply is not
// checked again here.
//
// A reply too short for what is read from it fails the transaction with a
// reply-format error, and nothing is read past its end.
#include "IdecMicroExport.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

class CDeviceError;
class DataAddressRegs;
class IORxFrame;
class IOTxFrameBuffer;
class MessageHintsSend;

class CIdecMicroProtocol {
public:
    static constexpr uint8_t ENQ = 0x05;
    static constexpr uint8_t NAK = 0x15;
    static constexpr uint8_t CR = 0x0D;
    // Bytes before the data of a reply, and after it.
    static constexpr unsigned int ReplyHeaderLength = 4;
    static constexpr unsigned int ReplyTrailerLength = 3;

    explicit CIdecMicroProtocol(uint8_t deviceNumber) : m_DeviceNumber(deviceNumber) {}
    virtual ~CIdecMicroProtocol() = default;

    uint8_t GetDeviceNumber() const { return m_DeviceNumber; }

    // The request frame around the transaction's payload.
    void BuildIdecMicroRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints);
    // True when the transaction is finished (also when it failed).
    bool ProcessIdecMicroReply(IORxFrame const& frame);

    // Appends the address's data-type letter and its four-character operand
    // number (the letter in lower case for a bit write).
    static void PutOperand(IOTxFrameBuffer& frame, DataAddressRegs const& address, bool lowerCaseType = false);

    // Slots supplied by the transaction, in this order.
    virtual void BuildRequestPayload(IOTxFrameBuffer& frame, MessageHintsSend& hints) = 0;
    // The reply's data; true: finished, false: another round.
    virtual bool ProcessResponse(std::span<uint8_t const> data) = 0;
    virtual void ProcessErrorResponse(CDeviceError const& error) = 0;
    // A reply that does not have the layout it is read by.
    virtual void ProcessReplyFormatError(std::string const& text) = 0;

private:
    uint8_t m_DeviceNumber;
    std::vector<uint8_t> m_Reply;
};
