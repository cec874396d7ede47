#pragma once

// The bodies of the connection messages HEL, ACK and ERR (after the
// message header).
#include "OpcUAType.h"

#include <cstdint>

// Hello.
struct OPCUA_STACK_API OpcUAHelloRequest : OpcUAStructure<OpcUAHelloRequest> {
    static constexpr uint32_t UADataType = 0;
    static OpcUATypeInfo const TypeInfo;

    uint32_t m_ProtocolVersion = 0;
    uint32_t m_ReceiveBufferSize = 0;
    uint32_t m_SendBufferSize = 0;
    uint32_t m_MaxMessageSize = 0;
    uint32_t m_MaxChunkCount = 0;
    OpcUAString m_EndpointUrl;
};

// Acknowledge.
struct OPCUA_STACK_API OpcUAHelloResponse : OpcUAStructure<OpcUAHelloResponse> {
    static constexpr uint32_t UADataType = 0;
    static OpcUATypeInfo const TypeInfo;

    uint32_t m_ProtocolVersion = 0;
    uint32_t m_ReceiveBufferSize = 0;
    uint32_t m_SendBufferSize = 0;
    uint32_t m_MaxMessageSize = 0;
    uint32_t m_MaxChunkCount = 0;

    // The Acknowledge body; false when it does not decode.
    bool LoadHelloResponse(CBinaryInput& in);
};

// Error.
struct OPCUA_STACK_API OpcUAErrorMessage : OpcUAStructure<OpcUAErrorMessage> {
    static constexpr uint32_t UADataType = 0;
    static OpcUATypeInfo const TypeInfo;

    uint32_t m_Error = 0;
    OpcUAString m_Reason;
};
