// The pair's schedule explorer on real processes: two scada-host processes
// on 127.0.0.1, each the other's partner through a relay, run a schedule of
// faults drawn from a seed while a writer on each side writes through its
// server, in turn, tag values (each write a tag of its own, so every
// confirmed write can be looked for one by one) and rows of a data table
// (SQL INSERT, UPDATE and DELETE, each row a writer's own): partner links
// reset, stalled (the connections of a moment silent, new ones passing),
// cut silently or refused for a while (splits), SIGTERM, SIGKILL and
// SIGSTOP/SIGCONT of either host, restarts alone, both at once or on a
// mistyped partner port, acknowledgements of an alarm that needs none, and
// (where asked for) the data table's tag renamed or deleted and pasted
// again on the main, and the standby rebuilt (its Configuration/ removed);
// and (where asked for) the standby started with a configuration error: a
// pass phrase that differs, a new key whose certificate its partner does
// not hold yet, or its clock a day behind (its partner's certificate not yet
// valid); a later start of that server, or the end, mends it as an operator
// would (the right pass phrase, the new certificate copied to the partner,
// the clock set right).
// Checked:
// - after every step, once the fault has passed: within the time a
//   take-over takes, exactly one main, or no main only while every running
//   server lacks a confirmed write (it does not take over with older data)
//   or a server started with a configuration error runs (the pair cannot
//   form, and no server that met the error goes main on its own data);
// - at the end, after every stopped server started again on the right port:
//   the pair settles (a main and its synchronised standby), every write and
//   row change confirmed to a client is on the final main (a row at that
//   change or a later one), or in the files that a server which lost a
//   meeting kept aside in its root and named in its log (served by a copy
//   of the root as the guide makes it), except what a SIGKILL took with the
//   memory of the process (confirmed since the partner's last transfer or
//   the killed server's last save); and the final main serves the whole of
//   a 1,200-row table nobody changes.
//
// A seed and a fixed schedule run with the tests. ZV_HOST_PAIR_SCHEDULES=N
// runs N seeds from ZV_HOST_PAIR_SCHEDULE_FIRST (default 1000) of
// ZV_HOST_PAIR_SCHEDULE_STEPS steps (default 8), with the data-table steps
// unless ZV_HOST_PAIR_TABLE_STEPS=0, and with the configuration-error starts
// where ZV_HOST_PAIR_CONFIGURATION_STEPS=1; one failing seed is replayed with
// ZV_HOST_PAIR_SCHEDULE_FIRST=<seed> ZV_HOST_PAIR_SCHEDULES=1. With
// ZV_HOST_PAIR_LOGS=<folder>, a failing schedule's two whole server logs are
// written there as seed-<seed>-A.log and seed-<seed>-B.log.
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <shared_mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "DataSubscriptionClient.h"
#include "HostDataTableText.h"
#include "HostWallClock.h"
#include "HostPairStates.h"
#include "HostProcessHelpers.h"
#include "ServerReq.h"
#include "ServerReqTagCommand.h"
#include "ValueQualityStatus.h"
#include "ZVTestConfigRequests.h"
#include "ZVTestFileText.h"
#include "ZVTestFreePort.h"
#include "ZVTestListeningHost.h"
#include "ZVTestNativeClient.h"
#include "ZVTestPartnerRelay.h"
#include "ZVTestServerLog.h"
#include "ZVTestTempDir.h"
#include "ZVTimestamp.h"

namespace ZV_TEST_FILE_ID {

namespace fs = std::filesystem;
using namespace host_process;
using Clock = std::chrono::steady_clock;

// Tags the writers write, each once per schedule.
constexpr int kTags = 2000;
// A take-over from a main that is frozen or silent comes about 32 s after
// the last transfer, two mains meet again within a reconnect period (30 s):
// one main is expected within this after a fault has passed.
constexpr int kOneMainSeconds = 45;
// A server saves what it holds every 30 s: a SIGKILL takes what came later.
constexpr int kSaveSeconds = 31;
// The rows of Plant.Big, which nobody changes: every server serves them all.
constexpr int kBigRows = 1200;
// A row's stage once deleted (inserted with Qty 1, updated to Qty 2).
constexpr int kDeleted = 1000;

std::string TagName(int tag)
{
    char name[32];
    std::snprintf(name, sizeof name, "Plant.T%04d", tag);
    return name;
}

double TagValue(int tag)
{
    return 1000.0 + tag;
}

std::string PlantText()
{
    std::string text = "TagDatabase Version:=378;\nFOLDER \"Plant\";\n"
                       "    InternalAnalog \"Level\" ApplyInitialValue:=1 InitialValue:=42;\n"
                       "    AlarmTagAnalogLevel \"LevelAlarm\" SourceTag:='.Level' HighLimit:=90 HighSeverity:=500;\n";
    for (int tag = 0; tag < kTags; ++tag)
        text += "    InternalAnalog \"" + TagName(tag).substr(6) + "\";\n";
    // The writers' rows go to Batches (its SQL name whatever its tag's name).
    text += host_tables::NameQtyTableTag("Batches");
    std::vector<std::pair<std::string, int32_t>> big;
    for (int row = 0; row < kBigRows; ++row)
        big.emplace_back("big" + std::to_string(row), row);
    text += host_tables::NameQtyTableTag("Big", big);
    return text + "END_FOLDER\nEnd_TagDatabase\n";
}

std::string RowName(int row)
{
    return "r" + std::to_string(row);
}

// The rows of the data table DatabaseTable.<table> (columns Name and Qty)
// on the host at root and port, each Name with its Qty; none when it
// cannot be read. A table that is not there (its tag deleted and not
// pasted again) holds no row.
std::optional<std::map<std::string, int>> ReadRows(std::string const& root, int port, std::string const& table)
{
    ZVTestNativeClient client;
    if (!client.ConnectAsGuest(root, port))
        return std::nullopt;
    client.Link().SetRequestTimeoutMs(5000);
    host_tables::SqlOutcome const read = host_tables::RunSql(client, "SELECT Name, Qty FROM DatabaseTable." + table);
    if (!read.answered || (!read.ok && read.messages.find("not found") == std::string::npos))
        return std::nullopt;
    std::map<std::string, int> rows;
    for (std::string const& row : read.rows) {
        size_t const bar = row.rfind('|');
        if (row.size() < 3 || row[0] != '\'' || bar == std::string::npos || bar < 2)
            continue;
        rows[row.substr(1, bar - 2)] = std::atoi(row.c_str() + bar + 1);
    }
    return rows;
}

// Alarm Ack Condition (type 13): acknowledges a condition of an alarm tag;
// the reply is a completion code (0 success) and an error text.
class AlarmAck : public CServerReq {
public:
    explicit AlarmAck(std::string alarm) : CServerReq(0), m_Alarm(std::move(alarm)) {}
    uint16_t GetType() const override { return 13; }
    char const* GetTypeName() const override { return "Alarm Ack Condition"; }
    bool SaveRequest(uint16_t, CBinaryOutput& out) override
    {
        out << m_Alarm << std::string("AnalogLevel") << CZVTimestamp() << uint32_t(0) << std::string("seen")
            << std::string();
        return true;
    }
    bool LoadReply(uint16_t, uint32_t, CBinaryInput& in) override
    {
        in >> m_Code >> m_Text;
        m_bComplete = true;
        return true;
    }
    bool Succeeded() const { return m_bComplete && m_Code == 0; }

private:
    std::string m_Alarm;
    uint8_t m_Code = 1;
    std::string m_Text;
};

// The values of the tags on the host at root and port (tag to value); none
// when it cannot be read.
std::optional<std::map<int, double>> ReadTags(std::string const& root, int port, std::vector<int> const& tags)
{
    ZVTestNativeClient client;
    if (!client.ConnectAsGuest(root, port))
        return std::nullopt;
    client.Link().SetRequestTimeoutMs(5000);
    CDataSubscriptionClient subscription(1);
    std::map<unsigned, int> ids;
    for (int tag : tags)
        ids[subscription.AddAbsoluteProperty(TagName(tag).c_str(), nullptr, 0)] = tag;
    ZVTestSubscriptionRead read(subscription);
    if (!client.Link().ProcessRequestUntilComplete(&read) || !read.IsComplete())
        return std::nullopt;
    std::map<int, double> values;
    for (auto const& [id, value] : read.m_Values)
        if (ids.count(id) != 0)
            values[ids[id]] = value.m_Value.GetLREAL();
    return values;
}

// A planted root shared by the schedules of this process: the plant's
// configuration loaded, its certificate and password key made.
struct PlantedRoot {
    ZVTestTempDir dir;
    std::string program = HostWith(dir, {"driver_base"});
    std::string root = dir.File("root");
    std::string phrase = dir.File("phrase");
    std::string error;

