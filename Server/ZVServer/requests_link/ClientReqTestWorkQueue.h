#pragma once

// Test Work Queue (type 10): a u32 count of milliseconds (at most 60,000
// are slept) that the work-queue thread sleeps; the reply is empty. Only for
// a client holding Configure in zone A: any other's request closes the link.
#include <cstdint>
#include <functional>

#include "ClientReq.h"

class SERVER_API CClientReqTestWorkQueue : public CClientReq {
public:
    static ClientRequestMetadata const g_ReqMetadata_TestWorkQueue;
    static constexpr uint32_t MaxSleepMs = 60000;

    explicit CClientReqTestWorkQueue(CClientLink* link);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;
    bool ProcessOnWorkQueue() const override { return true; }

    // Tests: run in place of the sleep, given the milliseconds asked, so the
    // test decides when the request ends. An empty hold restores the sleep;
    // setting one waits for a hold under way to return.
    static void SetHoldForTests(std::function<void(uint32_t)> hold);

private:
    uint32_t m_SleepMs = 0;
    // Taken on the link's thread when the request arrives: the work-queue
    // thread does not read the link.
    bool m_bMayRun;
};
