#pragma once

// Server to Server Route Request (type 84): a client's control request that
// a standby server passes on to the main server. Request: the originating
// client's access context (link version), u16 request type, u32 body length,
// the body; then the time (CZVTimestamp, the standby's clock) after which
// the main server must not run it any more, because the standby has told the
// client by then that its outcome is unknown. The reply is exactly the
// routed request's reply body, which the standby hands to the originating
// client link; an empty reply says the main server did not run it.
#include <cstdint>

#include "BinaryOutputBuffer.h"
#include "ClientAccessContext.h"
#include "ServerReq.h"

class CBinaryInput;

class CLIENT_API ServerReqServerToServerRouteReq : public CServerReq {
public:
    static constexpr uint16_t Type = 84;

    // Whether the main server ran the request, and why not.
    enum RouteOutcome : uint8_t {
        RouteRan = 0,
        // It reached the main after the time the standby waits for an answer.
        RouteNotRunLate = 1,
        // The server it reached is not main.
        RouteNotRunNotMain = 2,
        // A main that confirms no changes now (stopping, or in doubt whether
        // it is still main).
        RouteNotRunNotConfirming = 3,
        // A reply without an outcome.
        RouteNotRunUnknown = 0xFF,
    };

    // The body is copied from the input's current position to its end.
    ServerReqServerToServerRouteReq(uint32_t clientLinkId, CClientAccessContext const& context, uint16_t requestType,
                                    CBinaryInput& body);

    uint16_t GetType() const override { return Type; }
    char const* GetTypeName() const override { return "Server to Server Route Request"; }
    bool SaveRequest(uint16_t linkVersion, CBinaryOutput& out) override;
    bool LoadReply(uint16_t linkVersion, uint32_t length, CBinaryInput& in) override;

    uint32_t GetClientLinkId() const { return m_ClientLinkId; }
    // The standby's own number of the routed request (not sent).
    void SetRoutedNumber(uint64_t number) { m_RoutedNumber = number; }
    uint64_t GetRoutedNumber() const { return m_RoutedNumber; }
    // The time left to run it (100-ns units), counted from the main's clock
    // reading given (0: none) plus sinceReading, the time since that reading
    // reached this server.
    void SetTimeLeft(long long timeLeft, long long mainClockReading, long long sinceReading)
    {
        m_TimeLeft = timeLeft;
        m_MainClockReading = mainClockReading;
        m_SinceReading = sinceReading;
    }
    RouteOutcome GetOutcome() const { return m_Outcome; }
    uint16_t GetRoutedRequestType() const { return m_RequestType; }
    BinaryOutputBuffer& GetReply() { return m_Reply; }

private:
    uint32_t m_ClientLinkId;
    CClientAccessContext m_Context;
    uint16_t m_RequestType;
    BinaryOutputBuffer m_Body;
    BinaryOutputBuffer m_Reply;
    uint64_t m_RoutedNumber = 0;
    long long m_TimeLeft = 0;
    long long m_MainClockReading = 0;
    long long m_SinceReading = 0;
    RouteOutcome m_Outcome = RouteNotRunUnknown;
};
