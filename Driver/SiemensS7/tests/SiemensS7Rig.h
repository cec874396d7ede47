#pragma once

// Runs an S7 transaction the way a channel's queue does, against scripted
// PLC replies: begin, build each request, hand it the reply the script makes
// for that request's PDU reference (or a reply time-out), until the
// transaction finishes or the script runs out. Builds reply PDUs and their
// ISO-on-TCP and PPI frames, and S7 addresses.
#include "ChannelTrans.h"
#include "DataAddressRegsSiemensS7.h"
#include "IORxFrameByteArray.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsReceive.h"
#include "MessageHintsSend.h"
#include "PDUProtocolParameters.h"
#include "SiemensS7ProtocolPDU.h"
#include "TextInputZVString.h"
#include "TransactionAllocatorUint16.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace s7_test {

using Bytes = std::vector<uint8_t>;
// The reply to a request with that PDU reference; none: no reply (time-out).
using Reply = std::function<std::optional<Bytes>(uint16_t reference)>;

inline std::string Hex(Bytes const& bytes)
{
    std::string text;
    char digits[4];
    for (uint8_t byte : bytes) {
        std::snprintf(digits, sizeof digits, text.empty() ? "%02X" : " %02X", byte);
        text += digits;
    }
    return text;
}

inline void PutU16(Bytes& bytes, unsigned int value)
{
    bytes.push_back(static_cast<uint8_t>(value >> 8));
    bytes.push_back(static_cast<uint8_t>(value));
}

inline Bytes Cat(Bytes a, Bytes const& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A reply PDU: an acknowledgement with data (type 3, error word) or user
// data (type 7, no error word in the header).
inline Bytes AckPDU(uint16_t reference, Bytes const& parameters, Bytes const& data, uint16_t error = 0)
{
    Bytes pdu = {0x32, 0x03, 0x00, 0x00};
    PutU16(pdu, reference);
    PutU16(pdu, static_cast<unsigned int>(parameters.size()));
    PutU16(pdu, static_cast<unsigned int>(data.size()));
    PutU16(pdu, error);
    return Cat(Cat(pdu, parameters), data);
}

inline Bytes UserDataPDU(uint16_t reference, Bytes const& parameters, Bytes const& data)
{
    Bytes pdu = {0x32, 0x07, 0x00, 0x00};
    PutU16(pdu, reference);
    PutU16(pdu, static_cast<unsigned int>(parameters.size()));
    PutU16(pdu, static_cast<unsigned int>(data.size()));
    return Cat(Cat(pdu, parameters), data);
}

// User-data reply parameters with the error word.
inline Bytes UserDataParameters(uint16_t error = 0)
{
    Bytes parameters = {0x00, 0x01, 0x12, 0x08, 0x12, 0x84, 0x01, 0x01, 0x00, 0x00};
    PutU16(parameters, error);
    return parameters;
}

inline Bytes IsoTcp(Bytes const& pdu)
{
    Bytes frame = {0x03, 0x00};
    PutU16(frame, static_cast<unsigned int>(pdu.size() + 7));
    frame.insert(frame.end(), {0x02, 0xF0, 0x80});
    return Cat(frame, pdu);
}

// A PPI variable frame as the link passes it up: 68 LE LEr 68 DA SA FC PDU
// FCS 16.
inline Bytes PpiFrame(Bytes const& pdu)
{
    uint8_t const length = static_cast<uint8_t>(pdu.size() + 3);
    Bytes frame = {0x68, length, length, 0x68, 0x00, 0x02, 0x08};
    frame = Cat(frame, pdu);
    frame.insert(frame.end(), {0x00, 0x16});
    return frame;
}

// The item reply data of a read: return code, transport 0x04, bit length,
// the bytes.
inline Bytes ReadItemData(Bytes const& bytes, uint8_t code = 0xFF)
{
    Bytes data = {code, 0x04};
    PutU16(data, static_cast<unsigned int>(bytes.size() * 8));
    return Cat(data, bytes);
}

inline Reply Ack(Bytes parameters, Bytes data)
{
    return [=](uint16_t reference) { return IsoTcp(AckPDU(reference, parameters, data)); };
}

inline Reply NoReply()
{
    return [](uint16_t) { return std::optional<Bytes>(); };
}

// The PLC's side of one MPI application-layer exchange: its
// acknowledgement of our message number, its data message (number plcNumber)
// carrying the reply PDU, then nothing for our acknowledgement, which
// expects no reply. Extended: the three-byte address prefix.
inline std::vector<Reply> MpiReplies(std::function<Bytes(uint16_t)> pdu, uint8_t number = 0, uint8_t plcNumber = 7,
                                     bool extended = false)
{
    Bytes const prefix = extended ? Bytes{0x04, 0x82, 0x00} : Bytes{0x00};
    return {
        [=](uint16_t) { return std::optional<Bytes>(Cat(prefix, {0x0C, 0x14, 0x03, 0xB0, 0x01, number})); },
        [=](uint16_t reference) {
            return std::optional<Bytes>(Cat(Cat(prefix, {0x0C, 0x14, 0x03, 0xF1, plcNumber}), pdu(reference)));
        },
        [](uint16_t) { return std::optional<Bytes>(Bytes{}); },
    };
}

inline PDUProtocolParameters Parameters(uint8_t protocol, uint16_t maximumPDULength = 240)
{
    PDUProtocolParameters parameters;
    parameters.m_Protocol = protocol;
    parameters.m_MaximumPDULength = maximumPDULength;
    parameters.m_PPI.m_DestinationAddress = 2;
    parameters.m_PPI.m_SourceAddress = 0;
    return parameters;
}

inline DataAddressRegsSiemensS7 Address(char const* text)
{
    DataAddressRegsSiemensS7 address;
    TextInputZVString in(text, "Address");
    if (!address.ParseAddress(in))
        throw std::invalid_argument(std::string("not an S7 address: ") + text);
    return address;
}

struct TransactionRun {
    bool m_bBegun = false;
    bool m_bFinished = false;
    std::vector<Bytes> m_Sent;
};

inline TransactionRun RunTransaction(CChannelTrans& transaction, SiemensS7ProtocolPDU& pdu,
                                     std::vector<Reply> const& replies)
{
    TransactionRun run;
    run.m_bBegun = transaction.BeginTransaction(1);
    if (!run.m_bBegun)
        return run;
    for (unsigned int step = 0; step < replies.size(); ++step) {
        IOTxFrameBuffer frame;
        frame.ResetTxFrame();
        MessageHintsSend hints;
        transaction.BuildRequestFrame(step, frame, hints);
        Bytes sent;
        for (unsigned int i = 0; i < frame.GetLength(); ++i)
            sent.push_back(frame.GetByte(i));
        run.m_Sent.push_back(sent);
        std::optional<Bytes> const reply = replies[step](pdu.GetPDUReference());
        bool finished = false;
        if (reply) {
            IORxFrameByteArray const received(reply->data(), static_cast<unsigned int>(reply->size()));
            MessageHintsReceive receivedHints(0);
            unsigned int consumed = received.GetLength();
            finished = transaction.ProcessReplyFrame(step, receivedHints, received, consumed);
        } else {
            finished = transaction.ProcessReplyFailure(step, 2);
        }
        if (finished) {
            run.m_bFinished = true;
            break;
        }
    }
    return run;
}

} // namespace s7_test
