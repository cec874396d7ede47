// Text-form addresses from configuration clients and imported files: MQTT
// topics with selectors, JSONata expressions, object identifiers, OPC UA
// node ids, cell references, watch expressions and plain texts. The first
// byte picks the parser, the rest is its text. Nothing may crash, hang or
// read past the input; a watch expression that fails must say why, and every
// other accepted address must print to text that parses back to the same
// printed form.
//
// The process runs under a low malloc limit (added in ZV_FUZZ_INITIALIZE)
// so that a parser that allocates for a length it has not checked is found.
#include "DataAddressCellReference.h"
#include "DataAddressDebugExpr.h"
#include "DataAddressJSONataExpr.h"
#include "DataAddressMQTTTopic.h"
#include "DataAddressOID.h"
#include "DataAddressOpcUANodeId.h"
#include "DataAddressString.h"
#include "OutputLog.h"
#include "TextInputZVString.h"
#include "ZVFuzzMallocLimit.h"

#include "../tests/PointAddressTestSupport.h"
#include "ZVFuzzTarget.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

using pointaddresstest::Printed;

enum FuzzMode : unsigned int {
    ModeMQTTTopic,
    ModeJSONata,
    ModeOID,
    ModeNodeId,
    ModeCell,
    ModeDebugExpr,
    ModeString,
    ModeCount
};

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

// Parses the text; when accepted, its printed form parses and prints the
// same again.
template <typename Address> void Check(char const* text, unsigned int length)
{
    Address address;
    if (!address.ParseText(text, length))
        return;
    std::string const printed = Printed(address);
    Address again;
    Require(again.ParseText(printed));
    Require(Printed(again) == printed);
}

ZV_FUZZ_INITIALIZE(TextFormAddressFuzz)(int* argc, char*** argv)
{
    ZVFuzzAddMallocLimit(argc, argv, "-malloc_limit_mb=64");
    return 0;
}

ZV_FUZZ_TARGET(TextFormAddressFuzz)(uint8_t const* data, size_t size)
{
    if (size < 1 || size > 1024)
        return 0;
    // A copy of exactly the input's length, so that a read past it is caught.
    std::vector<char> const rest(data + 1, data + size);
    auto const length = static_cast<unsigned int>(rest.size());
    char const* const text = rest.data();
    switch (data[0] % ModeCount) {
    case ModeMQTTTopic:
        Check<DataAddressMQTTTopic>(text, length);
        break;
    case ModeJSONata:
        Check<DataAddressJSONataExpr>(text, length);
        break;
    case ModeOID:
        Check<DataAddressOID>(text, length);
        break;
    case ModeNodeId: {
        DataAddressOpcUANodeId address;
        if (address.ParseText(text, length)) {
            DataAddressOpcUANodeId again;
            Require(again.ParseText(Printed(address)));
            Require(again.GetNodeId() == address.GetNodeId());
        }
        break;
    }
    case ModeCell:
        Check<DataAddressCellReference>(text, length);
        break;
    case ModeDebugExpr: {
        // The reporting path as the logic program tag uses it.
        COutputLogToString log;
        TextInputZVString input(text, length, "Address");
        DataAddressDebugExpr address;
        Require(address.ParseAddress(input, log) || !log.GetOutputLog().empty());
        // Only printed: the expression library prints some odd literals and
        // names (a NUL inside a name, "NOT#7") in a form it does not read
        // back, so the round trip is not required here.
        Printed(address);
        break;
    }
    case ModeString:
        Check<DataAddressString>(text, length);
        break;
    default:
        break;
    }
    return 0;
}

} // namespace ZV_TEST_FILE_ID