    PlantedRoot()
    {
        fs::create_directories(dir.File("defaults"));
        ZVTestWriteFile(dir.File("defaults/DefaultForNewInstall.zvsbak"), PlantText());
        ZVTestWriteFile(phrase, "two of a kind\n");
        fs::permissions(phrase, fs::perms::owner_read | fs::perms::owner_write);
        fs::create_directories(root + "/Security");
        ZVTestWriteFile(root + "/Security/user-rights.conf", "Guest: World=Full;\n");
        // The first start loads the plant's tags from the defaults: on a busy
        // machine it may take longer than a start of a root that holds them.
        RunningHost host;
        host.port = ZVTestStartListeningHost(
            host.process, HostLine(program, dir, root, {"-guest", "-newinstall", "-defaults", dir.File("defaults")}),
            error, 4 * kWaitMs);
        if (host.port == 0)
            return;
        if (host.Stop() != 0)
            error = "the planting host did not stop cleanly";
        fs::remove(root + "/scada-host.lock");
        fs::remove_all(root + "/Logs");
    }
    static PlantedRoot& Get()
    {
        static PlantedRoot planted;
        return planted;
    }
};

enum class Step {
    Acks,           // five acknowledgements of an alarm that is not active
    ResetLinks,     // the pair's connections of this moment end
    Stall,          // the pair's connections of this moment pass nothing for a while; new ones pass
    SilentSplit,    // nothing passes between the two, old or new, for a while
    RefusedSplit,   // the pair's connections end and new ones are refused for a while
    TermMain,
    TermStandby,
    KillMain,
    KillStandby,
    FreezeMain,     // SIGSTOP, a while, SIGCONT
    FreezeStandby,
    RestartA,       // a running host is stopped (SIGTERM) first
    RestartB,
    RestartAMistyped,
    RestartBMistyped,
    RestartBoth,    // both stopped at the same instant (those running), both started at once
    Quiet,
    // Drawn only where data-table steps are asked for (after Quiet, so
    // that the seeds drawn without them keep their schedules).
    RenameTable,    // the writers' table's tag renamed on the main (Batches and Batches2 in turn; its SQL name stays)
    RepasteTable,   // the writers' table's tag deleted on the main and pasted again under its name, empty
    RebuildStandby, // the standby stopped, its Configuration/ removed (split files archived first), started
    // Drawn only where configuration-error starts are asked for: the
    // standby stopped (SIGTERM) and started with the error.
    RestartStandbyWrongPassPhrase,
    RestartStandbyNewKey,       // its key and certificate removed: it makes new ones
    RestartStandbyClockBehind,  // its wall clock a day behind
};

char const* StepName(Step step)
{
    static char const* const names[] = {"Acks",          "ResetLinks",   "Stall",        "SilentSplit",
                                        "RefusedSplit",  "TermMain",     "TermStandby",  "KillMain",
                                        "KillStandby",   "FreezeMain",   "FreezeStandby", "RestartA",
                                        "RestartB",      "RestartAMistyped", "RestartBMistyped", "RestartBoth",
                                        "Quiet",         "RenameTable",  "RepasteTable", "RebuildStandby",
                                        "RestartStandbyWrongPassPhrase", "RestartStandbyNewKey",
                                        "RestartStandbyClockBehind"};
    return names[static_cast<int>(step)];
}

// Figures of a run of schedules.
struct ExplorerFigures {
    int steps = 0;
    uint64_t writesConfirmed = 0;
    uint64_t writesAllowedLost = 0;
    uint64_t keptAside = 0;
    uint64_t acksConfirmed = 0;
};

// A step of a fixed schedule: the step, and the seconds of its fault (0:
// drawn from the seed).
struct FixedStep {
    Step step;
    int seconds = 0;
};

class HostPairExplorer {
public:
    // A schedule of steps drawn from the seed, with the data-table steps
    // among them or not.
    HostPairExplorer(uint32_t seed, int steps, bool tableSteps, bool configurationSteps = false)
        : m_Seed(seed), m_Steps(steps), m_TableSteps(tableSteps), m_ConfigurationSteps(configurationSteps),
          m_Random(seed)
    {
    }
    // The steps given (what they draw, drawn from the seed).
    HostPairExplorer(uint32_t seed, std::vector<FixedStep> steps)
        : m_Seed(seed), m_Steps(static_cast<int>(steps.size())), m_Fixed(std::move(steps)), m_Random(seed)
    {
    }
    ~HostPairExplorer()
    {
        StopWriters();
        for (int side : {0, 1})
            if (m_Host[side].process.Pid() > 0) {
                m_Host[side].process.Signal(SIGCONT);
                m_Host[side].process.Kill();
            }
    }

    // Runs the schedule; its failures are the test's.
    void Run(ExplorerFigures& figures)
    {
        SCOPED_TRACE("seed " + std::to_string(m_Seed));
        ASSERT_NO_FATAL_FAILURE(Open());
        for (int i = 0; i < m_Steps; ++i) {
            m_FixedSeconds = i < static_cast<int>(m_Fixed.size()) ? m_Fixed[static_cast<size_t>(i)].seconds : 0;
            Step const step = i < static_cast<int>(m_Fixed.size()) ? m_Fixed[static_cast<size_t>(i)].step : Draw();
            Note(StepName(step));
            for (int side : {0, 1}) {
                m_InErrorAtStep[side] = m_Run[side] == Up && State(side) == "FailOverConfigurationError";
                m_LogAtStep[side] = ZVTestServerLog(m_Root[side]).size();
            }
            ASSERT_NO_FATAL_FAILURE(RunStep(step)) << Trace();
            ++figures.steps;
            ASSERT_NO_FATAL_FAILURE(CheckOneMain()) << Trace();
        }
        ASSERT_NO_FATAL_FAILURE(Close(figures)) << Trace();
    }

    std::string Trace() const { return "schedule (seed " + std::to_string(m_Seed) + "):" + m_Trace; }

private:
    enum RunState { Down, Up, Frozen };
    // A change confirmed to a client: a tag's write (each tag written once)
    // or a change of a writers' row (the row's stage after it: 1 inserted,
    // 2 updated, kDeleted).
    struct Write {
        int tag = -1;
        int row = -1;
        int stage = 0;
        int side = 0;
        Clock::time_point at;
        bool allowed = false;
    };
    // What a server holds of the changes: tag values and the writers' rows.
    struct Held {
        std::map<int, double> tags;
        std::map<std::string, int> rows;
    };

