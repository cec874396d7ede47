#pragma once

// What the test type library registers, shared by the library and the tests
// that load it. Its one exported function gives its types by name.
#include "ZVObjectType.h"

// The registered type of that name, or null. Only these names exist:
// "TestChannel", "TestDevice", "TestSerialDevice", "TestTcpDevice",
// "TestModemDevice".
using PropertyModelTestTypeFunction = CZVObjectType const* (*)(char const* name);
#define PROPERTY_MODEL_TEST_TYPE_FUNCTION "PropertyModelTestType"

// Message ids of the library's own module.
enum TestTypeLibraryMessageId : unsigned {
    TestTypeMsgGroupConnection = 1,
    TestTypeMsgChannel = 2,
    TestTypeMsgName = 3,
    TestTypeMsgPort = 4,
    TestTypeMsgBaud = 5,
    TestTypeMsgSerialPort = 6,
    TestTypeMsgHost = 7,
    TestTypeMsgPhone = 8,
};
