// Logic reaching the database's tags by name, in a running tag database,
// each against a baseline measured in the same run (the counter "ratio" is
// the baseline's time divided by ours: 1.0 means as fast as the baseline,
// the goal is at least 0.33):
//  - BM_ProgramOverThousandTagReferences/0: a program that reads and writes
//    1,000 internal tags by reference (%'Plant.T17' := %'Plant.T17' + 1.0)
//    against the same program over 1,000 globals of its own; /1 only reads
//    them (S17 := %'Plant.T17' + 1.0 against S17 := G17 + 1.0). Both run on
//    their task's thread as its timer runs them (the programs and the tags
//    share the internal driver's task), each run timed alone and each after
//    the same wait for the tags' task. A run's writes go to the tags'
//    task as one batch; that task's work is waited for after each run,
//    outside the timing, and reported as "drain_ms" (per run).
//  - BM_CalculationOverTenTagReferences: a calculated tag whose expression
//    reads 10 tags by reference against one whose expression has the same
//    arithmetic over literals.
#include <benchmark/benchmark.h>

#include "CalculatedTags.h"
#include "ClientAccessContext.h"
#include "ConfigurationLock.h"
#include "DataFormatSettings.h"
#include "Database.h"
#include "DatabaseTag.h"
#include "DatabaseTagFolder.h"
#include "DriverCore.h"
#include "DriverManager.h"
#include "DriverTask.h"
#include "ErrorLog.h"
#include "InternalTags.h"
#include "OutputLog.h"
#include "ProgramTag.h"
#include "SecuritySettingsAccessRights.h"
#include "TagFileContent.h"
#include "TagManager.h"
#include "TagRequestCallback.h"
#include "TimerEntry.h"
#include "Value.h"
#include "ZVBenchTiming.h"
#include "ZVTestTagTree.h"
#include "ZVTestTempDir.h"
#include "ZVTimeInterval.h"
#include "ZVTimestamp.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace {

constexpr int Tags = 1000;
constexpr int RunsPerIteration = 20;

// Waits for one completion.
class Completion : public CTagRequestCallback {
public:
    void OnTagRequestComplete(TagRequestCallbackArg const&, std::string const&, uint8_t, COutputLogToRawList const&,
                              TaskQueueReq*) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bDone = true;
        m_Changed.notify_all();
    }
    void Wait()
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Changed.wait(lock, [&] { return m_bDone; });
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    bool m_bDone = false;
};

// Plant { T0 … T999 (internal analog), ByReference, OnGlobals (programs),
// Referencing, Plain (calculated analog) }, started; the programs and the
// calculations run only when the benchmark runs them.
class Plant {
public:
    Plant() : m_Database(m_Drivers, nullptr, m_Formats, m_Parameters, &m_Log)
    {
        m_Drivers.RegisterDriverType(ZVGetDriverType());
        m_Database.SetTestWorkingFolder(m_Folder.Path(), m_Log);
        CDatabaseTagFolder* plant = AddTestFolder(m_Database, m_Database, "Plant");
        for (int i = 0; i < Tags; ++i)
            AddTestTag(m_Database, *plant, g_InternalAnalog, "T" + std::to_string(i));
        for (char const* name : {"ByReference", "OnGlobals"}) {
            CDatabaseTagDriver* program = AddTestTag(m_Database, *plant, g_61131Program, name);
            program->SetConfigurationProperty("Interval", CValue(CZVTimeInterval(24 * 3600 * CZVTimeInterval::Second)));
            program->BuildTagConfigurationAndData(CDatabaseTag::kDatabaseVersion, m_Database.GetMemoryLayoutCache());
        }
        for (char const* name : {"Referencing", "Plain"}) {
            CDatabaseTagDriver* calculation = AddTestTag(m_Database, *plant, g_CalculatedAnalog, name);
            calculation->SetConfigurationProperty("UpdateInterval",
                                                  CValue(CZVTimeInterval(24 * 3600 * CZVTimeInterval::Second)));
            calculation->BuildTagConfigurationAndData(CDatabaseTag::kDatabaseVersion,
                                                      m_Database.GetMemoryLayoutCache());
        }
        m_Database.InitialiseBlankDatabase();
        m_bRunning = m_Database.StartDatabaseInstance(4096);
    }
    ~Plant() { m_Database.ShutdownDatabaseInstance(); }