    void Note(std::string const& text)
    {
        auto const ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_Begin).count();
        char at[32];
        std::snprintf(at, sizeof at, "\n  %7.1f s ", static_cast<double>(ms) / 1000.0);
        std::lock_guard<std::mutex> lock(m_TraceLock);
        m_Trace += at + text;
    }

    // Each side's -partner-certificate: a copy of its partner's certificate.
    std::string PartnerCertificate(int side) { return m_Dir.File(side == 0 ? "partner-a.cer" : "partner-b.cer"); }

    std::vector<std::string> Line(int side, int partnerPort)
    {
        PlantedRoot& planted = PlantedRoot::Get();
        std::vector<std::string> line {
            planted.program, "-folder", m_Root[side], "-port", std::to_string(m_Port[side]), "-pamfolder",
            m_Dir.File("pam"), "-guest", "-partner", "localhost", "-partnerport", std::to_string(partnerPort),
            "-passphrase-file", m_Misconfigured[side] == Step::RestartStandbyWrongPassPhrase ? OtherPhrase()
                                                                                             : planted.phrase,
            "-partner-certificate", PartnerCertificate(side)};
        if (m_Misconfigured[side] != Step::RestartStandbyClockBehind)
            return line;
        HostWallClock clock(m_Dir.File(side == 0 ? "clock-a" : "clock-b"));
        clock.Set(-86400);
        return clock.Around(line);
    }
    std::string OtherPhrase()
    {
        std::string const phrase = m_Dir.File("other-phrase");
        if (!fs::exists(phrase)) {
            ZVTestWriteFile(phrase, "two of another kind\n");
            fs::permissions(phrase, fs::perms::owner_read | fs::perms::owner_write);
        }
        return phrase;
    }

    // The pair synchronised: A main, B its standby; the writers started.
    void Open()
    {
        PlantedRoot& planted = PlantedRoot::Get();
        ASSERT_EQ(planted.error, "");
        m_Begin = Clock::now();
        for (int side : {0, 1}) {
            m_Root[side] = m_Dir.File(side == 0 ? "a" : "b");
            fs::copy(planted.root, m_Root[side], fs::copy_options::recursive);
            fs::copy_file(planted.root + "/Server/Certificates/ZVServer.cer", PartnerCertificate(side));
            m_Port[side] = ZVTestFreePort();
            m_Relay[side] = std::make_unique<ZVTestPartnerRelay>(static_cast<unsigned short>(m_Port[side]));
            ASSERT_NE(m_Relay[side]->Port(), 0);
        }
        m_Nowhere = ZVTestFreePort();
        ASSERT_NO_FATAL_FAILURE(Start(0, false));
        ASSERT_TRUE(WaitFor([&] { return State(0) == "MainWithoutStandby"; }, 60)) << Logs();
        ASSERT_NO_FATAL_FAILURE(Start(1, false));
        ASSERT_TRUE(WaitFor([&] { return Settled().has_value(); }, 90)) << Logs();
        Note("opened: A main, B synchronised");
        for (int side : {0, 1})
            m_Writer[side] = std::thread([this, side] { Writer(side); });
    }

    void Start(int side, bool mistyped, Step misconfigured = Step::Quiet)
    {
        m_Mistyped[side] = mistyped;
        m_Misconfigured[side] = misconfigured;
        if (misconfigured == Step::RestartStandbyNewKey) {
            fs::remove(m_Root[side] + "/Server/Certificates/ZVServer.key");
            fs::remove(m_Root[side] + "/Server/Certificates/ZVServer.cer");
        } else {
            // A start without the error: the partner holds this server's
            // certificate (a new key's copied as the guide says).
            fs::copy_file(m_Root[side] + "/Server/Certificates/ZVServer.cer", PartnerCertificate(1 - side),
                          fs::copy_options::overwrite_existing);
        }
        int const partnerPort = mistyped ? m_Nowhere : m_Relay[1 - side]->Port();
        m_LogFrom[side] = ZVTestServerLog(m_Root[side]).size();
        ASSERT_TRUE(m_Host[side].Start(Line(side, partnerPort))) << m_Host[side].error;
        m_Run[side] = Up;
    }

