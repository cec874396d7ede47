/*
 * Registers a driver type and its tag types during static initialisation and implements the tag
 * they create, whose callbacks leave counters and records for a test to read. Most callbacks open
 * a Span, which raises a shared counter on entry and lowers it on exit, so a callback that starts
 * inside another is noticed. Configuration arrives as raw bytes, is decoded by field name and sets
 * the timer. A command finishes inside ExecuteTagCommand, stays open, or goes to FakeHeldCommands,
 * a process-wide queue from which a test completes it later.
 */
#include "FakePlugin.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "DriverKitModule.h"
#include "DriverType.h"
#include "FakeDetectDevice.h"
#include "InputBytesLeft.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "TagConfiguration.h"
#include "TagStatusReport.h"
#include "TaskQueueReq.h"
#include "ZVObjPropertyType.h"

#include <chrono>
#include <stdexcept>

namespace {

// Longest list of values a tag keeps.
constexpr uint32_t MaxValues = 4096;

// With the fake device detection (FakeDetectDevice.h).
FakeDriverType const g_FakeDriver(g_DriverKitModule, ZV_FAKE_TYPE_PREFIX "FakeDriver", "Fake driver", 0);

// Order matters from here on: namespace-scope objects in one source file are constructed top to
// bottom, and the properties, timer and creatable entry refer to types defined above them.
MetadataTagType g_FakeData(g_DriverKitModule, ZV_FAKE_TYPE_PREFIX "FakeTimerData", 100, MetadataTagBaseData(), nullptr, 0, nullptr, 0);
CZVObjPropertyType g_FakeDataCount(g_FakeData, "Count", 100, nullptr, 0, 0x0, CValue(0u));

MetadataTagType g_FakeTag(g_DriverKitModule, ZV_FAKE_TYPE_PREFIX "FakeTimerTag", 100, MetadataTagBase(), &g_FakeDriver, 0, nullptr, 0);
CZVObjPropertyType g_FakeInterval(g_FakeTag, "Interval", 100, nullptr, 0, 0x1, CValue(0u));
CZVObjPropertyType g_FakeOffset(g_FakeTag, "Offset", 100, nullptr, 0, 0x1, CValue(0u));
CZVObjPropertyType g_FakeParent(g_FakeTag, "Parent", 100, nullptr, 0, 0x211, CValue("", ET_WSTRING));
CMetadataTagTimer g_FakeTimer(g_FakeTag, 100, "Timer", 0);
CMetadataTagRuntimeDataType g_FakeRuntimeData(g_FakeTag, g_FakeData);
MetadataTagTypeCreatable g_FakeCreatable(
    g_FakeTag, static_cast<TagIcon>(1),
    [](unsigned int version, unsigned int& configuration, unsigned int& data) {
        // The tag's own part: the tree adds the base configuration.
        configuration = MetadataTagMemoryLayout(version, g_FakeTag).GetTotalSize() - GetSizeOfTagBaseConfigStr(version);
        data = 14;
    },
    [](TagCreationContext& context) -> CBaseTag* { return new CFakeTag(context); });

uint32_t ReadU32(TagConfiguration const& configuration, char const* name)
{
    // Shared by all calls, so layouts are looked up through one cache.
    static MetadataTagMemoryLayoutCache layouts;
    MetadataTagMemoryLayout::Field const* field =
        layouts.GetMemoryLayoutForMetadataTagType(configuration.GetVersion(), g_FakeTag).FindField(name);
    // A field that is absent from this version's layout, or that would end past the bytes
    // supplied, reads as 0. A field at offset 8 needs a size of at least 12.
    if (field == nullptr || field->m_Offset + 4 > configuration.GetSize())
        return 0;
    uint8_t const* at = configuration.GetTagConfiguration() + field->m_Offset;
    // Assembled byte by byte, lowest first, so neither alignment nor the host's byte order
    // matters: 10 27 00 00 gives 0x2710 = 10000. The top byte is cast before its shift to keep it
    // out of an int's sign bit.
    return static_cast<uint32_t>(at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<uint32_t>(at[3]) << 24));
}

} // namespace

CDriverType const* FakePluginGetDriverType()
{
    return &g_FakeDriver;
}

MetadataTagType& FakePluginTagType()
{
    return g_FakeTag;
}

