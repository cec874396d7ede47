#pragma once

// Read: one data value per attribute asked for, each read from its node at
// the time of the request (maxAge plays no part once it is not negative).
// Per-value failures set that value's status; only an empty list, a
// negative maxAge or an unknown timestampsToReturn fail the service.
#include "OpcUAService.h"
#include "OpcUAServiceMessages.h"

class OpcUADataValue;
class OpcUAString;
class OpcUAVariant;

class SERVER_API OpcUAServiceRead : public OpcUAServiceOf<OpcUAReadRequest, OpcUAReadResponse> {
public:
    explicit OpcUAServiceRead(OpcUAClientLink* link) : OpcUAServiceOf(link) {}

    // The value through the index range into result; false (with the
    // result's status set) when the range does not parse or selects nothing.
    static bool SetDataValue(OpcUAVariant&& value, OpcUAString const& indexRange, OpcUADataValue& result);

protected:
    uint32_t ProcessServiceRequest(OpcUASession* session) override;
};
