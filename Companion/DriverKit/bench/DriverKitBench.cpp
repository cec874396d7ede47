// The driver kit's hot paths, each against a plain baseline in the same run
// (the counter "ratio" is the kit's time divided by the baseline's):
//   - saving and loading the run-time data file of 100,000 tags against
//     writing (atomically, like the save) and reading the same bytes as one
//     buffered file;
//   - a request posted to a driver task until its completion callback,
//     against a bare hand-off between two threads;
//   - the same through the instance collection over 100,000 fake run-time
//     tags on a running task: SaveStateToFile (snapshots taken on the task),
//     LoadStateFromFile, and PostTagCommandRequest to its completion.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BinaryInput.h"
#include "BinaryInputFile.h"
#include "BinaryOutput.h"
#include "BinaryOutputFile.h"
#include "ConfigurationLock.h"
#include "DataStateFile.h"
#include "DriverInstance.h"
#include "DriverTask.h"
#include "FakePlugin.h"
#include "MetadataTagType.h"
#include "OutputLog.h"
#include "RecordingCollection.h"
#include "TagConfiguration.h"
#include "Value.h"
#include "TaskQueueReq.h"
#include "ZVBenchTiming.h"
#include "ZVTestTempDir.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t TagCount = 100000;

// Times the body over the benchmark's own loop, then runs the baseline for 200 ms and stores the
// quotient of the two mean times. Setup belongs before this call, or it would count as part of the
// body. The baseline runs after the loop, so it does not add to the time the library reports.
template <typename Body, typename Baseline>
void RunAgainstBaseline(benchmark::State& state, Body&& body, Baseline&& baseline)
{
    int calls = 0;
    auto const start = Clock::now();
    for (auto _ : state) {
        body();
        ++calls;
    }
    // The lower bound of 1 keeps the division valid if the loop made no pass.
    double const ours = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / std::max(calls, 1);
    state.counters["ratio"] = ours / ZVBenchTiming::NanosecondsPerCall(baseline, std::chrono::milliseconds(200));
}

struct Tags {
    std::vector<std::string> m_Names;
    Tags()
    {
        // Tag 12345 becomes "Plant.Area45.Tag12345": names share 100 areas, and the running number
        // keeps each one distinct.
        for (uint32_t i = 0; i < TagCount; ++i)
            m_Names.push_back("Plant.Area" + std::to_string(i % 100) + ".Tag" + std::to_string(i));
    }
};

bool SaveTags(Tags const& tags, std::string const& path)
{
    COutputLogNull log;
    CDataStateFileWriter writer;
    if (!writer.Begin(CZVFilePath(path), 2, TagCount, log))
        return false;
    // Writes exactly the number of records announced to Begin.
    for (uint32_t i = 0; i < TagCount; ++i)
        writer.WriteRecord(tags.m_Names[i], "Analog", [&](CBinaryOutput& out) {
            // ReadingSink::LoadRecord reads these fields back in the same order and with the same
            // types, so the two must change together.
            out.WriteInt64(static_cast<long long>(i) * 1000);
            out << static_cast<unsigned short>(192) << static_cast<double>(i) * 0.5;
        });
    return writer.Commit(log);
}

// Reads the whole file with a single call into one buffer. It supplies the bytes for the save
// baselines and is itself the baseline of the load benchmarks.
std::vector<char> FileBytes(std::string const& path)
{
    CBinaryInputFile in(BinaryStringLength7Bit);
    in.OpenBinaryFile(CZVFilePath(path));
    std::vector<char> bytes(in.GetFileSize());
    in.TryRead(bytes.data(), static_cast<unsigned>(bytes.size()));
    return bytes;
}

// The baseline of a save: the same bytes written atomically as one file.
bool WritePlain(std::vector<char> const& bytes, std::string const& path)
{
    CBinaryOutputFile out(BinaryStringLength7Bit);
    COutputLogNull log;
    out.OpenTransacted(CZVFilePath(path));
    out.Write(bytes.data(), static_cast<unsigned>(bytes.size()));
    return out.CloseAndCommitTransactedFile(&log);
}

class ReadingSink : public CDataStateRecordSink {
public:
    void LoadRecord(std::string const&, std::string const&, uint16_t, CBinaryInput& in) override
    {
        unsigned short quality = 0;
        double value = 0;
        long long const time = in.ReadInt64();
        in >> quality >> value;
        // Keeps the compiler from dropping the decoded time, which nothing else uses.
        benchmark::DoNotOptimize(time);
        m_Sum += value;
    }
    double m_Sum = 0;
};

