#pragma once

// Server to Server Process Update (type 83): one packet of the main
// server's configuration or data, applied on this (standby) server. Request:
// u8 update type, u32 payload length, the payload. Reply: bool success and,
// when true, u32 length and the reply payload of the loader.
//
// Update types: 1 tag hierarchy, 2 configuration changes, 3 run-time data,
// 4 event-log records, 5 historic data, 6 user-defined data tables, 7
// transfer complete. Only an authenticated partner may send it, and it is
// applied only while this server is a standby; otherwise, and for any other
// type, the reply is false.
//
// Transfer complete carries the main's generation of confirmed work (i64),
// then a reading of the main's monotonic clock (i64) and the difference of
// the two wall clocks the main measured at its last completion (u8 known,
// i64 partner ahead, i64 uncertainty; 100-ns units); its reply payload is
// this server's wall clock (i64), from which the main measures the next.
#include <cstdint>
#include <vector>

#include "BinaryOutputBuffer.h"
#include "ClientReq.h"

class SERVER_API ClientReqServerToServerProcessUpdate : public CClientReq {
public:
    static ClientRequestMetadata const g_ReqMetadata_ServerToServerProcessUpdate;

    explicit ClientReqServerToServerProcessUpdate(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;

private:
    // The loader of the update type; false for an unknown type.
    bool ApplyUpdate(CBinaryInput& payload);
    // The reply of a data-table update says every table was applied.
    bool AllTablesApplied() const;

    uint8_t m_UpdateType = 0;
    std::vector<uint8_t> m_Payload;
    bool m_bSuccess = false;
    BinaryOutputBuffer m_UpdateReply;
};
