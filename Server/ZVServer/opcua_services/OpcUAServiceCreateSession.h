#pragma once

// CreateSession: a new session in the server's table, bound to the link's
// secure channel, with the endpoint list and a fresh server nonce.
#include "OpcUAService.h"
#include "OpcUAServiceMessages.h"

class SERVER_API OpcUAServiceCreateSession
    : public OpcUAServiceOf<OpcUACreateSessionRequest, OpcUACreateSessionResponse> {
public:
    static constexpr unsigned MinimumClientNonceLength = 32;
    static constexpr unsigned ServerNonceLength = 32;

    using OpcUAServiceOf::OpcUAServiceOf;

    // The requested time-out as an unsigned number of milliseconds: cut
    // towards zero, negative values and NaN 0, too large values the largest.
    static unsigned RequestedTimeoutToMs(double requested);

protected:
    uint32_t ProcessServiceRequest(OpcUASession* session) override;
};