void DataStateSave(benchmark::State& state)
{
    Tags const tags;
    ZVTestTempDir dir;
    std::string const path = dir.File("Data.zvdat");
    // This untimed save yields the bytes for the baseline, so that both sides write the same
    // amount of data. It also means that the timed saves replace a file that exists.
    SaveTags(tags, path);
    std::vector<char> const bytes = FileBytes(path);
    std::string const plain = dir.File("Plain.bin");
    RunAgainstBaseline(
        state, [&] { benchmark::DoNotOptimize(SaveTags(tags, path)); },
        [&] { benchmark::DoNotOptimize(WritePlain(bytes, plain)); });
    // One pass handles all the tags, so the reported rate is in tags per second, not files.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * TagCount);
}

void DataStateLoad(benchmark::State& state)
{
    Tags const tags;
    ZVTestTempDir dir;
    std::string const path = dir.File("Data.zvdat");
    SaveTags(tags, path);
    RunAgainstBaseline(
        state,
        [&] {
            // A new sink for each pass, so every load starts from a sum of 0.
            ReadingSink sink;
            COutputLogNull log;
            benchmark::DoNotOptimize(CDataStateFileReader::Load(CZVFilePath(path), sink, log));
        },
        [&] { benchmark::DoNotOptimize(FileBytes(path)); });
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * TagCount);
}

// Signals each completion to the waiting poster.
class Completion : public CTagRequestCallback {
public:
    void OnTagRequestComplete(TagRequestCallbackArg const&, std::string const&, uint8_t, COutputLogToRawList const&,
                              TaskQueueReq*) override
    {
        // Signalling with the lock held means the waiter cannot return, and its function then
        // destroy this object, before notify_one has finished.
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bDone = true;
        m_Signal.notify_one();
    }
    void Wait()
    {
        // The flag carries the completion, so one that arrives before Wait is called is not lost.
        // Clearing it here readies the object for the next request; only one may be outstanding at
        // a time, as two completions would merge into one.
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Signal.wait(lock, [this] { return m_bDone; });
        m_bDone = false;
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Signal;
    bool m_bDone = false;
};

// Does no work, so the time measured is that of posting, the hand-off to the task and the
// callback.
class DoneAtOnce : public CDriverTaskRequestTarget {
public:
    bool ExecuteTaskRequest(TaskQueueReq&) override { return true; }
};

// The baseline: one thread hands a token to another and waits for it back.
class HandOff {
public:
    HandOff()
        : m_Thread([this] {
              // The state goes from Idle to Posted (by the caller), Done (by this thread) and back
              // to Idle (by the caller). The mutex is held except while waiting, so each side sees
              // every change whole.
              std::unique_lock<std::mutex> lock(m_Mutex);
              for (;;) {
                  m_Signal.wait(lock, [this] { return m_State != Idle; });
                  if (m_State == Stop)
                      return;
                  m_State = Done;
                  m_Signal.notify_all();
                  // Waits until the caller has taken the answer; without this the loop would find
                  // Done, which is not Idle, and answer again unasked.
                  m_Signal.wait(lock, [this] { return m_State != Done; });
              }
          })
    {
    }
    ~HandOff()
    {
        {
            // The inner block releases the mutex before join: the thread needs it to wake and see
            // Stop, so joining with it held would never end.
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_State = Stop;
        }
        m_Signal.notify_all();
        m_Thread.join();
    }
    // Meant for one calling thread at a time, since the single state has room for one token.
    void RoundTrip()
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_State = Posted;
        m_Signal.notify_all();
        m_Signal.wait(lock, [this] { return m_State == Done; });
        m_State = Idle;
        m_Signal.notify_all();
    }

private:
    enum { Idle, Posted, Done, Stop } m_State = Idle;
    std::mutex m_Mutex;
    std::condition_variable m_Signal;
    // Declared last so that the state, mutex and condition variable exist before the thread starts
    // using them.
    std::thread m_Thread;
};

void PostToCompletion(benchmark::State& state)
{
    CConfigurationLock lock;
    CDriverTask task(lock, "Bench");
    task.Start();
    Completion completion;
    DoneAtOnce target;
    CClientAccessContext const context("Bench", 0xFFFFFFFF);
    HandOff handOff;
    RunAgainstBaseline(
        state,
        [&] {
            // Each pass posts one request and waits for its completion, so this measures the delay
            // of a single request, not how many the task can take at once.
            auto* request = new TaskQueueReqTagCommand(context, "Plant.Pump", "Run", 0, nullptr, &completion,
                                                       TagRequestCallbackArg{nullptr, 1, 0});
            task.PostRequest(&target, request);
            // Gives up the poster's reference without waiting for the task, so the request must
            // not be touched after this line.
            request->Release();
            completion.Wait();
        },
        [&] { handOff.RoundTrip(); });
    // Stops the task while the target and the completion still exist: they were declared after it
    // and would otherwise be destroyed before it.
    task.StopAndWait();
}

