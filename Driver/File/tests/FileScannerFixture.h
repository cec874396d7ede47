#pragma once

// Scanner tags for tests, without a tag database: a recording collection
// with the file driver's instance whose task runs on a clock the test moves.
// Configurations are built from property values by name.
#include "CSVFile.h"
#include "ConfigurationLock.h"
#include "DriverInstance.h"
#include "DriverInstanceCollection.h"
#include "DriverTask.h"
#include "FileDriver.h"
#include "FileTagUrlScanner.h"
#include "MetadataTagType.h"
#include "OutputLog.h"
#include "RecordingCollection.h"
#include "TagConfiguration.h"
#include "TagStatusReport.h"
#include "TestTaskClock.h"
#include "Value.h"
#include "ZVTimeInterval.h"

#include <map>
#include <string>

namespace file_scanner_testing {

constexpr long long HourTicks = 3600LL * CZVTimeInterval::Second;

inline CValue Text(std::string const& text)
{
    return CValue(text.c_str(), ET_WSTRING);
}

inline CValue TimeMs(long long ms)
{
    return CValue(CZVTimeInterval(ms * CZVTimeInterval::Millisecond));
}

// The lines of a tag's status report by label.
inline std::map<std::string, std::string> StatusLines(CBaseTag const& tag)
{
    CTagStatusReport report;
    tag.GetTagStatusReport(report);
    std::map<std::string, std::string> lines;
    for (CTagStatusReport::StatusLine const& line : report.GetLines())
        lines[line.m_Label] = line.m_Value;
    return lines;
}

struct ScannerRuntime {
    CTestTaskClock clock{CZVTimestamp(1000 * HourTicks)};
    CRecordingCollection collection;
    COutputLogToRawList log;
    CDriverInstance* instance = nullptr;

    explicit ScannerRuntime(std::string const& workingFolder = std::string())
    {
        collection.SetTaskClock(&clock);
        collection.SetWorkingFolder(workingFolder);
        instance = collection.FindCreateDriverInstance(&CSVFileDriver());
    }
    ~ScannerRuntime() { collection.StopDriverInstances(log); }

    static TagConfiguration Configuration(MetadataTagType const& type, std::map<std::string, CValue> const& values,
                                          unsigned int version = 378)
    {
        return BuildTagConfiguration(MetadataTagMemoryLayout(version, type), 1, values);
    }

    template <typename Tag>
    Tag* Add(MetadataTagType const& type, std::string const& name, std::map<std::string, CValue> const& values,
             TagConfigChangeReason reason = TagConfigChangeClientCreate)
    {
        TagCreationContext context(collection, type, name);
        context.m_pDriverInstance = instance;
        auto* tag = static_cast<Tag*>(type.GetCreatable()->CreateTag(context));
        CConfigurationWriteLock write(collection.GetConfigurationLock());
        collection.AddNewDriverTag(instance, tag, reason, Configuration(type, values));
        return tag;
    }

    void Start() { collection.StartTasks(0, log); }
    // Returns once every pass the task owed up to now has run.
    void Settle() { instance->GetTask().RunAndWait([] {}); }
    void AdvanceMs(long long ms)
    {
        clock.AdvanceMs(ms);
        Settle();
    }
    template <typename Work>
    void OnTask(Work work)
    {
        instance->GetTask().RunAndWait(work);
    }
};

} // namespace file_scanner_testing
