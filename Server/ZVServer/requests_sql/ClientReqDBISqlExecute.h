#pragma once

// SQL Execute (type 16): runs a prepared statement of the link with the
// client's parameters on the work-queue thread. Tag commands the statement
// issues (an UPDATE of tag values) run one after another with the client's
// rights before the reply, each posted only when the previous one has
// completed; a refused one (no Write right, a device that failed) is an
// error of the reply and leaves the modified row count, and when every one
// was refused the statement fails. The first is posted
// from the link's thread once the work queue has handed the request back,
// as a command may complete at once. The reply carries the
// success flag, the messages and, on success, the modified row count (above
// link version 4) and the result set, one value literal per cell (the byte
// 0 for a cell that could not be read or holds no value).
//
// A standby runs no statement that changes data (INSERT, UPDATE, DELETE):
// it passes it to its main server with the statement's text in front of the
// execute body (the main has no prepared statement of the standby's client),
// and the main prepares it for that one execution and answers with its
// result; a standby that cannot pass it on refuses it.
#include <cstdint>
#include <string>
#include <vector>

#include "ClientReq.h"
#include "OutputLog.h"
#include "SqlParameterValue.h"
#include "TagCommandList.h"

class BinaryOutputBuffer;
class SqlCommandOnServer;

class SERVER_API CClientReqDBISqlExecute : public CClientReqAsync {
public:
    static ClientRequestMetadata const g_ReqMetadata_DBISqlExecute;
    static constexpr uint32_t MaxBodySize = 65536;
    // A request with this many parameters or more closes the link.
    static constexpr uint32_t ParameterLimit = 4096;

    explicit CClientReqDBISqlExecute(CClientLink* link);
    ~CClientReqDBISqlExecute() override;
    static CClientReq* Create(CClientLink* link, uint16_t version);

    // On a standby: true when the execute body (at the link's string length
    // mode) names a prepared statement of the link that changes data; routed
    // then holds what the main runs (ReadRoutedChange reads it).
    static bool BuildRoutedChange(CClientLink& link, unsigned char const* body, uint32_t length,
                                  BinaryOutputBuffer& routed);
    // On the main server: a change a standby passed on, read in place of a
    // client's execute body.
    void ReadRoutedChange(uint32_t length, CBinaryInput& in);
    bool BuildUnansweredRoutedReply(uint8_t completionCode, std::string const& text) override;

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;
    bool ProcessOnWorkQueue() const override { return true; }
    // Starts the first tag command, on the link's thread.
    void OnQueuedRequestIncomplete() override;
    bool SetAsyncReply(std::string const& summary, uint8_t completionCode, std::string const& errorText,
                       TaskQueueReq* request) override;

private:
    // Once every tag command has ended: the refused ones, as errors and off
    // the modified-row count.
    void ReportRefusedWrites();
    // The parameters' values may be logged (the statement names no
    // password column).
    bool MayLogParameters() const;
    // A routed change: its own statement, prepared from the text.
    bool PrepareRoutedChange();

    CTagCommandList m_Commands;
    uint32_t m_CommandId = 0;
    uint32_t m_MaxRows = 0xFFFFFFFF;
    std::vector<SqlParameterValue> m_Parameters;
    SqlCommandOnServer* m_pCommand = nullptr;   // one reference while set
    bool m_bSuccess = false;
    uint32_t m_ModifiedRowCount = 0;
    COutputLogToRawList m_Errors;
    unsigned m_Current = 0;
    // A change passed on by a standby: the statement's text and preparation.
    bool m_bRouted = false;
    std::string m_RoutedSql;
    int32_t m_RoutedTypesMappedToVarChar = 0;
    bool m_bRoutedAllowUnsigned = true;
};
