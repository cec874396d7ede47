#pragma once

// A byte string that holds a secret (a password, an issued token): printed
// as its length only, "<n bytes>", never its bytes, encrypted or not.
#include "OpcUAByteString.h"

class OPCUA_STACK_API OpcUASecretByteString : public OpcUAByteString {
public:
    using OpcUAByteString::OpcUAByteString;
    void PrintUAItem(CTextOutput& out) const;
};
