#pragma once

// A running tag database around one driver plug-in, for the tests of a
// plug-in:
//
//   zv_plugin_bench::ZVTestPluginBench bench;
//   ASSERT_TRUE(bench.LoadPlugin("zv_fake_driver_plugin"));
//   ASSERT_TRUE(bench.Start("BenchFakeChannel Line Host:='127.0.0.1' Port:='1502';\n"
//                           "InternalAnalog Level;"));
//   EXPECT_TRUE(bench.WaitForChannelState("Line", ChannelStateOnline));
//   EXPECT_TRUE(bench.ExpectCommand("Level", "WriteValue", {CValue(4.5)}, 0));
//   EXPECT_TRUE(bench.WaitForValue("Level", "4.5"));
//
// LoadPlugin loads the plug-in by name through the driver manager, which
// looks beside the test program (a test target links the plug-in there).
// The Core driver is always registered. Start writes the text configuration
// (the body between "TagDatabase" and "End_TagDatabase") into a temporary
// folder, loads it and starts the tag tasks.
//
// Every wait ends after its bound (ZVTestPluginBench::Bound unless given) and
// gives a testing::AssertionResult: on failure the message says what was
// waited for and what was last seen (a property's last value and quality, a
// channel's last state, a command's code and messages, the simple events that
// came instead).
//
// Destruction stops the tasks and deletes the database and its folder, also
// when an assertion returned from the test early. A loaded plug-in library
// stays loaded until the process ends (the driver manager never unloads
// one); its types register again with the next bench's driver manager.
#include "BaseTagChannel.h"
#include "ChannelTask.h"
#include "ClientAccessContext.h"
#include "ClientTagPropertyLocation.h"
#include "ConfigurationLock.h"
#include "DataFormatSettings.h"
#include "Database.h"
#include "DriverCore.h"
#include "DriverManager.h"
#include "ErrorLocation.h"
#include "ErrorLog.h"
#include "EventQueue.h"
#include "EventRecord.h"
#include "OutputLog.h"
#include "OutputLogToFile.h"
#include "SecuritySettingsAccessRights.h"
#include "TagManager.h"
#include "TagPropertyEnumeration.h"
#include "TagRequestCallback.h"
#include "TaskQueueReq.h"
#include "Value.h"
#include "ZVFilePath.h"
#include "ZVTagReferenceFilter.h"
#include "ZVTestFileText.h"
#include "ZVTestSharedLog.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zv_plugin_bench {

using Clock = std::chrono::steady_clock;

// How a tag command ended.
struct CommandResult {
    bool m_bCompleted = false;
    uint8_t m_Code = 0;
    std::string m_Messages;
};

// Takes one command's completion; the bench waits for it.
class CommandCompletion final : public CTagRequestCallback {
public:
    void OnTagRequestComplete(TagRequestCallbackArg const&, std::string const&, uint8_t code,
                              COutputLogToRawList const& messages, TaskQueueReq*) override
    {
        std::string text;
        messages.GetConsolidatedOutputLogText(text);
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Result = {true, code, text};
        m_Changed.notify_all();
    }
    CommandResult Wait(Clock::duration bound)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Changed.wait_for(lock, bound, [&] { return m_Result.m_bCompleted; });
        return m_Result;
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    CommandResult m_Result;
};

// How a property browse (an enumeration of a tag's property, e.g. the
// item names of an I/O tag) ended.
struct BrowseResult {
    // The tag's task answers later (through the callback).
    bool m_bPending = false;
    // An answer came: at once, or from the task within the bound.
    bool m_bCompleted = false;
    // The task's completion code; for an answer given at once the
    // enumeration's result (CDatabase::EnumResult).
    uint8_t m_Code = 0;
    std::string m_Messages;
    // "+<display>=<value>" for a branch, "-<display>=<value>" for a leaf,
    // in the order of the answer.
    std::vector<std::string> m_Entries;

    static std::vector<std::string> Texts(CTagPropertyEnumeration const& entries)
    {
        std::vector<std::string> texts;
        for (CTagPropertyEnumeration::EnumValue const& value : entries.GetEnumValues())
            texts.push_back(std::string(value.m_bBranch ? "+" : "-") + value.m_DisplayText + "=" +
                            value.m_ValueText);
        return texts;
    }
};

