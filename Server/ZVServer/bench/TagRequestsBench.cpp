// Tag requests over one native link, each against the same work done in the
// process, measured in the same run and reported in the counter "ratio" (the
// in-process rate divided by the link's, so the link's share of the cost):
//   - Property Read of 1,000 locations against GetPropertyFromClientLocation
//     of the same locations under one configuration read lock;
//   - Tag Command round trips against the kit's own round trip, a command
//     posted to the tag manager and waited for until its completion.
// Each iteration times a stretch of the baseline and one of the link, so a
// busy machine slows both alike; the ratio is of the medians.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "../tests/RunningTagDatabase.h"
#include "ClientTagPropertyLocation.h"
#include "TagRequestCallback.h"
#include "ValueQualityTimestampStatus.h"
#include "BenchTiming.h"

namespace {

using namespace zvsvrtest;

constexpr auto Stretch = std::chrono::milliseconds(20);

// The server without link logging and one client on it.
struct BenchServer : RunningTagDatabase {
    TestClient client {harness.Port()};

    BenchServer() : RunningTagDatabase(0) {}
    // False after skipping the benchmark when either is missing.
    bool Ready(benchmark::State& state)
    {
        if (running && client.connected)
            return true;
        state.SkipWithError("no server");
        return false;
    }
};

void BM_PropertyRead1000(benchmark::State& state)
{
    BenchServer server;
    if (!server.Ready(state))
        return;
    TestClient& client = server.client;
    std::vector<ClientTagPropertyLocation> locations;
    for (char const* path : {"Plant.Flow", "Plant.Level", "Plant.Valve.Interval", "Plant.Alarm.ChangeFromNormal.Severity"}) {
        ClientTagPropertyLocation location;
        if (!server.db->FindClientPropertyLocation(path, location)) {
            state.SkipWithError(path);
            return;
        }
        locations.push_back(location);
    }
    while (locations.size() < 1000)
        locations.push_back(locations[locations.size() % 4]);
    BinaryOutputBuffer body = BodyFor(69);
    body << static_cast<uint32_t>(locations.size());
    for (auto const& location : locations)
        location.SaveLocation(69, body);
    Bytes const request = BufferBytes(body);

    CDatabase& db = *server.db;
    std::vector<CValueQualityTimestampStatus> results(locations.size());
    auto const inProcess = [&] {
        CConfigurationReadLock lock(db.GetTagManager().GetConfigurationLock());
        bool ok = true;
        for (size_t i = 0; i < locations.size(); ++i)
            ok = db.GetPropertyFromClientLocation(locations[i], results[i].m_Value, results[i].m_Quality,
                                                  &results[i].m_Timestamp) == 0 && ok;
        return ok;
    };
    Bytes reply;
    auto const overLink = [&] { return client.Request(29, request, reply) == ReadStatus::Ok && reply.size() > 4000; };
    RunSideBySide(state, inProcess, overLink, Stretch);
}
BENCHMARK(BM_PropertyRead1000)->UseManualTime()->Iterations(50);

// Waits for the completion of one posted command.
class CompletionWaiter : public CTagRequestCallback {
public:
    void OnTagRequestComplete(TagRequestCallbackArg const&, std::string const&, uint8_t code,
                              COutputLogToRawList const&, TaskQueueReq*) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Code = code;
        m_bDone = true;
        m_Changed.notify_all();
    }
    bool Wait()
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Changed.wait(lock, [&] { return m_bDone; });
        m_bDone = false;
        return m_Code == 0;
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    bool m_bDone = false;
    uint8_t m_Code = 0;
};

void BM_TagCommandRoundTrip(benchmark::State& state)
{
    BenchServer server;
    if (!server.Ready(state))
        return;
    TestClient& client = server.client;
    CValue const argument(int32_t(1));
    BinaryOutputBuffer body = BodyFor(69);
    body << std::string("Plant.Valve") << std::string("Echo") << static_cast<uint8_t>(1);
    argument.SaveValue(69, body);
    Bytes const request = BufferBytes(body);

    CClientAccessContext const context("bench", CSecuritySettingsAccessRights::Full);
    CompletionWaiter waiter;
    auto const inProcess = [&] {
        server.db->GetTagManager().PostTagCommandRequest(context, "Plant.Valve", "Echo", 1, &argument, &waiter,
                                                         {nullptr, 0, 0});
        return waiter.Wait();
    };
    Bytes reply;
    // The reply's code follows the summary "Plant.Valve" (length byte and 11 bytes).
    auto const overLink = [&] {
        return client.Request(12, request, reply) == ReadStatus::Ok && reply.size() > 12 && reply[12] == 0;
    };
    RunSideBySide(state, inProcess, overLink, Stretch);
    server.db->GetTagManager().WithdrawTagRequests(&waiter);
}
BENCHMARK(BM_TagCommandRoundTrip)->UseManualTime()->Iterations(50);

} // namespace
