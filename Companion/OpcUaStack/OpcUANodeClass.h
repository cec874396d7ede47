#pragma once

// The classes of OPC UA nodes. Each is one bit, so that a browse can ask for
// several at once with a mask (0 asks for all).
#include <cstdint>

enum OpcUANodeClass : uint32_t {
    NodeClassUnspecified = 0,
    NodeClassObject = 1,
    NodeClassVariable = 2,
    NodeClassMethod = 4,
    NodeClassObjectType = 8,
    NodeClassVariableType = 16,
    NodeClassReferenceType = 32,
    NodeClassDataType = 64,
    NodeClassView = 128,
};
