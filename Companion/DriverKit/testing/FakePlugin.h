#pragma once

// A driver plug-in for tests of the run-time side of the kit and of its
// users: the driver type "FakeDriver" and its creatable tag type
// "FakeTimerTag", reached through FakePluginGetDriverType() (calling it is
// what takes this object file, and so the registration, into a test).
//
// The tag type has the properties "Interval" and "Offset" (UDINT, ms: the
// tag's timer), "Parent" (a parent reference) and a small run-time data block
// ("FakeTimerData": "Count", UDINT). The run-time tag, CFakeTag, counts its
// timer's fires, keeps a count and a list of values as its run-time state,
// answers the commands "Ok" (counts), "Fail" (logs an error), "Later" (left
// open, not associated), "Write" (needs right 2) and "Throw", and watches
// that no two of its callbacks overlap.
//
// For tests of the commands' requesters, "Hold" stays open until the test
// completes it through FakeHeldCommands, and "Echo" answers its first
// argument (or, without one, the argument count) as its output; the tag
// records the name and argument count of every command it is given.
#include "BaseTag.h"
#include "TimerEntry.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// The loadable build of these types (zv_fake_driver_plugin) puts a prefix
// in front of every driver and type name it registers, so that a program that
// links the fake types as well still registers each name once.
#ifndef ZV_FAKE_TYPE_PREFIX
#define ZV_FAKE_TYPE_PREFIX ""
#endif

class CDriverType;
class CZVObjPropertyType;
class MetadataTagType;
class TaskQueueReqTagCommand;

CDriverType const* FakePluginGetDriverType();
MetadataTagType& FakePluginTagType();

class CFakeTag : public CBaseTag, public CTimerBase {
public:
    explicit CFakeTag(TagCreationContext& context);
    ~CFakeTag() override;

    MetadataTagType const& GetMetadataTagType() const override;
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
    bool ChangeTagFile(char const* extension) override;
    bool AttachToParent(std::string const& name, CBaseTag* parent) override;
    void RemoveFromParent(TagConfigChangeReason reason) override;
    void OnParentChange(TagConfigChangeReason reason) override;
    void OnTagRename(std::string const& newFullName) override;
    void GetTagStatusReport(CTagStatusReport& report) const override;
    bool ExecuteTagCommand(TaskQueueReqTagCommand* request) override;
    void SaveTagState(uint16_t version, CBinaryOutput& out) override;
    void LoadTagState(uint16_t version, CBinaryInput& in) override;
    void InitialiseTagsAfterLoadState() override;
    void SyncTagDatabaseFromLocalCache() override;
    void OnTagTaskExit() override;
    void OnTimeout(CTimerEntry* entry, CZVTimestamp const& slotTime, int reason) override;

    CTimerEntry& GetTimer() { return m_Timer; }
    // "<command>/<argument count>" of each command given, in order.
    std::vector<std::string> GetCommandsRun() const;

    // Run-time state (saved and loaded).
    uint32_t m_Count = 0;
    std::vector<int64_t> m_Values;

    std::atomic<uint32_t> m_Fires{0};
    std::atomic<int64_t> m_LastSlot{0};
    std::atomic<uint32_t> m_TaskExits{0};
    std::atomic<uint32_t> m_AfterLoad{0};
    std::atomic<uint32_t> m_Syncs{0};
    // Set when a callback began while another was still running.
    std::atomic<bool> m_bOverlap{false};
    // Each callback spins briefly to widen the window in which an overlap is
    // seen. A test running thousands of callbacks on one thread turns it off.
    bool m_bWidenSpans = true;
    // The parent taken up. AttachToParent, RemoveFromParent and
    // OnParentChange are logged through the collection ("Name: OnParentChange").
    CBaseTag* m_pParent = nullptr;

private:
    // Marks a callback's span; overlapping spans set m_bOverlap.
    class Span {
    public:
        explicit Span(CFakeTag const& tag);
        ~Span();

    private:
        CFakeTag const& m_Tag;
    };

    mutable std::atomic<int> m_Inside{0};
    CTimerEntry m_Timer;
    mutable std::mutex m_CommandsMutex;
    std::vector<std::string> m_CommandsRun;
};

// The "Hold" commands of every fake tag of the process, kept open in their
// order of arrival until a test completes them (from any thread).
class FakeHeldCommands {
public:
    static FakeHeldCommands& Get();

    // Takes a reference on the request and marks it associated.
    void Hold(TaskQueueReqTagCommand* request);
    // Waits until count commands have arrived since the last Reset; false
    // after ms without.
    bool WaitForArrived(size_t count, int ms = 30000);
    size_t GetArrived();
    // Completes the oldest command still held: with a non-zero code after
    // logging "Tag '<tag>', the request failed: <error>" into it. False when
    // none is held.
    bool CompleteOldest(uint8_t code, char const* error = "held command failed");
    // Completes every held command as failed (code 2) and clears the count of
    // arrivals.
    void Reset();

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<TaskQueueReqTagCommand*> m_Held;
    size_t m_Arrived = 0;
};