// Takes the answer a tag's task gives to a browse later; the bench waits
// for it.
class BrowseCompletion final : public CTagRequestCallback {
public:
    void OnTagRequestComplete(TagRequestCallbackArg const&, std::string const&, uint8_t code,
                              COutputLogToRawList const& messages, TaskQueueReq* request) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        messages.GetConsolidatedOutputLogText(m_Result.m_Messages);
        m_Result.m_Code = code;
        if (auto* enumeration = dynamic_cast<TaskQueueReqTagGetPropertyEnum*>(request))
            m_Result.m_Entries = BrowseResult::Texts(enumeration->GetEnumeration());
        m_Result.m_bCompleted = true;
        m_Changed.notify_all();
    }
    BrowseResult Wait(Clock::duration bound)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Changed.wait_for(lock, bound, [&] { return m_Result.m_bCompleted; });
        BrowseResult result = m_Result;
        result.m_bPending = true;
        return result;
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    BrowseResult m_Result;
};

class ZVTestPluginBench {
public:
    // The longest a wait lasts unless the caller gives its own bound.
    static constexpr std::chrono::milliseconds Bound{30000};

    // The Core driver by its own accessor: in a plug-in's test program the
    // name ZVGetDriverType resolves to the plug-in's entry, whose types then
    // stand in for the Core's, and the Core's I/O tags stay unsupported.
    ZVTestPluginBench() { m_Drivers.RegisterDriverType(const_cast<CDriverCore*>(CoreDriver())); }
    ~ZVTestPluginBench()
    {
        if (m_Db != nullptr) {
            m_Db->ShutdownDatabaseInstance();
            m_Db.reset();
        }
        // Commands and browses completed after the database stopped still
        // reach their callbacks; none is left once the tasks are gone.
        m_Commands.clear();
        m_Browses.clear();
    }
    ZVTestPluginBench(ZVTestPluginBench const&) = delete;
    ZVTestPluginBench& operator=(ZVTestPluginBench const&) = delete;

    // Loads lib<name>.so through the driver manager; on failure the message
    // holds the manager's warning.
    testing::AssertionResult LoadPlugin(std::string const& name)
    {
        COutputLogToString log;
        if (m_Drivers.LoadDriverPlugin(name.c_str(), log))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << log.GetOutputLog();
    }

    // Loads the configuration text and starts the tag tasks; on failure the
    // message holds the database's log.
    testing::AssertionResult Start(std::string const& tags)
    {
        if (m_Db != nullptr)
            return testing::AssertionFailure() << "the bench runs already";
        std::string const path = m_Folder.File("Bench.zvtxt");
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            << "TagDatabase Version:=378;\n" << tags << "\nEnd_TagDatabase\n";
        m_Db = std::make_unique<CDatabase>(m_Drivers, nullptr, m_Formats, m_Parameters, &m_Log);
        m_Db->SetTestWorkingFolder(m_Folder.Path(), m_Log);
        if (!m_Db->InitialiseDatabaseInstance("Bench", CZVFilePath(path), false))
            return testing::AssertionFailure() << "the configuration did not load:\n" << m_Log.Text();
        if (!m_Db->StartDatabaseInstance(4096))
            return testing::AssertionFailure() << "the database did not start:\n" << m_Log.Text();
        return testing::AssertionSuccess();
    }

    // Reads a property ("<tag>[.<field>]", as a client names it) with its
    // quality; false when there is no such property.
    bool ReadProperty(std::string const& path, CValue& value, uint16_t& quality)
    {
        if (m_Db == nullptr)
            return false;
        CConfigurationReadLock lock(m_Db->GetTagManager().GetConfigurationLock());
        ClientTagPropertyLocation location;
        return m_Db->FindClientPropertyLocation(path, location) &&
               m_Db->GetPropertyFromClientLocation(location, value, quality, nullptr) == CDatabase::ReadOk;
    }

    // Waits until the property's display text is text (with quality, when
    // given, that quality too).
    testing::AssertionResult WaitForValue(std::string const& path, std::string const& text, int quality = -1,
                                          Clock::duration bound = Bound)
    {
        return WaitForProperty(path, text.c_str(), quality, bound);
    }