// 100,000 fake tags, each with a small state, on the fake driver's running task.
struct FakeTags {
    CRecordingCollection m_Collection;
    COutputLogNull m_Log;

    FakeTags()
    {
        Tags const names;
        CDriverInstance* instance = m_Collection.FindCreateDriverInstance(FakePluginGetDriverType());
        MetadataTagMemoryLayout const layout(100, FakePluginTagType());
        // Built once and used for every tag, as all of them have the same type and layout.
        TagConfiguration const configuration = BuildTagConfiguration(layout, 0, {});
        // Held until the constructor ends, so all the tags are added under one write lock. The
        // tasks are started later, through Start.
        CConfigurationWriteLock write(m_Collection.GetConfigurationLock());
        for (uint32_t i = 0; i < TagCount; ++i) {
            TagCreationContext context(m_Collection, FakePluginTagType(), names.m_Names[i]);
            context.m_pDriverInstance = instance;
            auto* tag = static_cast<CFakeTag*>(FakePluginTagType().GetCreatable()->CreateTag(context));
            // Gives each tag a state of its own: tag 7 gets count 7 and the value 7000.
            tag->m_Count = i;
            tag->m_Values = {static_cast<int64_t>(i) * 1000};
            m_Collection.AddNewDriverTag(instance, tag, TagConfigChangeStartup, configuration);
        }
    }
    void Start() { m_Collection.StartTasks(0, m_Log); }
    // Runs before the members are destroyed, so the collection and the log are still there while
    // the instances stop.
    ~FakeTags() { m_Collection.StopDriverInstances(m_Log); }
};

void CollectionSaveState(benchmark::State& state)
{
    FakeTags tags;
    tags.Start();
    ZVTestTempDir dir;
    CZVFilePath const path(dir.File("Data.zvdat"));
    // As in DataStateSave, an untimed save provides the bytes that the baseline writes.
    tags.m_Collection.SaveStateToFile(path, tags.m_Log);
    std::vector<char> const bytes = FileBytes(path.GetPath());
    std::string const plain = dir.File("Plain.bin");
    RunAgainstBaseline(
        state, [&] { benchmark::DoNotOptimize(tags.m_Collection.SaveStateToFile(path, tags.m_Log)); },
        [&] { benchmark::DoNotOptimize(WritePlain(bytes, plain)); });
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * TagCount);
}

void CollectionLoadState(benchmark::State& state)
{
    FakeTags tags;
    ZVTestTempDir dir;
    CZVFilePath const path(dir.File("Data.zvdat"));
    // The file is made before the tasks start; the timed loads then run against the started tasks.
    tags.m_Collection.SaveStateToFile(path, tags.m_Log);
    tags.Start();
    RunAgainstBaseline(
        state, [&] { benchmark::DoNotOptimize(tags.m_Collection.LoadStateFromFile(path, tags.m_Log)); },
        [&] { benchmark::DoNotOptimize(FileBytes(path.GetPath())); });
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * TagCount);
}

void CollectionPostToCompletion(benchmark::State& state)
{
    FakeTags tags;
    tags.Start();
    Completion completion;
    CClientAccessContext const context("Bench", 0xFFFFFFFF);
    // Builds the full list of names just to pick one from the middle, "Plant.Area0.Tag50000",
    // before the timing starts. The post finds its tag by this name among all 100,000.
    std::string const name = Tags().m_Names[TagCount / 2];
    HandOff handOff;
    RunAgainstBaseline(
        state,
        [&] {
            tags.m_Collection.PostTagCommandRequest(context, name, "Ok", 0, nullptr, &completion,
                                                    TagRequestCallbackArg{nullptr, 1, 0});
            completion.Wait();
        },
        [&] { handOff.RoundTrip(); });
}

} // namespace

// Passes over a whole file are shown in milliseconds, single requests in microseconds.
BENCHMARK(CollectionSaveState)->Unit(benchmark::kMillisecond);
BENCHMARK(CollectionLoadState)->Unit(benchmark::kMillisecond);
BENCHMARK(CollectionPostToCompletion)->Unit(benchmark::kMicrosecond);
BENCHMARK(DataStateSave)->Unit(benchmark::kMillisecond);
BENCHMARK(DataStateLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(PostToCompletion)->Unit(benchmark::kMicrosecond);
