#pragma once

// SQL Prepare (type 15): parses and plans a statement for the client and
// keeps it on the link under a new id (1, 2, 3… per link, never reused).
// The reply carries the success flag, the library's messages, the id and,
// when prepared, the result columns and the parameters (names above link
// version 8).
#include <cstdint>
#include <string>

#include "ClientReq.h"
#include "OutputLog.h"

class SqlCommandOnServer;

class SERVER_API CClientReqDBISqlPrepare : public CClientReq {
public:
    static ClientRequestMetadata const g_ReqMetadata_DBISqlPrepare;
    static constexpr uint32_t MaxBodySize = 65536;

    explicit CClientReqDBISqlPrepare(CClientLink* link);
    ~CClientReqDBISqlPrepare() override;
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;

private:
    std::string m_Sql;
    int32_t m_TypesMappedToVarChar = 0;
    bool m_bAllowUnsigned = true;
    SqlCommandOnServer* m_pCommand = nullptr;   // one reference while set
    bool m_bSuccess = false;
    uint32_t m_CommandId = 0;
    COutputLogToRawList m_Errors;
};
