#pragma once

// The ASCII serial frames of the MC protocol (formats 1 to 4, 1C frames and
// QnA-compatible 3C frames) around a transaction's character area, and the
// dispatch of a reply to the transaction's error or normal handler.
//
// Frame head: ENQ (format 2: ENQ and the block number; format 3: STX), then
// the address: 1C station and PC, 3C "F9", station, "00", PC, "00". Tail:
// the sum check (format 3: ETX before it; format 4: CR LF after it), the
// 8-bit sum of every byte after the first as 2 hex digits.
#include "MelsecProtocolParameters.h"

#include <cstdint>

class CDeviceError;
class IORxFrame;
class IOTxFrameBuffer;
class MessageHintsSend;

enum MelsecAsciiFrameFormat : int { MelsecAsciiFrame1C = 0, MelsecAsciiFrame3C = 1 };

class CMelsecProtocolSerial {
public:
    static constexpr unsigned char ENQ = 0x05;
    static constexpr unsigned char STX = 0x02;
    static constexpr unsigned char ETX = 0x03;
    static constexpr unsigned char ACK = 0x06;
    static constexpr unsigned char NAK = 0x15;
    static constexpr unsigned char CR = 0x0D;
    static constexpr unsigned char LF = 0x0A;
    // The station field of a 3C frame's address.
    static constexpr unsigned char FrameId3C = 0xF9;

    explicit CMelsecProtocolSerial(MelsecProtocolParameters const& parameters) : m_SerialParameters(parameters) {}
    virtual ~CMelsecProtocolSerial() = default;

    MelsecProtocolParameters const& GetSerialParameters() const { return m_SerialParameters; }

    // A request: head, address, the character area the transaction builds,
    // tail.
    void BuildSerialAsciiRequest(MelsecAsciiFrameFormat format, unsigned int block, uint8_t station, uint8_t pc,
                                 IOTxFrameBuffer& frame, MessageHintsSend& hints);
    // The acknowledgement of a 1C reply that carried data; no sum check, no
    // reply expected.
    void BuildSerialAsciiAck1C(unsigned int block, uint8_t station, uint8_t pc, IOTxFrameBuffer& frame,
                               MessageHintsSend& hints) const;

    // An empty frame (what follows a request that expects no reply) goes to
    // the normal handler unchanged; otherwise the station field selects 3C
    // (0xF9) or 1C processing. Returns the handler's result: true when the
    // transaction is finished.
    bool ProcessSerialAsciiReply(IORxFrame const& frame);
    // NAK replies (format 3: "NN") go to the error handler with their code,
    // anything else as a window from the data onward to the normal handler.
    // A NAK without a valid code is rejected (false) and nothing is called.
    bool ProcessSerialAsciiReply1C(IORxFrame const& frame);
    bool ProcessSerialAsciiReply3C(IORxFrame const& frame);

protected:
    virtual void BuildSerialAsciiCharacterAreaA(MelsecAsciiFrameFormat format, IOTxFrameBuffer& frame,
                                                MessageHintsSend& hints) = 0;
    virtual bool ProcessSerialAsciiErrorResponse(CDeviceError const& error) = 0;
    virtual bool ProcessSerialAsciiNormalResponse(IORxFrame const& data) = 0;
    // A reply that ends before its data starts; the result is returned as
    // the reply's.
    virtual bool ProcessMelsecMalformedReply(char const* what) = 0;

    MelsecProtocolParameters m_SerialParameters;

private:
    void PutSerialHead(unsigned int block, IOTxFrameBuffer& frame) const;
    bool ProcessNak(IORxFrame const& frame, unsigned int offset, unsigned int digits, bool is3C);
    bool ProcessData(IORxFrame const& frame, unsigned int offset);
};