    // Waits (bounded) until done holds, looking every 50 ms.
    static bool WaitFor(std::function<bool()> const& done, int seconds)
    {
        auto const deadline = Clock::now() + std::chrono::seconds(seconds);
        while (!done()) {
            if (Clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    // The last state the host on side entered in its present run.
    std::string State(int side)
    {
        std::string const log = ZVTestServerLog(m_Root[side]);
        return LastPairStateIn(log.size() > m_LogFrom[side] ? log.substr(m_LogFrom[side]) : std::string());
    }
    bool IsMain(int side) { return m_Run[side] == Up && IsMainState(State(side)); }
    // The side of the main (A when none or two).
    int MainSide() { return IsMain(1) && !IsMain(0) ? 1 : 0; }
    // The main side when one runs as main and the other as its synchronised standby.
    std::optional<int> Settled()
    {
        for (int side : {0, 1})
            if (m_Run[side] == Up && m_Run[1 - side] == Up &&
                State(side) == "MainWithStandbyTransferring" &&
                State(1 - side) == "StandbySynchronised")
                return side;
        return std::nullopt;
    }

    // A writer: while its side runs, writes the next tag through it (a
    // standby passes it to the main) and, in turn, changes a row of its own
    // in the writers' table (SQL INSERT, UPDATE, and for every third row
    // DELETE), and records what was confirmed.
    void Writer(int side)
    {
        std::unique_ptr<ZVTestNativeClient> client;
        RowInProgress row;
        bool rowTurn = false;
        while (!m_StopWriters) {
            std::shared_lock<std::shared_mutex> gate(m_Gate);
            if (m_Run[side] != Up || m_NextTag >= kTags) {
                client.reset();
                gate.unlock();
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            if (!client) {
                client = std::make_unique<ZVTestNativeClient>();
                if (!client->ConnectAsGuest(m_Root[side], m_Port[side])) {
                    client.reset();
                    gate.unlock();
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    continue;
                }
            }
            rowTurn = !rowTurn;
            if (rowTurn) {
                if (!ChangeRow(*client, side, row))
                    client.reset();
                gate.unlock();
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
                continue;
            }
            int const tag = m_NextTag++;
            CValue const argument(TagValue(tag));
            ServerReqTagCommand write(TagName(tag), "WriteValue", 1, &argument);
            bool const answered = client->Link().ProcessRequestUntilComplete(&write);
            if (answered && write.RequestSucceeded()) {
                Write confirmed;
                confirmed.tag = tag;
                confirmed.side = side;
                confirmed.at = Clock::now();
                std::lock_guard<std::mutex> lock(m_WritesLock);
                m_Writes.push_back(confirmed);
            } else if (!answered) {
                client.reset();
            }
            gate.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
    }

    // A writer's row: its number, its stage, and the table's re-paste count
    // when it was inserted (a re-paste drops it).
    struct RowInProgress {
        int row = -1;
        int stage = 0;
        int epoch = 0;
    };

    // The row's next change through the client: INSERT (Qty 1), UPDATE (Qty
    // 2), then for every third row DELETE; a new row after the last. A
    // change confirmed is recorded; one refused is tried again; one that
    // changed no row (the table pasted again) or went unanswered ends the
    // row. False when unanswered.
    bool ChangeRow(ZVTestNativeClient& client, int side, RowInProgress& current)
    {
        bool const done = current.row < 0 || current.epoch != m_TableEpoch.load() ||
                          current.stage == kDeleted || (current.stage == 2 && current.row % 3 != 0);
        if (done)
            current = {m_NextRow++, 0, m_TableEpoch.load()};
        std::string const name = RowName(current.row);
        int stage = 0;
        std::string sql;
        if (current.stage == 0) {
            stage = 1;
            sql = "INSERT INTO DatabaseTable.Batches (Name, Qty) VALUES ('" + name + "', 1)";
        } else if (current.stage == 1) {
            stage = 2;
            sql = "UPDATE DatabaseTable.Batches SET Qty = 2 WHERE Name = '" + name + "'";
        } else {
            stage = kDeleted;
            sql = "DELETE FROM DatabaseTable.Batches WHERE Name = '" + name + "'";
            // Sent: it may have been made even if no answer comes.
            std::lock_guard<std::mutex> lock(m_WritesLock);
            m_DeleteSent.insert(name);
        }
        host_tables::SqlOutcome const outcome = host_tables::RunSql(client, sql);
        if (!outcome.answered) {
            current.row = -1;
            return false;
        }
        std::lock_guard<std::mutex> lock(m_WritesLock);
        if (!outcome.ok) {
            if (stage == kDeleted)
                m_DeleteSent.erase(name);
        } else if (outcome.modified != 1) {
            current.row = -1;
        } else {
            current.stage = stage;
            Write confirmed;
            confirmed.row = current.row;
            confirmed.stage = stage;
            confirmed.side = side;
            confirmed.at = Clock::now();
            m_Writes.push_back(confirmed);
        }
        return true;
    }

    void StopWriters()
    {
        m_StopWriters = true;
        for (std::thread& writer : m_Writer)
            if (writer.joinable())
                writer.join();
    }

    std::vector<Write> Writes()
    {
        std::lock_guard<std::mutex> lock(m_WritesLock);
        return m_Writes;
    }

    // What the host at root and port holds of the tags written and of the
    // writers' rows; none when it cannot be read.
    static std::optional<Held> ReadHeld(std::string const& root, int port, std::vector<Write> const& writes)
    {
        std::vector<int> tags;
        for (Write const& write : writes)
            if (write.tag >= 0)
                tags.push_back(write.tag);
        Held held;
        std::optional<std::map<int, double>> values = ReadTags(root, port, tags);
        std::optional<std::map<std::string, int>> rows = ReadRows(root, port, "Batches");
        if (!values || !rows)
            return std::nullopt;
        held.tags = std::move(*values);
        held.rows = std::move(*rows);
        return held;
    }

    // Whether what a server holds holds the change: the tag's value, or the
    // row at the change's stage or a later one. A row not there may be
    // deleted or never inserted: strict (for what a server lacks that may
    // be allowed lost, where one that never had the row must not seem to
    // hold its changes) it holds none of the row's changes; else it holds a
    // deletion, and any change once a DELETE of the row was sent or its
    // table pasted again.
    bool Holds(Held const& held, Write const& write, bool strict)
    {
        if (write.tag >= 0)
            return held.tags.count(write.tag) != 0 && held.tags.at(write.tag) == TagValue(write.tag);
        std::string const name = RowName(write.row);
        auto const row = held.rows.find(name);
        if (row != held.rows.end())
            return row->second >= write.stage;
        if (strict)
            return false;
        if (write.stage == kDeleted)
            return true;
        std::lock_guard<std::mutex> lock(m_WritesLock);
        return m_DeleteSent.count(name) != 0;
    }

    // The confirmed writes (indices) that the running host on side lacks,
    // of those not allowed to be lost or of all; none when it cannot be
    // read. Strict (what may be allowed lost, or justifies no main): a row
    // not there lacks every change of it.
    std::optional<std::set<size_t>> Lacking(int side, bool all = false, bool strict = true)
    {
        std::vector<Write> const writes = Writes();
        if (m_Run[side] != Up)
            return std::nullopt;
        std::optional<Held> const held = ReadHeld(m_Root[side], m_Port[side], writes);
        if (!held)
            return std::nullopt;
        std::set<size_t> lacking;
        for (size_t i = 0; i < writes.size(); ++i)
            if ((all || !writes[i].allowed) && !Holds(*held, writes[i], strict))
                lacking.insert(i);
        return lacking;
    }

    void Allow(std::set<size_t> const& which, char const* why)
    {
        size_t count = 0;
        {
            std::lock_guard<std::mutex> lock(m_WritesLock);
            for (size_t i : which)
                if (i < m_Writes.size() && !m_Writes[i].allowed) {
                    m_Writes[i].allowed = true;
                    ++count;
                }
        }
        if (count != 0)
            Note("  " + std::to_string(count) + " confirmed writes may be lost: " + why);
    }

    // What a server that stops or freezes holds, for a SIGKILL of its
    // partner meanwhile: the writes it lacks and every later one.
    void RememberHeld(int side)
    {
        std::optional<std::set<size_t>> const lacking = Lacking(side);
        m_LackedAtPause[side] = lacking.value_or(std::set<size_t>());
        // One that cannot be read may lack any of them.
        m_CountAtPause[side] = lacking ? Writes().size() : 0;
    }

    void Stop(int side, int signal)
    {
        if (m_Run[side] != Up)
            return;
        std::unique_lock<std::shared_mutex> gate(m_Gate);
        int const other = 1 - side;
        if (signal != SIGKILL || m_Run[other] != Up)
            RememberHeld(side);
        m_Host[side].process.Signal(signal);
        if (signal == SIGKILL) {
            m_Host[side].process.Wait(kWaitMs);
            m_Run[side] = Down;
            // Its memory is gone: what its partner does not hold now (or
            // did not when it stopped) is lost, as is, from its own files,
            // what came after its last save.
            std::set<size_t> lost;
            std::optional<std::set<size_t>> const partner = Lacking(other);
            std::vector<Write> const writes = Writes();
            if (partner) {
                lost = *partner;
            } else {
                lost = m_LackedAtPause[other];
                for (size_t i = m_CountAtPause[other]; i < writes.size(); ++i)
                    lost.insert(i);
            }
            Allow(lost, "confirmed by a killed server, not on its partner");
            m_LackedAtPause[side].clear();
            m_CountAtPause[side] = writes.size();
            for (size_t i = 0; i < writes.size(); ++i)
                if (writes[i].at > Clock::now() - std::chrono::seconds(kSaveSeconds))
                    m_LackedAtPause[side].insert(i);
        } else {
            int const status = m_Host[side].process.Wait(kWaitMs);
            m_Run[side] = Down;
            if (status != 0)
                Note("  exit status " + std::to_string(status));
        }
    }

    // SIGTERM to those of the sides that run, at the same instant.
    void StopTogether(std::vector<int> const& sides)
    {
        std::unique_lock<std::shared_mutex> gate(m_Gate);
        std::vector<int> running;
        for (int side : sides)
            if (m_Run[side] == Up) {
                RememberHeld(side);
                running.push_back(side);
            }
        for (int side : running)
            m_Host[side].process.Signal(SIGTERM);
        for (int side : running) {
            m_Host[side].process.Wait(kWaitMs);
            m_Run[side] = Down;
        }
    }

    void Freeze(int side, int seconds)
    {
        if (m_Run[side] != Up)
            return;
        m_Host[side].process.Signal(SIGSTOP);
        m_Run[side] = Frozen;
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        m_Host[side].process.Signal(SIGCONT);
        m_Run[side] = Up;
    }

    void Restart(std::vector<int> const& sides, bool mistyped, Step misconfigured = Step::Quiet)
    {
        StopTogether(sides);
        if (misconfigured != Step::Quiet) {
            ASSERT_NO_FATAL_FAILURE(Start(sides[0], false, misconfigured));
            return;
        }
        if (sides.size() == 1) {
            // Both addresses wrong is a split no rule settles: one at most.
            ASSERT_NO_FATAL_FAILURE(Start(sides[0], mistyped && !m_Mistyped[1 - sides[0]]));
            return;
        }
        std::thread second([&] { Start(sides[1], false); });
        Start(sides[0], false);
        second.join();
    }

    // A duration in seconds for a fault, from the seed.
    int Seconds(int from, int to)
    {
        if (m_FixedSeconds > 0)
            return m_FixedSeconds;
        return from + static_cast<int>(m_Random() % static_cast<uint32_t>(to - from + 1));
    }

    Step Draw()
    {
        // Restarts come more often while a host is down.
        if ((m_Run[0] == Down || m_Run[1] == Down) && m_Random() % 2 == 0)
            return m_Run[0] == Down ? (m_Random() % 3 == 0 ? Step::RestartAMistyped : Step::RestartA)
                                    : (m_Random() % 3 == 0 ? Step::RestartBMistyped : Step::RestartB);
        if (m_ConfigurationSteps && m_Random() % 6 == 0)
            return static_cast<Step>(static_cast<uint32_t>(Step::RestartStandbyWrongPassPhrase) + m_Random() % 3);
        Step const last = m_TableSteps ? Step::RebuildStandby : Step::Quiet;
        return static_cast<Step>(m_Random() % (static_cast<uint32_t>(last) + 1));
    }

    // A configuration change on the main: true when confirmed (its
    // messages in text otherwise, "no answer" when none came).
    template <typename Request>
    bool ChangeOnMain(int main, Request& request, std::string& text)
    {
        ZVTestNativeClient client;
        if (m_Run[main] != Up || !client.ConnectAsGuest(m_Root[main], m_Port[main])) {
            text = "no connection";
            return false;
        }
        if (!client.Link().ProcessRequestUntilComplete(&request)) {
            text = "no answer";
            return false;
        }
        request.GetErrorText(text);
        return request.GetSuccess();
    }

    static std::string OtherTableTag(std::string const& name) { return name == "Batches" ? "Batches2" : "Batches"; }

    // The writers' table's tag renamed on the main, Batches to Batches2 or back
    // (from the other name when that is refused: a rename whose answer did
    // not come may have been made).
    void RenameTable(int main)
    {
        for (int attempt = 0; attempt < 2; ++attempt) {
            std::string const from = attempt == 0 ? m_TableTag : OtherTableTag(m_TableTag);
            ZVTestTagConfigChange rename("Plant." + from, ZVTestTagConfigChange::Rename, OtherTableTag(from));
            std::string text;
            bool const renamed = ChangeOnMain(main, rename, text);
            Note("  rename of Plant." + from + (renamed ? " confirmed" : " not confirmed: " + text));
            if (renamed)
                m_TableTag = OtherTableTag(from);
            if (renamed || text == "no answer" || text == "no connection")
                return;
        }
    }

    // The writers' table's tag deleted on the main and pasted again under
    // its name, empty. The writers wait meanwhile; the rows they wrote are
    // gone once the deletion is confirmed (held where they are deleted).
    void RepasteTable(int main)
    {
        std::unique_lock<std::shared_mutex> gate(m_Gate);
        std::string text;
        bool deleted = false;
        for (int attempt = 0; attempt < 2 && !deleted; ++attempt) {
            std::string const name = attempt == 0 ? m_TableTag : OtherTableTag(m_TableTag);
            ZVTestTagConfigChange remove("Plant." + name, 3, "");
            deleted = ChangeOnMain(main, remove, text);
            Note("  deletion of Plant." + name + (deleted ? " confirmed" : " not confirmed: " + text));
            if (deleted)
                m_TableTag = name;
            if (text == "no answer")
                DropRows(main, false);
            if (text == "no answer" || text == "no connection")
                return;
        }
        if (!deleted)
            return;
        DropRows(main, true);
        ZVTestTagConfigBulkChange paste("Plant", ZVTestTagConfigBulkChange::Paste,
                                        host_tables::NameQtyTableTag(m_TableTag));
        bool const pasted = ChangeOnMain(main, paste, text);
        Note("  Plant." + m_TableTag + (pasted ? " pasted again" : " not pasted again: " + text));
    }

    // The rows written so far are gone (their tag deleted): each counts as
    // deleted from now on, and where the deletion was confirmed, a row whose
    // last confirmed change left it there is confirmed deleted.
    void DropRows(int main, bool confirmed)
    {
        std::lock_guard<std::mutex> lock(m_WritesLock);
        std::map<int, int> last;
        for (Write const& write : m_Writes)
            if (write.row >= 0)
                last[write.row] = write.stage;
        for (int row = 0; row < m_NextRow.load(); ++row)
            m_DeleteSent.insert(RowName(row));
        ++m_TableEpoch;
        if (!confirmed)
            return;
        for (auto const& [row, stage] : last)
            if (stage != kDeleted) {
                Write gone;
                gone.row = row;
                gone.stage = kDeleted;
                gone.side = main;
                gone.at = Clock::now();
                m_Writes.push_back(gone);
            }
    }

    // The standby rebuilt as after a replaced disk: stopped, its
    // Configuration/ removed and started again (a pair that has not settled
    // within the take-over time has no standby to rebuild). The files it
    // kept aside at splits are archived first, as an operator would.
    void RebuildStandby()
    {
        std::optional<int> main;
        WaitFor([&] { return (main = Settled()).has_value(); }, kOneMainSeconds);
        if (!main) {
            Note("  no synchronised standby: nothing rebuilt");
            return;
        }
        int const side = 1 - *main;
        Stop(side, SIGTERM);
        fs::path const configuration = m_Root[side] + "/Configuration";
        fs::path const archive = m_Dir.File("archived-" + std::to_string(m_Archives++));
        fs::create_directories(archive);
        for (auto const& entry : fs::directory_iterator(configuration))
            if (entry.path().filename().string().rfind("Split-", 0) == 0)
                fs::rename(entry.path(), archive / entry.path().filename());
        m_Archived[side].push_back(archive);
        fs::remove_all(configuration);
        Note(std::string("  ") + (side == 0 ? "A" : "B") + "'s Configuration/ removed");
        ASSERT_NO_FATAL_FAILURE(Start(side, false));
        // As an operator waits for the standby to say it is synchronised.
        if (!WaitFor([&] { return Settled().has_value(); }, kOneMainSeconds))
            Note("  not synchronised again within " + std::to_string(kOneMainSeconds) + " s");
    }

    void RunStep(Step step)
    {
        int const main = MainSide();
        int const standby = 1 - main;
        switch (step) {
        case Step::Acks: {
            int const side = m_Run[main] == Up ? main : standby;
            if (m_Run[side] != Up)
                break;
            ZVTestNativeClient client;
            if (!client.ConnectAsGuest(m_Root[side], m_Port[side]))
                break;
            int confirmed = 0;
            for (int i = 0; i < 5; ++i) {
                AlarmAck ack("Plant.LevelAlarm");
                if (client.Link().ProcessRequestUntilComplete(&ack) && ack.Succeeded())
                    ++confirmed;
            }
            m_AcksConfirmed += static_cast<uint64_t>(confirmed);
            Note("  " + std::to_string(confirmed) + " of 5 acks confirmed by " + (side == 0 ? "A" : "B"));
            break;
        }
        case Step::ResetLinks:
            m_Relay[m_Random() % 2]->DropExisting(false);
            break;
        case Step::Stall: {
            int const seconds = Seconds(2, 35);
            Note("  for " + std::to_string(seconds) + " s");
            for (auto& relay : m_Relay)
                relay->StallExisting();
            std::this_thread::sleep_for(std::chrono::seconds(seconds));
            for (auto& relay : m_Relay)
                relay->Thaw();
            break;
        }
        case Step::SilentSplit: {
            int const seconds = Seconds(2, 35);
            Note("  for " + std::to_string(seconds) + " s");
            for (auto& relay : m_Relay)
                relay->Freeze();
            std::this_thread::sleep_for(std::chrono::seconds(seconds));
            for (auto& relay : m_Relay)
                relay->Thaw();
            break;
        }
        case Step::RefusedSplit: {
            int const seconds = Seconds(2, 35);
            Note("  for " + std::to_string(seconds) + " s");
            for (auto& relay : m_Relay)
                relay->DropExisting(true);
            std::this_thread::sleep_for(std::chrono::seconds(seconds));
            for (auto& relay : m_Relay)
                relay->Accept();
            break;
        }
        case Step::TermMain:
            Stop(main, SIGTERM);
            break;
        case Step::TermStandby:
            Stop(standby, SIGTERM);
            break;
        case Step::KillMain:
            Stop(main, SIGKILL);
            break;
        case Step::KillStandby:
            Stop(standby, SIGKILL);
            break;
        case Step::FreezeMain:
        case Step::FreezeStandby: {
            int const seconds = Seconds(1, 40);
            Note("  for " + std::to_string(seconds) + " s");
            Freeze(step == Step::FreezeMain ? main : standby, seconds);
            break;
        }
        case Step::RestartA:
        case Step::RestartAMistyped:
            ASSERT_NO_FATAL_FAILURE(Restart({0}, step == Step::RestartAMistyped));
            break;
        case Step::RestartB:
        case Step::RestartBMistyped:
            ASSERT_NO_FATAL_FAILURE(Restart({1}, step == Step::RestartBMistyped));
            break;
        case Step::RestartBoth: {
            bool const bFirst = m_Random() % 2 == 0;
            Note(bFirst ? "  B started first" : "  A started first");
            ASSERT_NO_FATAL_FAILURE(Restart(bFirst ? std::vector<int> {1, 0} : std::vector<int> {0, 1}, false));
            break;
        }
        case Step::RenameTable:
            RenameTable(main);
            break;
        case Step::RepasteTable:
            RepasteTable(main);
            break;
        case Step::RebuildStandby:
            ASSERT_NO_FATAL_FAILURE(RebuildStandby());
            break;
        case Step::RestartStandbyWrongPassPhrase:
        case Step::RestartStandbyNewKey:
        case Step::RestartStandbyClockBehind:
            Note(std::string("  ") + (standby == 0 ? "A" : "B") + " started with the error");
            ASSERT_NO_FATAL_FAILURE(Restart({standby}, false, step));
            // It has met the error (or serves, its partner out of reach)
            // before the next step.
            WaitFor([&] { return State(standby) == "FailOverConfigurationError" || IsMain(standby); },
                    kOneMainSeconds);
            break;
        case Step::Quiet: {
            // Two more transfers completed by the main, or a while.
            std::string const root = m_Root[main];
            size_t const before = ZVTestCount(ZVTestServerLog(root), " completed");
            WaitFor([&] { return ZVTestCount(ZVTestServerLog(root), " completed") >= before + 2; }, 8);
            break;
        }
        }
    }

    std::string States()
    {
        std::string text;
        for (int side : {0, 1}) {
            text += side == 0 ? "A " : ", B ";
            text += m_Run[side] == Down ? "down" : m_Run[side] == Frozen ? "frozen" : State(side);
            if (m_Mistyped[side])
                text += " (mistyped partner port)";
            if (m_Misconfigured[side] != Step::Quiet)
                text += std::string(" (started as ") + StepName(m_Misconfigured[side]) + ")";
        }
        return text;
    }

    // After a step, the fault passed: exactly one main within the take-over
    // time, or none only while each running server lacks confirmed work.
    void CheckOneMain()
    {
        // While a server started with a configuration error runs, the pair
        // cannot form: no main is allowed, but a server that was in
        // FailOverConfigurationError as the step began does not go main
        // once it has checked again (it met the error outside the main
        // role, and the cause lasts).
        bool misconfiguredRuns = false;
        for (int side : {0, 1})
            misconfiguredRuns = misconfiguredRuns || (m_Run[side] != Down && m_Misconfigured[side] != Step::Quiet);
        if (misconfiguredRuns)
            for (int side : {0, 1}) {
                if (!m_InErrorAtStep[side] || m_Run[side] != Up)
                    continue;
                WaitFor(
                    [&] {
                        std::string const log = ZVTestServerLog(m_Root[side]);
                        return log.size() > m_LogAtStep[side] &&
                               log.find("Checked again", m_LogAtStep[side]) != std::string::npos;
                    },
                    3 * 5);
                ASSERT_FALSE(IsMain(side)) << (side == 0 ? "A" : "B")
                                           << " went main out of a configuration error whose cause lasts\n"
                                           << Logs();
            }
        auto const oneMain = [&] {
            int mains = 0;
            int running = 0;
            for (int side : {0, 1}) {
                running += m_Run[side] == Up ? 1 : 0;
                mains += IsMain(side) ? 1 : 0;
            }
            return running == 0 || mains == 1 || (misconfiguredRuns && mains == 0);
        };
        if (WaitFor(oneMain, kOneMainSeconds)) {
            Note("  " + States() + (misconfiguredRuns ? " (a server with a configuration error runs)" : ""));
            return;
        }
        Note("  " + States());
        ASSERT_FALSE(IsMain(0) && IsMain(1)) << "two mains " << kOneMainSeconds << " s after the fault passed\n"
                                             << Logs();
        for (int side : {0, 1}) {
            if (m_Run[side] != Up)
                continue;
            std::optional<std::set<size_t>> const lacking = Lacking(side, true);
            ASSERT_TRUE(lacking.has_value() && !lacking->empty())
                << "no main while " << (side == 0 ? "A" : "B") << " runs holding every confirmed write\n"
                << Logs();
            Note("  no main: " + std::string(side == 0 ? "A" : "B") + " lacks " + std::to_string(lacking->size()) +
                 " confirmed writes");
        }
    }

    static bool EndsWith(std::string const& text, std::string const& end)
    {
        return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
    }

    // The files a server kept aside at a split, as its log names them.
    struct KeptSplit {
        fs::path data;           // <base>-Data.zvdat
        fs::path configuration;  // <base>-Server.zvdbc, when kept
        fs::path tagFiles;       // <base>-TagFiles, when kept
    };

    // The splits a server kept aside below its root (or archived before
    // its Configuration/ was removed) since the schedule began and named in
    // its log.
    std::vector<KeptSplit> KeptAside(int side)
    {
        std::vector<KeptSplit> splits;
        std::string const log = ZVTestServerLog(m_Root[side]);
        std::string const data = "-Data.zvdat";
        std::vector<fs::path> folders {m_Root[side]};
        folders.insert(folders.end(), m_Archived[side].begin(), m_Archived[side].end());
        for (fs::path const& folder : folders)
            for (auto const& entry : fs::recursive_directory_iterator(folder)) {
                std::string const name = entry.path().filename().string();
                if (!entry.is_regular_file() || name.rfind("Split-", 0) != 0 || !EndsWith(name, data) ||
                    log.find(name) == std::string::npos)
                    continue;
                std::string const base = name.substr(0, name.size() - data.size());
                KeptSplit split {entry.path(), entry.path().parent_path() / (base + "-Server.zvdbc"),
                                 entry.path().parent_path() / (base + "-TagFiles")};
                if (!fs::exists(split.configuration))
                    split.configuration.clear();
                if (!fs::is_directory(split.tagFiles))
                    split.tagFiles.clear();
                splits.push_back(split);
            }
        return splits;
    }

    // What a split's kept files hold: a copy of the planted root with them
    // in place of its own, as the guide's block makes (its received-data
    // file removed), started alone and read.
    std::optional<Held> ReadKeptAside(KeptSplit const& split, std::vector<Write> const& writes)
    {
        PlantedRoot& planted = PlantedRoot::Get();
        ZVTestTempDir scratch;
        std::string const root = scratch.File("root");
        fs::copy(planted.root, root, fs::copy_options::recursive);
        fs::path folder;
        for (auto const& entry : fs::recursive_directory_iterator(root))
            if (entry.path().filename() == "Data.zvdat")
                folder = entry.path().parent_path();
        if (folder.empty()) {
            ADD_FAILURE() << "the planted root holds no data file";
            return std::nullopt;
        }
        fs::copy_file(split.data, folder / "Data.zvdat", fs::copy_options::overwrite_existing);
        fs::remove(folder / "ReceivedData.zvdat");
        if (!split.configuration.empty())
            fs::copy_file(split.configuration, folder / "Server.zvdbc", fs::copy_options::overwrite_existing);
        if (!split.tagFiles.empty()) {
            fs::remove_all(folder / "TagFiles");
            fs::copy(split.tagFiles, folder / "TagFiles", fs::copy_options::recursive);
        }
        RunningHost host;
        if (!host.Start(HostLine(planted.program, scratch, root, {"-guest"}))) {
            ADD_FAILURE() << "a host on the kept-aside file " << split.data << " did not start: " << host.error;
            return std::nullopt;
        }
        std::optional<Held> const held = ReadHeld(root, host.port, writes);
        host.Stop();
        if (!held)
            ADD_FAILURE() << "the kept-aside file " << split.data << " could not be read";
        return held;
    }

    // The writes of missing found in a split's kept files are taken out of
    // it.
    size_t FindKeptAside(KeptSplit const& split, std::vector<Write> const& writes, std::set<size_t>& missing)
    {
        std::optional<Held> const held = ReadKeptAside(split, writes);
        if (!held)
            return 0;
        size_t found = 0;
        for (auto it = missing.begin(); it != missing.end();) {
            if (Holds(*held, writes[*it], false)) {
                it = missing.erase(it);
                ++found;
            } else {
                ++it;
            }
        }
        return found;
    }

    // Every stopped server started again (one on a mistyped port on the
    // right one); settled; every confirmed write on the final main or kept
    // aside.
    void Close(ExplorerFigures& figures)
    {
        std::vector<int> restart;
        for (int side : {0, 1})
            if (m_Run[side] == Down || m_Mistyped[side] || m_Misconfigured[side] != Step::Quiet)
                restart.push_back(side);
        if (!restart.empty()) {
            Note(restart.size() == 2 ? "restart both" : restart[0] == 0 ? "restart A" : "restart B");
            ASSERT_NO_FATAL_FAILURE(Restart(restart, false));
        }
        Note("the network and every server back");
        std::optional<int> settledMain;
        // Settled: a main and its synchronised standby through two more
        // completed transfers.
        bool const settled = WaitFor(
            [&] {
                settledMain = Settled();
                if (!settledMain)
                    return false;
                std::string const root = m_Root[*settledMain];
                size_t const before = ZVTestCount(ZVTestServerLog(root), " completed");
                return WaitFor([&] { return ZVTestCount(ZVTestServerLog(root), " completed") >= before + 2; }, 10) &&
                       Settled() == settledMain;
            },
            kOneMainSeconds + 45);
        Note("  " + States());
        ASSERT_TRUE(settled) << "the pair did not settle: " << States() << "\n" << Logs();
        StopWriters();
        // The last writes reach the standby too, whichever is read.
        int const main = *settledMain;
        std::optional<std::set<size_t>> const lacking = Lacking(main, false, false);
        ASSERT_TRUE(lacking.has_value()) << "the final main could not be read\n" << Logs();
        std::vector<Write> const writes = Writes();
        std::set<size_t> missing = *lacking;
        for (int side : {0, 1})
            for (KeptSplit const& split : KeptAside(side)) {
                if (missing.empty())
                    break;
                size_t const found = FindKeptAside(split, writes, missing);
                figures.keptAside += found;
                Note("  " + std::to_string(found) + " confirmed writes kept aside in " + split.data.string());
            }
        // The table nobody changes is served whole (read again while a
        // read fails or comes short: a busy machine).
        std::optional<std::map<std::string, int>> big;
        bool const whole = WaitFor(
            [&] {
                big = ReadRows(m_Root[main], m_Port[main], "Big");
                return big.has_value() && big->size() == static_cast<size_t>(kBigRows);
            },
            30);
        EXPECT_TRUE(whole)
            << "the final main serves " << (big ? std::to_string(big->size()) : std::string("none")) << " of the "
            << kBigRows << " rows of Plant.Big\n"
            << Trace() << "\n"
            << PairLines();
        figures.writesConfirmed += writes.size();
        for (Write const& write : writes)
            figures.writesAllowedLost += write.allowed ? 1 : 0;
        figures.acksConfirmed += m_AcksConfirmed;
        size_t const rowChanges = static_cast<size_t>(
            std::count_if(writes.begin(), writes.end(), [](Write const& write) { return write.row >= 0; }));
        Note(std::to_string(writes.size()) + " writes confirmed (" + std::to_string(rowChanges) +
             " of them row changes), final main " + (main == 0 ? "A" : "B"));
        if (!missing.empty()) {
            std::string lost;
            int shown = 0;
            for (size_t i : missing) {
                if (shown++ == 12) {
                    lost += " ...";
                    break;
                }
                auto const at = std::chrono::duration_cast<std::chrono::milliseconds>(writes[i].at - m_Begin).count();
                std::string const what = writes[i].tag >= 0 ? TagName(writes[i].tag)
                                                            : "row " + RowName(writes[i].row) + " stage " +
                                                                  std::to_string(writes[i].stage);
                lost += " " + what + " (to " + (writes[i].side == 0 ? "A" : "B") + ", " +
                        std::to_string(static_cast<double>(at) / 1000.0) + " s)";
            }
            KeepLogs();
            ADD_FAILURE() << missing.size() << " confirmed writes neither on the final main nor kept aside:" << lost
                          << "\n"
                          << Trace() << "\n"
                          << PairLines();
        }
    }

    // The lines of both logs about states, meetings and kept-aside files.
    std::string PairLines()
    {
        std::string text;
        for (int side : {0, 1}) {
            text += side == 0 ? "A:\n" : "B:\n";
            std::istringstream log(ZVTestServerLog(m_Root[side]));
            for (std::string line; std::getline(log, line);)
                if (line.find("New State") != std::string::npos || line.find("resolution") != std::string::npos ||
                    line.find("aside") != std::string::npos || line.find("partner is") != std::string::npos ||
                    line.find("older") != std::string::npos || line.find("newer") != std::string::npos ||
                    line.find("steps down") != std::string::npos || line.find("take over") != std::string::npos ||
                    line.find("Starting") != std::string::npos)
                    text += "  " + line + "\n";
        }
        return text;
    }

    std::string Logs()
    {
        KeepLogs();
        return Trace() + "\n" + PairLines();
    }

    // Both whole server logs, to the folder ZV_HOST_PAIR_LOGS names.
    void KeepLogs()
    {
        char const* folder = std::getenv("ZV_HOST_PAIR_LOGS");
        if (folder == nullptr || *folder == '\0')
            return;
        std::error_code error;
        fs::create_directories(folder, error);
        for (int side : {0, 1})
            ZVTestWriteFile(std::string(folder) + "/seed-" + std::to_string(m_Seed) + (side == 0 ? "-A" : "-B") +
                                ".log",
                            ZVTestServerLog(m_Root[side]));
    }

    uint32_t m_Seed;
    int m_Steps;
    bool m_TableSteps = false;
    bool m_ConfigurationSteps = false;
    std::vector<FixedStep> m_Fixed;
    int m_FixedSeconds = 0;
    std::mt19937 m_Random;
    ZVTestTempDir m_Dir;
    std::string m_Root[2];
    int m_Port[2] = {0, 0};
    int m_Nowhere = 0;
    // Where each host's present run begins in its log.
    size_t m_LogFrom[2] = {0, 0};
    // m_Relay[side] leads to side's port: the other side's partner port.
    std::unique_ptr<ZVTestPartnerRelay> m_Relay[2];
    RunningHost m_Host[2];
    std::atomic<int> m_Run[2] = {Down, Down};
    bool m_Mistyped[2] = {false, false};
    // The configuration error a side's present run was started with (Quiet:
    // none).
    Step m_Misconfigured[2] = {Step::Quiet, Step::Quiet};
    // As the step under way began: each side in FailOverConfigurationError,
    // and the size of its log.
    bool m_InErrorAtStep[2] = {false, false};
    size_t m_LogAtStep[2] = {0, 0};
    std::set<size_t> m_LackedAtPause[2];
    size_t m_CountAtPause[2] = {0, 0};
    // Writers hold it shared while a request is out; a kill takes it whole,
    // so that what the survivor holds is read with nothing in flight.
    std::shared_mutex m_Gate;
    std::mutex m_WritesLock;
    std::vector<Write> m_Writes;
    std::atomic<int> m_NextTag {0};
    std::atomic<int> m_NextRow {0};
    // Rows a DELETE was sent for (or whose table was deleted): not there,
    // they are deleted rather than never inserted.
    std::set<std::string> m_DeleteSent;
    // Counts the writers' table's re-pastes: a row of an earlier one is
    // gone.
    std::atomic<int> m_TableEpoch {0};
    // The writers' table's tag's name in Plant.
    std::string m_TableTag = "Batches";
    // Split files archived before a server's Configuration/ was removed.
    std::vector<fs::path> m_Archived[2];
    int m_Archives = 0;
    std::atomic<bool> m_StopWriters {false};
    std::thread m_Writer[2];
    uint64_t m_AcksConfirmed = 0;
    Clock::time_point m_Begin = Clock::now();
    std::mutex m_TraceLock;
    std::string m_Trace;
};

int EnvironmentNumber(char const* name, int otherwise)
{
    char const* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::atoi(text) : otherwise;
}

// Schedules with the tests are short: a pair of hosts is seconds to start.
constexpr int kCiSteps = 3;

struct HostPairSchedule : ::testing::TestWithParam<uint32_t> {};

TEST_P(HostPairSchedule, ConfirmedWritesAreKeptAndOneMainServes)
{
    ExplorerFigures figures;
    HostPairExplorer explorer(GetParam(), kCiSteps, false);
    explorer.Run(figures);
    std::cout << explorer.Trace() << std::endl;
}

// Seed 5: A restarted on a mistyped partner port, a link reset, B killed as
// main, both started at once: B starts from files older than the last
// transfer the two completed and confirms writes and rows before they
// meet, which are kept aside when A keeps the pair.
INSTANTIATE_TEST_SUITE_P(Seeds, HostPairSchedule, ::testing::Values(5u));

// While both writers write values and rows: a stall, the standby rebuilt
// (its Configuration/ removed, synchronised again), the writers' table's
// tag renamed on the main, two transfers, the tag deleted and pasted
// again, and an orderly stop of the main, which hands everything over:
// every confirmed value and row is on the final main, and so is the whole
// of Plant.Big, which nobody changed.
TEST(HostPairFixedSchedule, DataTablesFollowARenameARebuiltStandbyAndARepaste)
{
    ExplorerFigures figures;
    HostPairExplorer explorer(12, {{Step::Stall, 5},
                                   {Step::RebuildStandby},
                                   {Step::RenameTable},
                                   {Step::Quiet},
                                   {Step::RepasteTable},
                                   {Step::TermMain}});
    explorer.Run(figures);
    std::cout << explorer.Trace() << std::endl;
}

// The standby started with a pass phrase that differs, while both writers
// write: the main is killed, and no server serves (the standby met the
// error and holds nothing it can prove newest); the main started again
// meets the same error; the end mends the standby's pass phrase: the pair
// forms with every write the main confirmed (before, the standby went main
// on its own data when the main was killed).
TEST(HostPairFixedSchedule, AStandbyStartedWithAConfigurationErrorNeverServesItsOwnData)
{
    ExplorerFigures figures;
    HostPairExplorer explorer(21, {{Step::RestartStandbyWrongPassPhrase}, {Step::KillMain}, {Step::RestartA}});
    explorer.Run(figures);
    std::cout << explorer.Trace() << std::endl;
}

// The long run: ZV_HOST_PAIR_SCHEDULES schedules from seed 1000 (or
// ZV_HOST_PAIR_SCHEDULE_FIRST) up, each on a pair of its own; it goes on
// past failing seeds and names them at the end.
TEST(HostPairScheduleLongRun, ManySeeds)
{
    int const count = EnvironmentNumber("ZV_HOST_PAIR_SCHEDULES", 0);
    if (count <= 0)
        GTEST_SKIP() << "set ZV_HOST_PAIR_SCHEDULES to run more schedules";
    int const first = EnvironmentNumber("ZV_HOST_PAIR_SCHEDULE_FIRST", 1000);
    int const steps = EnvironmentNumber("ZV_HOST_PAIR_SCHEDULE_STEPS", 8);
    bool const tableSteps = EnvironmentNumber("ZV_HOST_PAIR_TABLE_STEPS", 1) != 0;
    bool const configurationSteps = EnvironmentNumber("ZV_HOST_PAIR_CONFIGURATION_STEPS", 0) != 0;
    ASSERT_EQ(PlantedRoot::Get().error, "");
    ExplorerFigures figures;
    std::vector<uint32_t> failing;
    auto const started = Clock::now();
    for (int i = 0; i < count; ++i) {
        uint32_t const seed = static_cast<uint32_t>(first + i);
        int const failuresBefore = ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
        {
            HostPairExplorer explorer(seed, steps, tableSteps, configurationSteps);
            explorer.Run(figures);
            bool const failed =
                ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() > failuresBefore;
            std::cout << explorer.Trace() << "\n" << (failed ? "FAILING" : "passed") << std::endl;
            if (failed)
                failing.push_back(seed);
        }
    }
    std::string seeds;
    for (uint32_t seed : failing)
        seeds += " " + std::to_string(seed);
    std::cout << "schedules run: " << count << ", steps: " << figures.steps
              << ", writes confirmed: " << figures.writesConfirmed << " (" << figures.writesAllowedLost
              << " in a SIGKILL's window, " << figures.keptAside << " found kept aside), acks confirmed: "
              << figures.acksConfirmed << ", failing: " << failing.size() << (seeds.empty() ? "" : " (seeds" + seeds + ")")
              << ", " << std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started).count() << " s"
              << std::endl;
}

}  // namespace ZV_TEST_FILE_ID