    bool IsRunning() const { return m_bRunning; }

    // Writes a source file; true when it compiled.
    bool Source(std::string const& fullName, char const* file, std::string const& text)
    {
        TagFileContent content;
        content.SetNewContent(text.data(), static_cast<unsigned>(text.size()));
        COutputLogToRawList messages;
        CErrorLogToNull errors;
        CClientAccessContext const admin("admin", CSecuritySettingsAccessRights::Full);
        return m_Database.WriteTagFile(admin, fullName, file, std::move(content), nullptr, messages, errors) &&
               messages.GetLogEntries().empty();
    }

    template <class Tag> Tag* Find(std::string const& fullName)
    {
        CConfigurationReadLock lock(m_Database.GetTagManager().GetConfigurationLock());
        return dynamic_cast<Tag*>(m_Database.GetTagManager().FindDriverTag(fullName));
    }

    // Runs the tag as its timer does: on its task's thread, under the read
    // lock and the task's mutex. Returns the run's time in nanoseconds.
    template <class Tag> double RunAsTimer(Tag& tag, CTimerEntry& timer, CZVTimestamp const& time)
    {
        double nanoseconds = 0;
        tag.GetTask()->RunAndWait([&] {
            auto const start = std::chrono::steady_clock::now();
            tag.OnTimeout(&timer, time, TimerReasonScheduled);
            tag.SyncTagDatabaseFromLocalCache();
            nanoseconds = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        });
        return nanoseconds;
    }

    // Runs the tag as its timer does, from this thread, under the read lock
    // and its task's mutex, as the task would.
    template <class Tag> void RunHere(Tag& tag, CTimerEntry& timer, CZVTimestamp const& time)
    {
        CConfigurationReadLock lock(m_Database.GetTagManager().GetConfigurationLock());
        std::lock_guard<std::recursive_mutex> task(tag.GetTask()->GetTaskMutex());
        tag.OnTimeout(&timer, time, TimerReasonScheduled);
        tag.SyncTagDatabaseFromLocalCache();
    }

    // Waits until the tags' task has run every write posted so far: a
    // command to the last tag completes after them.
    void Drain()
    {
        Completion done;
        CClientAccessContext const bench("Bench", 0xFFFFFFFF);
        m_Database.GetTagManager().PostTagCommandRequest(bench, "Plant.T" + std::to_string(Tags - 1), "NoSuchCommand",
                                                         0, nullptr, &done, {});
        done.Wait();
    }

private:
    ZVTestTempDir m_Folder;
    CDriverManager m_Drivers;
    CDataFormatSettings m_Formats;
    DatabaseParameters m_Parameters;
    COutputLogNull m_Log;
    CDatabase m_Database;
    bool m_bRunning = false;
};

// Each of the 1,000 statements reads a tag (or a global) and, unless
// readOnly, writes it back; a read-only program keeps its sums in globals.
std::string ProgramSource(bool byReference, bool readOnly)
{
    std::string source = "VAR_GLOBAL\n";
    for (int i = 0; i < Tags; ++i)
        source += "    G" + std::to_string(i) + " : LREAL;\n    S" + std::to_string(i) + " : LREAL;\n";
    source += "END_VAR\nPROGRAM MAIN\n";
    for (int i = 0; i < Tags; ++i) {
        std::string const name = byReference ? "%'Plant.T" + std::to_string(i) + "'" : "G" + std::to_string(i);
        std::string const target = readOnly ? "S" + std::to_string(i) : name;
        source += "    " + target + " := " + name + " + 1.0;\n";
    }
    return source + "END_PROGRAM\n";
}

