// The Core tags on their main paths, each as a ratio against a baseline
// measured in the same run (the counter "ratio" is the baseline's time
// divided by ours):
//  - a logic scan: a program of about 1,000 ST statements run by its program
//    tag the way its timer runs it (the run, the data block, the copy into
//    the tag database) against the same image run by a bare interpreter;
//  - value updates: 10,000 internal tags written by "WriteValue" commands
//    (posted, run on the driver task, the block copied into the tag
//    database, completed) against as many copies of a data block into the
//    tag database.
#include <benchmark/benchmark.h>

#include "ClientAccessContext.h"
#include "ConfigurationLock.h"
#include "DriverCore.h"
#include "DriverManager.h"
#include "ErrorLog.h"
#include "EventQueue.h"
#include "IEC61131ObjectCollection.h"
#include "InternalTags.h"
#include "MemoryBlock.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "OutputLog.h"
#include "ProgramTag.h"
#include "RecordingCollection.h"
#include "TagConfiguration.h"
#include "TagDataMemoryBlock.h"
#include "TagFile.h"
#include "TagFileCollection.h"
#include "TagFileContent.h"
#include "TagRequestCallback.h"
#include "TimerEntry.h"
#include "Value.h"
#include "VirtualMachine.h"
#include "VirtualMachineExec.h"
#include "ZVBenchTiming.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// About 1,000 statements over a few globals, a loop-free body.
std::string ThousandStatements()
{
    std::string source = "VAR_GLOBAL\n    A : DINT; B : DINT; C : DINT; R : LREAL;\nEND_VAR\n\nPROGRAM MAIN\n";
    for (int i = 0; i < 250; ++i) {
        source += "    A := A + " + std::to_string(i % 7 + 1) + ";\n";
        source += "    B := A * 3 - B;\n";
        source += "    C := (A + B) MOD 1000;\n";
        source += "    R := R * 0.5 + DINT_TO_LREAL(C);\n";
    }
    return source + "END_PROGRAM\n";
}

void BM_LogicScanByItsTag(benchmark::State& state)
{
    CRecordingCollection collection;
    IEC61131ObjectCollection objects;
    TagFileCollection files(nullptr, "Plant.Logic", g_61131Program, nullptr);
    CTagDataMemoryBlock data(C61131Program::DataSize);
    TagCreationContext context(collection, g_61131Program, "Plant.Logic");
    context.m_pTagFiles = &files;
    context.m_pObjectCollection = &objects;
    context.m_pData = &data;
    auto* tag = static_cast<C61131Program*>(g_61131Program.GetCreatable()->CreateTag(context));
    collection.AddNewDriverTag(nullptr, tag, TagConfigChangeStartup,
                               BuildTagConfiguration(MetadataTagMemoryLayout(378, g_61131Program), 0, {}));
    std::string const source = ThousandStatements();
    TagFileContent content;
    content.SetNewContent(source.data(), static_cast<unsigned>(source.size()));
    files.FindCreateTagFile("SourceCode", 378)->UpdateContentMove(std::move(content));
    if (!tag->ChangeTagFile("SourceCode")) {
        state.SkipWithError("the program does not build");
        return;
    }

    // The same image with a global memory of its own.
    CMemoryBlock global = tag->GetVirtualMachine()->GetInitialGlobalData();
    CClientAccessContext const who("Bench", 0xFFFFFFFF);
    CVirtualMachineExec bare(who, "", tag->GetVirtualMachine(), &global, nullptr);
    unsigned entry = 0;
    tag->GetVirtualMachine()->FindProgram("MAIN", entry);
    CErrorLogToNull log;

    CZVTimestamp time = CZVTimestamp::UTCNow();
    double ours = 0;
    double baseline = 0;
    for (auto _ : state) {
        double const oursNs = ZVBenchTiming::NanosecondsPerCall([&] {
            tag->OnTimeout(&tag->GetExecutionTimer(), time, TimerReasonScheduled);
            tag->SyncTagDatabaseFromLocalCache();
        });
        double const bareNs = ZVBenchTiming::NanosecondsPerCall([&] {
            bare.StartNewProgram(entry, C61131Program::DefaultInstructionLimit, 0, nullptr);
            bare.ExecuteUntilCompleteOrSuspended(log);
        });
        ours += oursNs;
        baseline += bareNs;
        state.SetIterationTime(oursNs / 1e9);
    }
    if (tag->GetExecErrorCode() != 0)
        state.SkipWithError("the program's runs failed");
    state.counters["ratio"] = baseline / ours;
    collection.DeleteDriverTag(tag);
}