CFakeTag::Span::Span(CFakeTag const& tag) : m_Tag(tag)
{
    // fetch_add returns the count before the increment, so anything but 0 means another span is
    // open, on this thread or another. The cast is needed because const callbacks open spans too
    // and m_bOverlap is not mutable.
    if (m_Tag.m_Inside.fetch_add(1) != 0)
        const_cast<CFakeTag&>(m_Tag).m_bOverlap = true;
    // Widens the window in which an overlapping call would be seen: a short
    // spin, not a yield, which on a loaded machine waits out a time slice
    // (the concurrency tests took a minute instead of a fifth of a second).
    if (m_Tag.m_bWidenSpans) {
        auto const until = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
        while (std::chrono::steady_clock::now() < until) {
        }
    }
}

CFakeTag::Span::~Span()
{
    // Runs during stack unwinding as well, so a callback that throws, such as the "Throw" command,
    // does not leave the count raised and make the next one look like an overlap.
    m_Tag.m_Inside.fetch_sub(1);
}

CFakeTag::CFakeTag(TagCreationContext& context) : CBaseTag(context), m_Timer(this)
{
    AddTagTimer(m_Timer);
}

CFakeTag::~CFakeTag() = default;

MetadataTagType const& CFakeTag::GetMetadataTagType() const
{
    return g_FakeTag;
}

void CFakeTag::ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration)
{
    Span span(*this);
    CBaseTag::ChangeConfiguration(reason, configuration);
    // ReadU32 gives 0 for a field it cannot find, so a configuration without these fields sets
    // interval 0 and offset 0.
    m_Timer.ChangeTimerConfiguration(ReadU32(configuration, "Interval"), ReadU32(configuration, "Offset"));
}

bool CFakeTag::ChangeTagFile(char const*)
{
    Span span(*this);
    return true;
}

bool CFakeTag::AttachToParent(std::string const& name, CBaseTag* parent)
{
    // The parent must not be null, as its name is logged. This method, RemoveFromParent and
    // OnParentChange open no Span, so overlaps with them are not detected.
    PrintLog(0, "AttachToParent %s %s", name.c_str(), parent->GetFullName().c_str());
    m_pParent = parent;
    return true;
}

void CFakeTag::RemoveFromParent(TagConfigChangeReason)
{
    PrintLog(0, "RemoveFromParent");
    m_pParent = nullptr;
}

void CFakeTag::OnParentChange(TagConfigChangeReason)
{
    PrintLog(0, "OnParentChange");
}

void CFakeTag::OnTagRename(std::string const& newFullName)
{
    Span span(*this);
    CBaseTag::OnTagRename(newFullName);
}

void CFakeTag::GetTagStatusReport(CTagStatusReport& report) const
{
    Span span(*this);
    CBaseTag::GetTagStatusReport(report);
}

bool CFakeTag::ExecuteTagCommand(TaskQueueReqTagCommand* request)
{
    Span span(*this);
    {
        // Recorded before the command is examined, so failing and throwing commands are listed
        // too; an "Echo" with two arguments appears as "Echo/2". The inner scope releases the lock
        // before the command is carried out.
        std::lock_guard<std::mutex> lock(m_CommandsMutex);
        m_CommandsRun.push_back(request->GetCommandName() + "/" + std::to_string(request->GetInputArgCount()));
    }
    if (request->IsFunction("Hold")) {
        // The request outlives this call through the reference Hold takes; returning false leaves
        // it open.
        FakeHeldCommands::Get().Hold(request);
        return false;
    }
    if (request->IsFunction("Echo")) {
        CValue const* first = request->GetInputArg(0);
        request->SetOutputArg(first != nullptr ? *first : CValue(request->GetInputArgCount()));
        return true;
    }
    if (request->IsFunction("Fail")) {
        request->LogError(g_DriverKitModule, DK_MSG_REQUEST_EXCEPTION, GetFullName().c_str(), "refused");
        return true;
    }
    if (request->IsFunction("Later"))
        return false;
    if (request->IsFunction("Write")) {
        // Without the right the count stays as it is, but the command still ends here and is not
        // left open.
        if (request->CheckUserRight(2))
            ++m_Count;
        return true;
    }
    if (request->IsFunction("Throw"))
        throw std::runtime_error("thrown by the tag");
    // Reached by every name not matched above, not just "Ok".
    ++m_Count;
    return true;
}