void BM_ProgramOverThousandTagReferences(benchmark::State& state)
{
    bool const readOnly = state.range(0) != 0;
    Plant plant;
    if (!plant.IsRunning() || !plant.Source("Plant.ByReference", "SourceCode", ProgramSource(true, readOnly)) ||
        !plant.Source("Plant.OnGlobals", "SourceCode", ProgramSource(false, readOnly))) {
        state.SkipWithError("the plant does not start or a program does not build");
        return;
    }
    auto* byReference = plant.Find<C61131Program>("Plant.ByReference");
    auto* onGlobals = plant.Find<C61131Program>("Plant.OnGlobals");
    CZVTimestamp const time = CZVTimestamp::UTCNow();
    using Clock = std::chrono::steady_clock;
    auto const timed = [](auto&& body) {
        auto const start = Clock::now();
        body();
        return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    };
    double ours = 0;
    double baseline = 0;
    double drain = 0;
    for (auto _ : state) {
        // Single runs, each with the tags' task idle: the writes one run
        // posted are done before the next starts, so a run's time is its own.
        // Each run of either program starts after the same wait for the
        // tags' task, as a program's run starts after its thread slept:
        // neither finds its memory warm from a run just before.
        double oursNs = 0;
        double baseNs = 0;
        for (int run = 0; run < RunsPerIteration; ++run) {
            oursNs += plant.RunAsTimer(*byReference, byReference->GetExecutionTimer(), time);
            drain += timed([&] { plant.Drain(); });
            baseNs += plant.RunAsTimer(*onGlobals, onGlobals->GetExecutionTimer(), time);
            plant.Drain();
        }
        ours += oursNs;
        baseline += baseNs;
        state.SetIterationTime(oursNs / RunsPerIteration / 1e9);
    }
    if (byReference->GetExecErrorCode() != 0 || onGlobals->GetExecErrorCode() != 0)
        state.SkipWithError("a program's runs failed");
    state.counters["ratio"] = baseline / ours;
    state.counters["drain_ms"] = drain / 1e6 / static_cast<double>(state.iterations() * RunsPerIteration);
}

void BM_CalculationOverTenTagReferences(benchmark::State& state)
{
    Plant plant;
    std::string referencing = "%'Plant.T0'";
    std::string plain = "1.0";
    for (int i = 1; i < 10; ++i) {
        referencing += " + %'Plant.T" + std::to_string(i) + "' * " + std::to_string(i) + ".0";
        plain += " + " + std::to_string(i + 1) + ".0 * " + std::to_string(i) + ".0";
    }
    if (!plant.IsRunning() || !plant.Source("Plant.Referencing", "Calculation", referencing) ||
        !plant.Source("Plant.Plain", "Calculation", plain)) {
        state.SkipWithError("the plant does not start or a calculation does not build");
        return;
    }
    auto* ours = plant.Find<CCalculatedTagAnalog>("Plant.Referencing");
    auto* base = plant.Find<CCalculatedTagAnalog>("Plant.Plain");
    CZVTimestamp const time = CZVTimestamp::UTCNow();
    double oursTotal = 0;
    double baseline = 0;
    for (auto _ : state) {
        double const oursNs =
            ZVBenchTiming::NanosecondsPerCall([&] { plant.RunHere(*ours, ours->GetUpdateTimer(), time); });
        double const baseNs =
            ZVBenchTiming::NanosecondsPerCall([&] { plant.RunHere(*base, base->GetUpdateTimer(), time); });
        oursTotal += oursNs;
        baseline += baseNs;
        state.SetIterationTime(oursNs / 1e9);
    }
    if (ours->GetExecErrorCode() != 0)
        state.SkipWithError("the calculation failed");
    state.counters["ratio"] = baseline / oursTotal;
}

} // namespace

// Arg 0: read and write each tag; 1: read only.
BENCHMARK(BM_ProgramOverThousandTagReferences)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(25);
BENCHMARK(BM_CalculationOverTenTagReferences)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(5);
