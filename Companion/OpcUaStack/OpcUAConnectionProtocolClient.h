#pragma once

// The client role of the connection protocol, with one buffer size for
// receiving and sending.
#include "OpcUAConnectionProtocol.h"

class OPCUA_STACK_API OpcUAConnectionProtocolClient : public OpcUAConnectionProtocol {
public:
    explicit OpcUAConnectionProtocolClient(unsigned bufferSize) : OpcUAConnectionProtocol(true, bufferSize, bufferSize) {}
};