// Counts completions; lets the poster wait for a number of them.
class CountingCallback : public CTagRequestCallback {
public:
    void OnTagRequestComplete(TagRequestCallbackArg const&, std::string const&, uint8_t code,
                              COutputLogToRawList const&, TaskQueueReq*) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        ++m_Count;
        if (code != 0)
            ++m_Failed;
        m_Changed.notify_all();
    }
    void WaitFor(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Changed.wait(lock, [&] { return m_Count >= count; });
    }
    size_t Failed()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Failed;
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    size_t m_Count = 0;
    size_t m_Failed = 0;
};

void BM_TenThousandInternalTagWrites(benchmark::State& state)
{
    constexpr int Tags = 10000;
    CRecordingCollection collection;
    CDriverInstance* instance = collection.FindCreateDriverInstance(CoreDriver());
    std::vector<std::unique_ptr<CTagDataMemoryBlock>> blocks;
    std::vector<std::string> names;
    {
        TagConfiguration const configuration =
            BuildTagConfiguration(MetadataTagMemoryLayout(378, g_InternalAnalog), 0, {});
        CConfigurationWriteLock lock(collection.GetConfigurationLock());
        for (int i = 0; i < Tags; ++i) {
            names.push_back("Plant.Tag" + std::to_string(i));
            blocks.push_back(std::make_unique<CTagDataMemoryBlock>(GetTagAnalogDataSize()));
            TagCreationContext context(collection, g_InternalAnalog, names.back());
            context.m_pDriverInstance = instance;
            context.m_pData = blocks.back().get();
            collection.AddNewDriverTag(instance, g_InternalAnalog.GetCreatable()->CreateTag(context),
                                       TagConfigChangeClientCreate, configuration);
        }
    }
    COutputLogNull log;
    collection.StartTasks(0, log);
    CClientAccessContext const client("Operator", 0xFFFFFFFF);
    std::vector<uint8_t> const bytes(GetTagAnalogDataSize(), 1);

    double ours = 0;
    double baseline = 0;
    double value = 0;
    for (auto _ : state) {
        CountingCallback callback;
        auto start = std::chrono::steady_clock::now();
        for (std::string const& name : names) {
            CValue const argument(value += 1.0);
            collection.PostTagCommandRequest(client, name, "WriteValue", 1, &argument, &callback, {});
        }
        callback.WaitFor(Tags);
        double const seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (callback.Failed() != 0) {
            state.SkipWithError("writes failed");
            break;
        }
        start = std::chrono::steady_clock::now();
        for (auto const& block : blocks)
            block->UpdateData(bytes.data(), static_cast<unsigned>(bytes.size()));
        baseline += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ours += seconds;
        state.SetIterationTime(seconds);
        // The tracking events of the writes (the server's event thread's work).
        CEventQueue taken;
        collection.GetDriverManager().GetEventLogQueue().GetAllEvents(taken);
    }
    state.counters["writes_per_second"] = ours > 0 ? Tags * state.iterations() / ours : 0;
    state.counters["ratio"] = ours > 0 ? baseline / ours : 0;
    collection.StopDriverInstances(log);
}

} // namespace

// Each iteration times both sides for at least 50 ms but reports one scan:
// a fixed count keeps the run short.
BENCHMARK(BM_LogicScanByItsTag)->UseManualTime()->Iterations(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TenThousandInternalTagWrites)->UseManualTime()->Unit(benchmark::kMillisecond);
