// SQL Execute of one prepared statement against the same statement run in
// the process (SqlCommandOnServer::Execute and a read of every cell),
// measured in the same run and reported in the counter "ratio" (the
// in-process rate divided by the link's, so the link's share of the cost):
//   - over one link, one request at a time;
//   - from 8 links at once, every request queueing on the single
//     work-queue thread (time per statement: a round of 8 divided by 8).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "../tests/RunningTagDatabase.h"
#include "BenchTiming.h"
#include "SqlCommandOnServer.h"
#include "SqlValue.h"

namespace {

using namespace zvsvrtest;

constexpr auto Stretch = std::chrono::milliseconds(20);
constexpr uint16_t Version = 69;
constexpr char Statement[] = "SELECT FullName, Value FROM InternalAnalog";

Bytes PrepareRequest()
{
    BinaryOutputBuffer out = BodyFor(Version);
    out << std::string(Statement) << int32_t(0) << true;
    return BufferBytes(out);
}

Bytes ExecuteRequest(uint32_t id)
{
    BinaryOutputBuffer out = BodyFor(Version);
    out << id << uint32_t(0) << uint32_t(0);
    return BufferBytes(out);
}

// The statement id of a successful Prepare reply (success, empty error
// list, id); 0 otherwise.
uint32_t PreparedId(TestClient& client)
{
    Bytes reply;
    if (client.Request(15, PrepareRequest(), reply) != ReadStatus::Ok)
        return 0;
    ReplyInput in(reply, Version);
    bool success = false;
    uint32_t errors = 0, id = 0;
    in >> success >> errors >> id;
    return success && errors == 0 ? id : 0;
}

// A successful Execute reply starts with true.
bool Executed(Bytes const& reply) { return !reply.empty() && reply[0] == 1; }

// The server without link logging, the statement prepared in the process
// over the database's SQL sources, and the clients.
struct SqlBenchServer : RunningTagDatabase {
    CClientAccessContext const context {"bench", CSecuritySettingsAccessRights::Full};
    SqlCommandOnServer* command = nullptr;
    std::vector<std::unique_ptr<TestClient>> clients;
    std::vector<uint32_t> ids;

    explicit SqlBenchServer(size_t links) : RunningTagDatabase(0)
    {
        if (!running)
            return;
        command = new SqlCommandOnServer(&formats, "bench", INT64_MAX, 0, true);
        command->AddRef();
        if (!command->Prepare(db->GetSqlDataSourceList(), Statement, false, nullptr))
            return;
        for (size_t i = 0; i < links; ++i) {
            clients.push_back(std::make_unique<TestClient>(harness.Port(), Version));
            if (!clients.back()->connected)
                return;
            ids.push_back(PreparedId(*clients.back()));
            if (ids.back() == 0)
                return;
        }
    }
    ~SqlBenchServer()
    {
        if (command != nullptr)
            command->Release();
    }
    SqlBenchServer(SqlBenchServer const&) = delete;
    SqlBenchServer& operator=(SqlBenchServer const&) = delete;

    // False after skipping the benchmark when a part is missing.
    bool Ready(benchmark::State& state, size_t links)
    {
        if (running && command != nullptr && ids.size() == links)
            return true;
        state.SkipWithError("no server or statement");
        return false;
    }

    // The baseline: the statement run and every cell read.
    bool ExecuteInProcess()
    {
        if (!command->Execute(&context.GetClientTimeZone(), nullptr, nullptr, 0, nullptr))
            return false;
        uint32_t const rows = command->GetResultRowCount();
        uint32_t const columns = command->GetResultColumnCount();
        for (uint32_t row = 1; row <= rows; ++row) {
            command->MoveToResultRow(row);
            for (uint32_t column = 0; column < columns; ++column) {
                CSqlValue value;
                command->GetResultColumnValue(column, value);
                benchmark::DoNotOptimize(value);
            }
        }
        return rows == 2;
    }
};

void BM_SqlExecuteOneLink(benchmark::State& state)
{
    SqlBenchServer server(1);
    if (!server.Ready(state, 1))
        return;
    Bytes const request = ExecuteRequest(server.ids[0]);
    Bytes reply;
    auto const overLink = [&] {
        return server.clients[0]->Request(16, request, reply) == ReadStatus::Ok && Executed(reply);
    };
    RunSideBySide(state, [&] { return server.ExecuteInProcess(); }, overLink, Stretch);
}
BENCHMARK(BM_SqlExecuteOneLink)->UseManualTime()->Iterations(30);

// Every link sends its Execute before any reply is read, so the requests
// wait their turn on the work-queue thread.
void BM_SqlExecuteEightLinksQueued(benchmark::State& state)
{
    constexpr size_t Links = 8;
    SqlBenchServer server(Links);
    if (!server.Ready(state, Links))
        return;
    std::vector<Bytes> requests;
    for (uint32_t id : server.ids)
        requests.push_back(ExecuteRequest(id));
    auto const round = [&] {
        bool ok = true;
        for (size_t i = 0; i < Links; ++i) {
            TestClient& client = *server.clients[i];
            ok = client.client.SendRequest(++client.sequence, 16, requests[i]) && ok;
        }
        for (size_t i = 0; i < Links; ++i) {
            TestClient& client = *server.clients[i];
            Frame frame;
            ok = client.client.ReadReply(frame, client.sequence, client.keepAlives) == ReadStatus::Ok &&
                 frame.type == 16 && Executed(frame.body) && ok;
        }
        return ok;
    };
    RunSideBySide(state, [&] { return server.ExecuteInProcess(); }, round, Stretch, Links);
}
BENCHMARK(BM_SqlExecuteEightLinksQueued)->UseManualTime()->Iterations(30);

} // namespace
