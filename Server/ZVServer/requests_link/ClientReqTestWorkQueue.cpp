/*
 * Occupies a work-queue thread for a chosen time. The constructor takes the right from the link,
 * ReadClientRequest caps the time, and ProcessRequest, on the work queue, either sleeps or runs
 * the hold a test has set. That hold is shared by all requests of this type and guarded by one
 * lock.
 */
#include "ClientReqTestWorkQueue.h"

#include <algorithm>
#include <mutex>

#include "BinaryInput.h"
#include "ClientLink.h"
#include "SecuritySettingsAccessRights.h"
#include "ZVThread.h"

namespace {

std::mutex g_HoldLock;
std::function<void(uint32_t)> g_Hold;

} // namespace

ClientRequestMetadata const CClientReqTestWorkQueue::g_ReqMetadata_TestWorkQueue = {
    "Test Work Queue", 10, 256, &CClientReqTestWorkQueue::Create};

CClientReqTestWorkQueue::CClientReqTestWorkQueue(CClientLink* link)
    : CClientReq(g_ReqMetadata_TestWorkQueue, link),
      m_bMayRun(link->GetClientAccessContext().m_Rights.HasPrivilege(0, CSecuritySettingsAccessRights::Configure))
{
}

CClientReq* CClientReqTestWorkQueue::Create(CClientLink* link, uint16_t)
{
    return new CClientReqTestWorkQueue(link);
}

void CClientReqTestWorkQueue::ReadClientRequest(uint32_t, CBinaryInput& in)
{
    in >> m_SleepMs;
    // A request for 90000 ms becomes 60000, and a hold gets the capped value too.
    m_SleepMs = std::min(m_SleepMs, MaxSleepMs);
}

ClientRequestResult CClientReqTestWorkQueue::ProcessRequest()
{
    if (!m_bMayRun) {
        PrintError("*** '%s' needs the Configure right in zone A", GetTypeName());
        return ClientRequestFailure;
    }
    PrintInfo(1, "Sleeping for %u ms", m_SleepMs);
    {
        // Held under the lock: a test's hold is never cleared while it runs.
        std::lock_guard<std::mutex> lock(g_HoldLock);
        if (g_Hold) {
            // A hold must not call SetHoldForTests: the lock is not recursive.
            g_Hold(m_SleepMs);
            return ClientRequestComplete;
        }
    }
    // The lock is released by now, so sleeping requests do not hold each other up.
    CZVThread::SleepMilliseconds(static_cast<int>(m_SleepMs));
    return ClientRequestComplete;
}

void CClientReqTestWorkQueue::SetHoldForTests(std::function<void(uint32_t)> hold)
{
    std::lock_guard<std::mutex> lock(g_HoldLock);
    g_Hold = std::move(hold);
}

bool CClientReqTestWorkQueue::BuildClientReply(CBinaryOutput&)
{
    return true;
}
