#pragma once

// Runs an Allen-Bradley transaction the way a channel's queue does, with the
// PLC's replies given as a script: begin, then build each step's request and
// hand it the next reply until the transaction finishes or the script runs
// out. DF1 replies get the TNS of the request they answer unless the script
// says otherwise. Also builds addresses and parameters.
#include "AllenBradleyProtocolParameters.h"
#include "ChannelTrans.h"
#include "DataAddressRegsAllenBradley.h"
#include "FakeChannel.h"
#include "IORxFrameByteArray.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsReceive.h"
#include "MessageDecoderDF1.h"
#include "MessageHintsSend.h"
#include "TextInputZVString.h"

#include <cstdio>
#include <string>
#include <vector>

namespace ab_test {

using Bytes = std::vector<unsigned char>;

inline std::string Hex(Bytes const& bytes)
{
    std::string text;
    char digits[4];
    for (unsigned char byte : bytes) {
        std::snprintf(digits, sizeof digits, text.empty() ? "%02X" : " %02X", byte);
        text += digits;
    }
    return text;
}

inline Bytes BytesOf(IOTxFrameBuffer const& frame)
{
    Bytes bytes;
    for (unsigned int i = 0; i < frame.GetLength(); ++i)
        bytes.push_back(frame.GetByte(i));
    return bytes;
}

// A DF1 full-duplex frame with a BCC: DLE STX, the data (no DLE in it), DLE
// ETX, the check.
inline std::string Df1Frame(Bytes const& data)
{
    Bytes frame{0x10, 0x02};
    frame.insert(frame.end(), data.begin(), data.end());
    frame.push_back(0x10);
    frame.push_back(0x03);
    frame.push_back(CMessageDecoderDF1::CalcBCC(0, data.data(), static_cast<unsigned int>(data.size())));
    return Hex(frame);
}

struct Reply {
    Bytes m_Bytes;
    // Copy the request's TNS into bytes 4 and 5 (a DF1 reply).
    bool m_bEchoTNS = true;
};

// A DF1 reply from station 1 to station 0: CMD 0x4F, the status, the TNS
// (filled in by the runner) and the data.
inline Reply Df1Reply(unsigned char sts, Bytes data = {})
{
    Bytes bytes{0x00, 0x01, 0x4F, sts, 0x00, 0x00};
    bytes.insert(bytes.end(), data.begin(), data.end());
    return Reply{bytes, true};
}

// A SendRRData reply on session 0 around a CIP reply: header, interface
// handle, timeout, two items (null address, unconnected data).
inline Bytes EipReply(Bytes const& cip, uint32_t status = 0, uint16_t items = 2)
{
    uint16_t const length = static_cast<uint16_t>(16 + cip.size());
    Bytes bytes{0x6F, 0x00, static_cast<unsigned char>(length), static_cast<unsigned char>(length >> 8), 0, 0, 0, 0,
                static_cast<unsigned char>(status), static_cast<unsigned char>(status >> 8),
                static_cast<unsigned char>(status >> 16), static_cast<unsigned char>(status >> 24)};
    bytes.resize(24, 0);
    for (unsigned char byte : {0, 0, 0, 0, 0, 0, static_cast<int>(items & 0xFF), items >> 8, 0, 0, 0, 0, 0xB2, 0,
                               static_cast<int>(cip.size() & 0xFF), static_cast<int>(cip.size() >> 8)})
        bytes.push_back(byte);
    bytes.insert(bytes.end(), cip.begin(), cip.end());
    return bytes;
}

struct TransactionRun {
    bool m_bBegun = false;
    bool m_bFinished = false;
    std::vector<std::string> m_Sent;
    std::vector<unsigned int> m_ReplyEstimates;
};

inline TransactionRun RunTransaction(CChannelTrans& transaction, std::vector<Reply> const& replies)
{
    TransactionRun run;
    run.m_bBegun = transaction.BeginTransaction(1);
    if (!run.m_bBegun)
        return run;
    for (unsigned int step = 0; step < replies.size(); ++step) {
        IOTxFrameBuffer frame;
        MessageHintsSend hints;
        transaction.BuildRequestFrame(step, frame, hints);
        Bytes const request = BytesOf(frame);
        run.m_Sent.push_back(Hex(request));
        run.m_ReplyEstimates.push_back(hints.GetReplyEstimate());
        Bytes reply = replies[step].m_Bytes;
        if (replies[step].m_bEchoTNS && reply.size() >= 6 && request.size() >= 6) {
            reply[4] = request[4];
            reply[5] = request[5];
        }
        IORxFrameByteArray const received(reply.data(), static_cast<unsigned int>(reply.size()));
        MessageHintsReceive receivedHints(0);
        unsigned int consumed = received.GetLength();
        if (transaction.ProcessReplyFrame(step, receivedHints, received, consumed)) {
            run.m_bFinished = true;
            break;
        }
    }
    return run;
}

inline DataAddressRegsAllenBradley Address(std::string const& text)
{
    DataAddressRegsAllenBradley address;
    TextInputZVString in(text, "Address");
    if (!address.ParseAddress(in))
        std::printf("'%s' does not parse\n", text.c_str());
    return address;
}

// DF1 full duplex from station 0 to station 1; typed logical addressing
// unless ptl is false (a PLC-5).
inline AllenBradleyProtocolParameters Df1Parameters(bool ptl = true)
{
    AllenBradleyProtocolParameters parameters;
    parameters.m_LinkKind = ABLinkDF1FullDuplex;
    parameters.m_Tries = 2;
    parameters.m_SourceNode = 0;
    parameters.m_DestinationNode = 1;
    parameters.m_ProtectedTypedLogical = ptl ? 1 : 0;
    return parameters;
}

// EtherNet/IP to a Logix controller: no route path, session 0, one try.
inline AllenBradleyProtocolParameters LogixParameters()
{
    AllenBradleyProtocolParameters parameters;
    parameters.m_LinkKind = ABLinkEthernetIP;
    parameters.m_Tries = 1;
    parameters.m_LogixFamily = 1;
    return parameters;
}

// The CIP request of a SendRRData frame without a route path (after the
// 24-byte header and the 16 bytes of interface, time-out and items).
inline std::string CipOf(std::string const& sentHex)
{
    return sentHex.size() > 120 ? sentHex.substr(120) : std::string();
}

// A SendRRData reply carrying the CIP reply of service with the general
// status and the data.
inline Bytes CipReply(unsigned char service, unsigned char status, Bytes const& data = {})
{
    Bytes cip{static_cast<unsigned char>(service | 0x80), 0, status, 0};
    cip.insert(cip.end(), data.begin(), data.end());
    return EipReply(cip);
}

} // namespace ab_test