    // Waits until the property has the quality, whatever its value.
    testing::AssertionResult WaitForQuality(std::string const& path, int quality, Clock::duration bound = Bound)
    {
        return WaitForProperty(path, nullptr, quality, bound);
    }

    // Waits until the run-time channel tag's task reports the state (see
    // ChannelStateValue), which the channel's own task sets as it connects,
    // fails and reconnects.
    testing::AssertionResult WaitForChannelState(std::string const& channel, int state,
                                                 Clock::duration bound = Bound)
    {
        Clock::time_point const end = Clock::now() + bound;
        std::string last = "(no such channel)";
        for (;;) {
            if (m_Db != nullptr) {
                CConfigurationReadLock lock(m_Db->GetTagManager().GetConfigurationLock());
                auto const* tag = dynamic_cast<CBaseTagChannel*>(m_Db->GetTagManager().FindDriverTag(channel));
                if (tag != nullptr && tag->GetChannelTask() != nullptr) {
                    CChannelTask const& task = *tag->GetChannelTask();
                    int const current = task.GetChannelState();
                    if (current == state)
                        return testing::AssertionSuccess();
                    last = std::to_string(current) + ", quality " + std::to_string(task.GetChannelQuality()) + ": '" +
                           task.GetChannelStateText() + "'";
                }
            }
            if (Clock::now() >= end)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return testing::AssertionFailure() << "channel '" << channel << "' did not reach state " << state
                                           << " within "
                                           << std::chrono::duration_cast<std::chrono::milliseconds>(bound).count()
                                           << " ms; last state " << last;
    }

    // Runs a tag command as a client with every right and waits for its
    // completion.
    CommandResult RunCommand(std::string const& tag, std::string const& command,
                               std::vector<CValue> const& arguments = {}, Clock::duration bound = Bound)
    {
        if (m_Db == nullptr)
            return {};
        m_Commands.push_back(std::make_unique<CommandCompletion>());
        CommandCompletion& completion = *m_Commands.back();
        CClientAccessContext const client("bench", CSecuritySettingsAccessRights::Full);
        m_Db->ExecuteTagCommand(client, tag, command, static_cast<int>(arguments.size()), arguments.data(),
                                &completion, {nullptr, static_cast<uint32_t>(m_Commands.size()), 0});
        return completion.Wait(bound);
    }

    // Runs a tag command and checks that it completed with code (and, when
    // messages is not empty, that its messages contain it).
    testing::AssertionResult ExpectCommand(std::string const& tag, std::string const& command,
                                           std::vector<CValue> const& arguments, uint8_t code,
                                           std::string const& messages = {}, Clock::duration bound = Bound)
    {
        CommandResult const result = RunCommand(tag, command, arguments, bound);
        if (!result.m_bCompleted)
            return testing::AssertionFailure() << "command '" << command << "' on '" << tag
                                               << "' did not complete within "
                                               << std::chrono::duration_cast<std::chrono::milliseconds>(bound).count()
                                               << " ms";
        if (result.m_Code == code && result.m_Messages.find(messages) != std::string::npos)
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "command '" << command << "' on '" << tag << "' completed with code "
                                           << int(result.m_Code) << " (expected " << int(code) << "), messages '"
                                           << result.m_Messages << "'";
    }

    // Browses a tag's property as a client with every right: mode 0 lists
    // what stands below the position from, mode 1 the path to it. Waits for
    // the answer when the tag's task gives it later.
    BrowseResult Browse(std::string const& tag, std::string const& from, uint8_t mode,
                        std::string const& property = "IOItemName", Clock::duration bound = Bound)
    {
        if (m_Db == nullptr)
            return {};
        m_Browses.push_back(std::make_unique<BrowseCompletion>());
        uint8_t kind = 0;
        uint8_t flags = 0;
        uint8_t result = 0;
        CTagPropertyEnumeration answered;
        COutputLogToRawList messages;
        CErrorLog errors(&messages);
        CClientAccessContext const client("bench", CSecuritySettingsAccessRights::Full);
        m_Db->GetTagConfigPropEnum(client, tag, property, CZVTagReferenceFilter(), from, mode, kind, flags, answered,
                                   result, errors, m_Browses.back().get(), TagRequestCallbackArg());
        if (result == CDatabase::EnumPending)
            return m_Browses.back()->Wait(bound);
        BrowseResult immediate;
        immediate.m_bCompleted = true;
        immediate.m_Code = result;
        messages.GetConsolidatedOutputLogText(immediate.m_Messages);
        immediate.m_Entries = BrowseResult::Texts(answered);
        return immediate;
    }

    // Waits for a simple event whose text contains text; events taken while
    // waiting are kept for the next wait.
    testing::AssertionResult WaitForEvent(std::string const& text, Clock::duration bound = Bound)
    {
        Clock::time_point const end = Clock::now() + bound;
        for (;;) {
            TakeEvents();
            for (size_t i = 0; i < m_Events.size(); ++i) {
                if (m_Events[i].find(text) != std::string::npos) {
                    m_Events.erase(m_Events.begin(), m_Events.begin() + static_cast<std::ptrdiff_t>(i) + 1);
                    return testing::AssertionSuccess();
                }
            }
            if (Clock::now() >= end)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        testing::AssertionResult failure = testing::AssertionFailure();
        failure << "no event with '" << text << "' within "
                << std::chrono::duration_cast<std::chrono::milliseconds>(bound).count() << " ms; events seen:";
        for (std::string const& event : m_Events)
            failure << "\n  " << event;
        return failure;
    }

    CDriverManager& GetDrivers() { return m_Drivers; }
    CDatabase* GetDatabase() { return m_Db.get(); }
    std::string const& GetFolder() const { return m_Folder.Path(); }
    std::string GetLog() { return m_Log.Text(); }
    // The bench's log and every file below its folder (the driver logs
    // among them, their buffered lines written first) as one text.
    std::string GetLogAndFolderText()
    {
        COutputLogToFile::FlushAllFiles();
        std::string text = GetLog();
        std::error_code error;
        for (auto const& entry : std::filesystem::recursive_directory_iterator(GetFolder(), error)) {
            if (!entry.is_regular_file(error))
                continue;
            text += ZVTestReadFile(entry.path().string());
        }
        return text;
    }

private:
    // text null: any value.
    testing::AssertionResult WaitForProperty(std::string const& path, char const* text, int quality,
                                             Clock::duration bound)
    {
        Clock::time_point const end = Clock::now() + bound;
        std::string last = "(no such property)";
        int lastQuality = -1;
        for (;;) {
            CValue value;
            uint16_t readQuality = 0;
            if (ReadProperty(path, value, readQuality)) {
                last = DisplayText(value);
                lastQuality = readQuality;
                if ((text == nullptr || last == text) && (quality < 0 || quality == lastQuality))
                    return testing::AssertionSuccess();
            }
            if (Clock::now() >= end)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        testing::AssertionResult failure = testing::AssertionFailure();
        failure << "'" << path << "' did not reach ";
        if (text != nullptr)
            failure << "'" << text << "'";
        if (quality >= 0)
            failure << (text != nullptr ? " with " : "") << "quality " << quality;
        return failure << " within " << std::chrono::duration_cast<std::chrono::milliseconds>(bound).count()
                       << " ms; last value '" << last << "', quality " << lastQuality;
    }

    static std::string DisplayText(CValue value)
    {
        CErrorLogToNull errors;
        ErrorLocationNull where;
        value.ChangeTypeToDisplayWString(nullptr, errors, where);
        std::string text;
        value.GetStringValue(text);
        return text;
    }

    void TakeEvents()
    {
        CEventQueue taken;
        m_Drivers.GetEventLogQueue().GetAllEvents(taken);
        for (auto const& event : taken.GetEvents()) {
            EventRecord const& record = event.m_Record;
            if (record.m_EventType == EventRecord::TypeSimple)
                m_Events.emplace_back(reinterpret_cast<char const*>(record.m_Message), record.m_MessageLength);
        }
    }

    // Destroyed last: the database's files live in it.
    ZVTestTempDir m_Folder;
    CDriverManager m_Drivers;
    CDataFormatSettings m_Formats;
    DatabaseParameters m_Parameters;
    ZVTestSharedLog m_Log;
    std::vector<std::unique_ptr<CommandCompletion>> m_Commands;
    std::vector<std::unique_ptr<BrowseCompletion>> m_Browses;
    std::vector<std::string> m_Events;
    std::unique_ptr<CDatabase> m_Db;
};

} // namespace zv_plugin_bench
