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
#include <cstdint>
#include <vector>

#include "ClientReq.h"
#include "OutputLog.h"
#include "SqlParameterValue.h"
#include "TagCommandList.h"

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

    CTagCommandList m_Commands;
    uint32_t m_CommandId = 0;
    uint32_t m_MaxRows = 0xFFFFFFFF;
    std::vector<SqlParameterValue> m_Parameters;
    SqlCommandOnServer* m_pCommand = nullptr;   // one reference while set
    bool m_bSuccess = false;
    uint32_t m_ModifiedRowCount = 0;
    COutputLogToRawList m_Errors;
    unsigned m_Current = 0;
};
