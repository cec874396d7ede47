#pragma once

// The server role of one OPC UA connection in memory, for the tests and the
// benchmark of the OPC UA client link: the bytes the client link sends go to
// Feed, what this side writes collects in m_Written. It answers as a plain
// server does: Hello with an Acknowledge, OpenSecureChannel with a token on
// the None policy, Read with m_Value for every node asked for; any other
// service gets a ServiceFault. Header only.
//
// Encode and Decode put a body in the form every OPC UA request and
// response travels in (the node id of its binary encoding, then its fields)
// and take it out again; HelloBody and EncodedBody give the bytes of a
// request body for a transmit frame.
#include "OpcUAConnectionProtocol.h"
#include "OpcUAHelloMessages.h"
#include "OpcUANodeId.h"
#include "OpcUAServiceMessages.h"
#include "ZVTestOpcUaSecureChannel.h"

#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"

#include <memory>
#include <string>
#include <vector>

class COpcUATestServerConnection : public ZVTestOpcUa::MemoryRole {
public:
    static constexpr uint32_t BadServiceUnsupported = 0x800B0000;

    COpcUATestServerConnection() : MemoryRole(false) {}

    template <class T> static void Encode(T const& message, CBinaryOutput& out)
    {
        OpcUANodeId(0, T::UABinaryEncoding).SaveUAItem(out);
        message.SaveUAItem(out);
    }
    // False when the body is not a T (another encoding id) or does not
    // decode.
    template <class T> static bool Decode(unsigned char const* body, size_t size, T& message)
    {
        BinaryInputFromReadOnlyData in(BinaryStringLengthNotAllowed, body, static_cast<unsigned>(size));
        try {
            OpcUANodeId encoding;
            encoding.LoadUAItem(in);
            if (!(encoding == OpcUANodeId(0, T::UABinaryEncoding)))
                return false;
            message.LoadUAItem(in);
        } catch (CBinaryInput::EOFException const&) {
            return false;
        }
        return true;
    }
    template <class T> static bool Decode(std::vector<unsigned char> const& body, T& message)
    {
        return Decode(body.data(), body.size(), message);
    }
    template <class T> static std::vector<unsigned char> EncodedBody(T const& message)
    {
        BinaryOutputBuffer out(BinaryStringLengthNotAllowed);
        Encode(message, out);
        return BytesOf(out);
    }
    // A Hello of 64 KB buffers for the URL.
    static std::vector<unsigned char> HelloBody(std::string const& url)
    {
        OpcUAHelloRequest hello;
        hello.m_ReceiveBufferSize = 65536;
        hello.m_SendBufferSize = 65536;
        hello.m_EndpointUrl = url;
        BinaryOutputBuffer out(BinaryStringLengthNotAllowed);
        hello.SaveUAItem(out);
        return BytesOf(out);
    }
    static std::vector<unsigned char> BytesOf(BinaryOutputBuffer const& out)
    {
        std::unique_ptr<unsigned char[]> const bytes(out.ToByteArray());
        return std::vector<unsigned char>(bytes.get(), bytes.get() + out.GetTotalDataSize());
    }

    // The protocol's result for the bytes.
    unsigned Feed(std::vector<unsigned char> const& bytes)
    {
        return ProcessReceivedData(static_cast<unsigned>(bytes.size()), bytes.data());
    }
    // What was written since the last call.
    std::vector<unsigned char> TakeWritten()
    {
        std::vector<unsigned char> bytes(m_Written.begin(), m_Written.end());
        m_Written.clear();
        return bytes;
    }
    // An ERR with the code; the connection goes on.
    unsigned SendError(uint32_t code)
    {
        OpcUAErrorMessage error;
        error.m_Error = code;
        error.m_Reason = "refused by the test server";
        BinaryOutputBuffer out(BinaryStringLengthNotAllowed);
        error.SaveUAItem(out);
        return SendUARequest(ERR, "ERR", &out);
    }

    unsigned OpcUACpReceiveConnectionProtocolMessage(UAMessageType type, unsigned, CBinaryInput&) override
    {
        if (type != HEL)
            return ReportGeneralError("Rx unexpected %s", GetLastMessageType());
        return ZVTestOpcUa::AnswerHello(*this);
    }
    unsigned OpcUACpReceiveOPNMessage(unsigned channelId, unsigned, CBinaryInput& body) override
    {
        return ZVTestOpcUa::AnswerOpen(*this, channelId, body, GetCurrentTokenId() + 1, 600000);
    }
    unsigned OpcUACpReceiveMSG(unsigned, unsigned, CBinaryInput& body) override
    {
        OpcUANodeId encoding;
        encoding.LoadUAItem(body);
        MSGToSend answer(GetRxMessageSequenceHeader().m_RequestId);
        if (encoding == OpcUANodeId(0, OpcUAReadRequest::UABinaryEncoding)) {
            OpcUAReadRequest request;
            request.LoadUAItem(body);
            OpcUAReadResponse response;
            response.m_ResponseHeader.m_RequestHandle = request.m_RequestHeader.m_RequestHandle;
            for (size_t i = 0; i < request.m_NodesToRead.size(); ++i) {
                OpcUAVariant value;
                value.SetDouble(m_Value);
                OpcUADataValue result;
                result.SetValue(value);
                response.m_Results.push_back(result);
            }
            Encode(response, answer.m_Body);
        } else {
            OpcUAServiceFault fault;
            fault.m_ResponseHeader.m_ServiceResult = BadServiceUnsupported;
            Encode(fault, answer.m_Body);
        }
        return SendUAMSG(std::move(answer));
    }

    double m_Value = 21.5;
};
