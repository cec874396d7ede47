#pragma once

// Server to Server Route Req (type 84): a control request that the standby
// server of the pair took from one of its clients and passes on. Request:
// the originating client's access context (link version), u16 request type,
// u32 body length, the body. The inner request runs here with that client's
// context pushed onto the link, so it acts with the client's user and
// rights; the reply is exactly the inner request's reply body.
//
// Only an authenticated partner may send it (its context is trusted as
// sent), and only the control types a standby routes are run: Tag Function
// (9), Tag Command (12), Alarm Ack Condition (13), Tag Multi Command (14)
// and Alarm Ack Multiple (72), and SQL Execute (16) of a statement that
// changes data, whose body carries the statement's text and preparation in
// front of the execute body. The inner request may complete later; its
// completion reaches it through SetAsyncReply. After the body, how long it
// may still run, measured on this server's monotonic clock
// (ServerReqServerToServerRouteReq.h). It is not run on a server that is not
// main, after that time, or on a main server that may not confirm changes
// (it is stopping, or in doubt whether it is still main): the reply's
// outcome byte tells the standby which.
#include <cstdint>
#include <vector>

#include "ClientReq.h"
#include "ServerReqServerToServerRouteReq.h"

class SERVER_API ClientReqServerToServerRouteReq : public CClientReqAsync {
public:
    static ClientRequestMetadata const g_ReqMetadata_ServerToServerRouteReq;

    explicit ClientReqServerToServerRouteReq(CClientLink* link);
    ~ClientReqServerToServerRouteReq() override;
    static CClientReq* Create(CClientLink* link, uint16_t version);

    // The request types a standby routes to its main server.
    static bool IsRoutedRequestType(uint16_t type);
    // The routed SQL change (CClientReqDBISqlExecute::BuildRoutedChange).
    static constexpr uint16_t RoutedSqlChangeType = 16;

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;
    bool SetAsyncReply(std::string const& tagName, uint8_t completionCode, std::string const& errorText,
                       TaskQueueReq* request) override;

private:
    // The time on this server's clock after which the request must not run
    // (Never without a limit); takenUpAt: now, when it is taken up.
    long long RunBy(long long takenUpAt) const;

    CClientAccessContext m_RoutedContext;
    uint16_t m_RoutedType = 0;
    std::vector<uint8_t> m_RoutedBody;
    BinaryStringLength m_BodyStringLengthMode = BinaryStringLength7Bit;
    bool m_bTimeLimited = false;
    long long m_TimeLeft = 0;
    long long m_MainClockReading = 0;
    long long m_SinceReading = 0;
    ServerReqServerToServerRouteReq::RouteOutcome m_Outcome = ServerReqServerToServerRouteReq::RouteRan;
    CClientReq* m_pInnerReq = nullptr;
};