std::vector<std::string> CFakeTag::GetCommandsRun() const
{
    // Returns a copy made under the lock, so a test can look while the tag is still taking
    // commands.
    std::lock_guard<std::mutex> lock(m_CommandsMutex);
    return m_CommandsRun;
}

void CFakeTag::SaveTagState(uint16_t, CBinaryOutput& out)
{
    Span span(*this);
    // LoadTagState reads back the same sequence: the count, the number of values, then 8 bytes per
    // value. Neither method looks at the version, so a change of layout must be made in both.
    out << m_Count << static_cast<uint32_t>(m_Values.size());
    for (int64_t value : m_Values)
        out.WriteInt64(value);
}

void CFakeTag::LoadTagState(uint16_t, CBinaryInput& in)
{
    Span span(*this);
    uint32_t count = 0;
    uint32_t values = 0;
    in >> count >> values;
    // Checked before anything is reserved, so a bad number cannot cause a huge allocation; 4096 is
    // accepted, 4097 throws.
    if (values > MaxValues)
        throw std::length_error("too many values");
    RequireInputEntries(in, values, 8, "values");
    // Values go into a local list and the members are assigned after the last read, so an
    // exception part-way leaves the tag's earlier state intact.
    std::vector<int64_t> loaded;
    loaded.reserve(values);
    for (uint32_t i = 0; i < values; ++i)
        loaded.push_back(in.ReadInt64());
    m_Count = count;
    m_Values = std::move(loaded);
}

void CFakeTag::InitialiseTagsAfterLoadState()
{
    Span span(*this);
    ++m_AfterLoad;
}

void CFakeTag::SyncTagDatabaseFromLocalCache()
{
    Span span(*this);
    ++m_Syncs;
}

void CFakeTag::OnTagTaskExit()
{
    Span span(*this);
    ++m_TaskExits;
}

void CFakeTag::OnTimeout(CTimerEntry*, CZVTimestamp const& slotTime, int)
{
    Span span(*this);
    // Stored before the count goes up, so a thread that sees the new m_Fires finds a slot time at
    // least as recent.
    m_LastSlot = slotTime.GetValue();
    ++m_Fires;
}

FakeHeldCommands& FakeHeldCommands::Get()
{
    // A function-local static is constructed once, on first use, even when several threads arrive
    // together.
    static FakeHeldCommands held;
    return held;
}

void FakeHeldCommands::Hold(TaskQueueReqTagCommand* request)
{
    // The reference is taken before the request enters the list, because from then on another
    // thread may complete and release it.
    request->AddRef();
    request->SetAssociated(true);
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Held.push_back(request);
    // Counts arrivals, not commands still held: completing one does not lower it.
    ++m_Arrived;
    m_Changed.notify_all();
}

bool FakeHeldCommands::WaitForArrived(size_t count, int ms)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    // The condition is tested before waiting and after each wake-up, so commands that arrived
    // earlier count and a spurious wake-up does no harm.
    return m_Changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_Arrived >= count; });
}

size_t FakeHeldCommands::GetArrived()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Arrived;
}

bool FakeHeldCommands::CompleteOldest(uint8_t code, char const* error)
{
    TaskQueueReqTagCommand* request = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_Held.empty())
            return false;
        // Taken out under the lock, so two threads completing at once get different requests.
        request = m_Held.front();
        m_Held.erase(m_Held.begin());
    }
    // Completed outside the lock: the requester's callback may hold the
    // next command here.
    if (code != TagCompletionSuccess)
        request->LogError(g_DriverKitModule, DK_MSG_REQUEST_EXCEPTION, request->GetTagFullName().c_str(), error);
    // Any error is logged before this, so it is in the request when the requester is told. Release
    // then gives back the reference from Hold, and the request must not be touched afterwards.
    request->Complete(code);
    request->Release();
    return true;
}

void FakeHeldCommands::Reset()
{
    // CompleteOldest locks for itself, so the mutex is not held here. A command that a requester's
    // callback holds during the loop is drained as well, and the arrival count is cleared only
    // after that.
    while (CompleteOldest(TagCompletionFailed)) {
    }
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Arrived = 0;
}
