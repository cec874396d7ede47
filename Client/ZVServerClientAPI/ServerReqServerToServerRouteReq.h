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
#include "ZVTimestamp.h"

class CBinaryInput;

class CLIENT_API ServerReqServerToServerRouteReq : public CServerReq {
public:
    static constexpr uint16_t Type = 84;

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
    void SetRunDeadline(CZVTimestamp const& deadline) { m_RunDeadline = deadline; }
    uint16_t GetRoutedRequestType() const { return m_RequestType; }
    BinaryOutputBuffer& GetReply() { return m_Reply; }

private:
    uint32_t m_ClientLinkId;
    CClientAccessContext m_Context;
    uint16_t m_RequestType;
    BinaryOutputBuffer m_Body;
    BinaryOutputBuffer m_Reply;
    uint64_t m_RoutedNumber = 0;
    CZVTimestamp m_RunDeadline;
};
