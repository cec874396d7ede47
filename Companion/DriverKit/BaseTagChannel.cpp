/*
 * Keeps the state of a communication path for its tag and passes work to the task that runs the
 * path. State changes and the encryption text go first into a local byte image, m_ChannelData, and
 * from there as a whole into the database's block, both under m_TextMutex. The active variant
 * creates the task, turns the configuration block into task settings and hands over the I/O object
 * and the transactions. CreateActiveChannelTask has to come first: without a task, settings are
 * ignored, an I/O object is deleted and transactions are failed. The serial port search stands
 * apart and only fills property choices.
 */
#include "BaseTagChannel.h"

#include "ChannelIO.h"
#include "ClientAccessContext.h"
#include "ChannelTaskActive.h"
#include "ChannelTrans.h"
#include "DriverInstance.h"
#include "DriverInstanceCollection.h"
#include "DriverTaskClock.h"
#include "IORxFrame.h"
#include "TagConfiguration.h"
#include "TagDataMemoryBlock.h"
#include "TagStatusReport.h"
#include "TagPropertyEnumeration.h"
#include "TaskQueueReq.h"
#include "ZVTimestamp.h"
#include "ZVUtf8.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace {

// Names of serial devices in /dev when /sys/class/tty says nothing.
constexpr char const* g_SerialPrefixes[] = {"ttyS", "ttyUSB", "ttyACM", "ttyAMA", "rfcomm"};

bool HasSerialPrefix(char const* name)
{
    for (char const* prefix : g_SerialPrefixes)
        if (std::strncmp(name, prefix, std::strlen(prefix)) == 0)
            return true;
    return false;
}

std::vector<std::string> ListDirectory(char const* folder)
{
    // A folder that cannot be opened gives an empty list, just like an empty folder;
    // EnumerateComPorts relies on this to fall back to /dev. The dot test drops "." and ".." along
    // with hidden names.
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder)) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                names.emplace_back(entry->d_name);
        closedir(dir);
    }
    return names;
}

// A tty of /sys/class/tty is a serial port when a device (a driver) stands
// behind it; virtual consoles and pseudo terminals have none. The legacy
// "serial8250" ports exist whether or not hardware does: those need
// /dev to hold them as well.
std::vector<std::string> SerialPortsFromSys()
{
    std::vector<std::string> ports;
    for (std::string const& name : ListDirectory("/sys/class/tty")) {
        std::string const device = "/sys/class/tty/" + name + "/device";
        struct stat info {};
        if (stat(device.c_str(), &info) != 0)
            continue;
        std::string const path = "/dev/" + name;
        if (stat(path.c_str(), &info) == 0)
            ports.push_back(path);
    }
    return ports;
}

std::vector<std::string> SerialPortsFromDev()
{
    std::vector<std::string> ports;
    for (std::string const& name : ListDirectory("/dev"))
        if (HasSerialPrefix(name.c_str()))
            ports.push_back("/dev/" + name);
    return ports;
}

// "/dev/ttyS2" before "/dev/ttyS10": digits compare as numbers.
bool NaturalLess(std::string const& a, std::string const& b)
{
    // Walks both names in step. "ttyS2" and "ttyS10" match up to the S, then the digit runs 2 and
    // 10 are read whole and 2 < 10 decides, where a plain comparison would put '1' before '2'.
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
            size_t ei = i, ej = j;
            while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei])))
                ++ei;
            while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej])))
                ++ej;
            // At most 18 digits are converted, since a longer run could exceed unsigned long long
            // and make stoull throw.
            unsigned long long const na = std::stoull(a.substr(i, std::min<size_t>(ei - i, 18)));
            unsigned long long const nb = std::stoull(b.substr(j, std::min<size_t>(ej - j, 18)));
            if (na != nb)
                return na < nb;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    // At least one name has ended: the one with less left comes first, so "ttyS" precedes "ttyS0".
    // Equal names give false, as std::sort requires.
    return a.size() - i < b.size() - j;
}

// A WSTRING field of a data block: the count of UTF-16 units, then at most
// maxUnits units; the rest of the field is zero.
void PutWString(uint8_t* field, unsigned int maxUnits, std::string const& text)
{
    std::vector<uint16_t> units(maxUnits);
    uint16_t const count = static_cast<uint16_t>(
        zv_utf16_from_zvchar(text.data(), static_cast<unsigned>(text.size()), units.data(), maxUnits));
    // Clearing the whole field first removes the tail of a longer earlier text. For "TLS" in a
    // 32-unit field, 66 bytes are cleared, the count 3 takes two bytes and the units take the next
    // six. The copies go through memcpy because a field can start at an odd offset, such as 11 for
    // the state text.
    std::memset(field, 0, 2 + 2 * maxUnits);
    std::memcpy(field, &count, sizeof count);
    if (count > 0)
        std::memcpy(field + 2, units.data(), 2u * count);
}

} // namespace

CBaseTagChannel::CBaseTagChannel(TagCreationContext& context) : CBaseTagAlarm(context), m_pData(context.m_pData)
{
    // Until the task reports: stopped, waiting.
    uint16_t const quality = ChannelQualityWaiting;
    std::memcpy(m_ChannelData.data() + DataQualityOffset, &quality, sizeof quality);
    m_ChannelData[DataStateOffset] = ChannelStateStopped;
}

CBaseTagChannel::~CBaseTagChannel()
{
    if (!m_pChannelTask)
        return;
    // Deleted under the configuration write lock: the task no longer reaches
    // this tag, and its thread is ended on the reaper's thread, whose
    // function holds the only reference (a copy kept here could be the last
    // and join under the lock).
    m_pChannelTask->DetachChannel();
    m_pChannelTask->RequestStopParentTagTask();
    // A shared_ptr, unlike a unique_ptr, keeps the lambda copyable. The two moves leave this
    // destructor without a reference, so the task ends when the lambda resets its pointer.
    std::shared_ptr<CChannelTask> task(std::move(m_pChannelTask));
    GetCollection().ReapLater([task = std::move(task)]() mutable { task.reset(); });
}

void CBaseTagChannel::EnumerateComPorts(CTagPropertyEnumeration& enumeration)
{
    std::vector<std::string> ports = SerialPortsFromSys();
    if (ports.empty())
        ports = SerialPortsFromDev();
    std::sort(ports.begin(), ports.end(), NaturalLess);
    ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
    for (std::string const& port : ports)
        enumeration.AddEnumValue(false, port, port);
}

bool CBaseTagChannel::ProcessGetPropertyEnumCommPorts(std::string const& currentPort,
                                                      TaskQueueReqTagGetPropertyEnum* request)
{
    // The ports are gathered in a local list first, because whether the current port is missing
    // must be known before the first value goes out. With "/dev/ttyUSB0" configured but unplugged
    // and only "/dev/ttyS0" present, the answer holds ttyUSB0, then ttyS0, so the configured
    // choice is not lost.
    CTagPropertyEnumeration ports;
    EnumerateComPorts(ports);
    CTagPropertyEnumeration& out = request->GetEnumeration();
    bool const listed = std::any_of(ports.GetEnumValues().begin(), ports.GetEnumValues().end(),
                                    [&](auto const& value) { return value.m_ValueText == currentPort; });
    if (!currentPort.empty() && !listed)
        out.AddEnumValue(false, currentPort, currentPort);
    for (auto const& value : ports.GetEnumValues())
        out.AddEnumValue(value.m_bBranch, value.m_Icon, value.m_DisplayText, value.m_ValueText);
    return true;
}

bool CBaseTagChannel::IsListeningChannel() const
{
    return false;
}

void CBaseTagChannel::ProcessUnsolicitedReply(MessageHintsReceive const&, IORxFrame const& frame)
{
    PrintLog(DriverLogChannelDetail, "Unsolicited message of %u bytes dropped", frame.GetLength());
}

void CBaseTagChannel::OnChannelConnected()
{
    PrintLog(DriverLogChannelEvents, "Channel is now connected");
    // A plug-in walks its children again on each connection and reports
    // the duplicates anew.
    std::lock_guard<std::mutex> lock(m_TextMutex);
    m_Duplicates.clear();
}

void CBaseTagChannel::OnChannelDisconnected()
{
    PrintLog(DriverLogChannelEvents, "Channel is now disconnected");
}

void CBaseTagChannel::OnChannelTimeoutWhenFailed() {}

void CBaseTagChannel::GetChannelTagStateReport(CTagStatusReport& report) const
{
    for (std::string const& duplicate : GetDuplicateChannelReferences())
        report.AddZVString("Duplicate reference", CTagStatusReport::StatusColour_Error,
                           CTagStatusReport::StatusLineHint_Normal, duplicate);
    if (!m_pChannelTask) {
        report.AddStatus("Channel", "No task");
        return;
    }
    report.AddStatus("Channel State", "%d", m_pChannelTask->GetChannelState());
    report.AddZVString("State", m_pChannelTask->GetChannelStateText());
    std::string const encryption = GetEncryption();
    report.AddZVString("Encryption", encryption.empty() ? "None" : encryption);
    // The base class can hold any kind of CChannelTask, but the transaction queue belongs to the
    // active one. For another kind the cast gives null and the line is left out.
    if (auto* active = dynamic_cast<CChannelTaskActive*>(m_pChannelTask.get())) {
        ChannelTransactionQueue& queue = active->GetTransactionQueue();
        report.AddStatus("Transactions", "Completed %llu, Failed %llu",
                         static_cast<unsigned long long>(queue.GetCompletedCount()),
                         static_cast<unsigned long long>(queue.GetFailedCount()));
    }
}

void CBaseTagChannel::ResetStatistics(CClientAccessContext const& context)
{
    if (auto* active = dynamic_cast<CChannelTaskActive*>(m_pChannelTask.get()))
        active->GetTransactionQueue().ResetStatistics();
    PrintLog(DriverLogChannelEvents, "Statistics reset by '%s'", context.GetCurrentUserName().c_str());
}

bool CBaseTagChannel::ExecuteTagCommand(TaskQueueReqTagCommand* request)
{
    if (request->IsFunction("ResetStatistics")) {
        ResetStatistics(request->GetClientAccessContext());
        return true;
    }
    return CBaseTagAlarm::ExecuteTagCommand(request);
}

void CBaseTagChannel::SyncTagDatabaseFromLocalCache()
{
    CBaseTagAlarm::SyncTagDatabaseFromLocalCache();
    RewriteChannelData();
}

void CBaseTagChannel::GetTagStatusReport(CTagStatusReport& report) const
{
    CBaseTagAlarm::GetTagStatusReport(report);
    GetChannelTagStateReport(report);
}

bool CBaseTagChannel::IsChannelTaskRunning() const
{
    return m_pChannelTask && m_pChannelTask->IsTaskRunning();
}

void CBaseTagChannel::RestartChannelDueToConfigurationChange()
{
    if (auto* active = dynamic_cast<CChannelTaskActive*>(m_pChannelTask.get()))
        active->GetTask().RunOnTaskOrInline([active] { active->RestartConnection(); });
}

void CBaseTagChannel::ConnectNow()
{
    if (auto* active = dynamic_cast<CChannelTaskActive*>(m_pChannelTask.get()))
        active->ConnectNow();
}

void CBaseTagChannel::ReportDuplicateChannelReference(CBaseTag* duplicate)
{
    if (duplicate == nullptr)
        return;
    {
        std::lock_guard<std::mutex> lock(m_TextMutex);
        // insert tells whether the name was new, so a repeated report is logged once until the
        // entry is removed. The scope closes before the logging, so m_TextMutex is not held during
        // PrintLog.
        if (!m_Duplicates.insert(duplicate->GetFullName()).second)
            return;
    }
    PrintLog(DriverLogChannelEvents, "*** '%s' refers to this channel, which another tag already uses: not served",
             duplicate->GetFullName().c_str());
    duplicate->PrintLog(DriverLogChannelEvents, "*** The channel '%s' already serves another tag: not served",
                        GetFullName().c_str());
}

std::set<std::string> CBaseTagChannel::GetDuplicateChannelReferences() const
{
    std::lock_guard<std::mutex> lock(m_TextMutex);
    return m_Duplicates;
}

void CBaseTagChannel::AttachChild(CBaseTag* child)
{
    std::lock_guard<std::recursive_mutex> lock(m_ChildLock);
    m_Children.insert(child);
}

void CBaseTagChannel::DetachChild(CBaseTag* child)
{
    {
        // The two locks are taken one after the other, not nested, so this method sets no order
        // between them. Erasing a name that is not listed does nothing.
        std::lock_guard<std::recursive_mutex> lock(m_ChildLock);
        m_Children.erase(child);
    }
    std::lock_guard<std::mutex> lock(m_TextMutex);
    m_Duplicates.erase(child->GetFullName());
}

void CBaseTagChannel::SetEncryption(std::string const& text)
{
    std::lock_guard<std::mutex> lock(m_TextMutex);
    m_Encryption = text;
    PutWString(m_ChannelData.data() + DataEncryptionOffset, DataEncryptionUnits, text);
    WriteChannelDataLocked();
}

std::string CBaseTagChannel::GetEncryption() const
{
    std::lock_guard<std::mutex> lock(m_TextMutex);
    return m_Encryption;
}

void CBaseTagChannel::OnChannelStateChange(int state, uint16_t quality, std::string const& text)
{
    CDriverTask const* const task = GetTask();
    int64_t const timeMS = (task != nullptr ? task->GetClock().Now() : CZVTimestamp::UTCNow()).GetVMTimeMS();
    // Time, quality, state and text change under one hold of the lock and leave in one UpdateData
    // call, so no write of the image can pair a new state with an old text.
    std::lock_guard<std::mutex> lock(m_TextMutex);
    std::memcpy(m_ChannelData.data() + DataTimeOffset, &timeMS, sizeof timeMS);
    std::memcpy(m_ChannelData.data() + DataQualityOffset, &quality, sizeof quality);
    m_ChannelData[DataStateOffset] = static_cast<uint8_t>(state);
    PutWString(m_ChannelData.data() + DataStateTextOffset, DataStateTextUnits, text);
    WriteChannelDataLocked();
}

void CBaseTagChannel::RewriteChannelData()
{
    std::lock_guard<std::mutex> lock(m_TextMutex);
    WriteChannelDataLocked();
}

void CBaseTagChannel::WriteChannelDataLocked()
{
    // The callers already hold m_TextMutex, which is not recursive, so it must not be locked here.
    // The full 239 bytes are written each time from offset 0; a plug-in's part lies behind that
    // range.
    if (m_pData != nullptr)
        m_pData->UpdateData(0, m_ChannelData.data(), ChannelDataSize);
}

void CBaseTagChannel::SetChannelTask(std::unique_ptr<CChannelTask> task)
{
    // RunOnChannelTask must follow whenever the tag is to run on this task, because it passes on
    // the address of a task reached through the object held here.
    m_pChannelTask = std::move(task);
}

void CBaseTagChannel::RunOnChannelTask()
{
    if (m_pChannelTask)
        SetOwnTask(&m_pChannelTask->GetTask());
}

CBaseTagChannelActive::CBaseTagChannelActive(TagCreationContext& context) : CBaseTagChannel(context) {}

CBaseTagChannelActive::~CBaseTagChannelActive() = default;

namespace {

// The kit's channel fields after the base configuration, by first version.
// Part of the configuration file format: rows never change.
struct ChannelSizeRow {
    unsigned int m_FirstVersion;
    unsigned int m_Size;
};
constexpr ChannelSizeRow g_ChannelActiveSizes[] = {
    {0, 17}, // ReplyTimeout (8), Retries (1), ReconnectDelay (8)
};

// Offsets of the fields in the kit's part.
constexpr unsigned int ReplyTimeoutOffset = 0;
constexpr unsigned int RetriesOffset = 8;
constexpr unsigned int ReconnectDelayOffset = 9;

int64_t ReadInt64(uint8_t const* bytes)
{
    // Copying the bytes avoids a misaligned read, since ReconnectDelay starts at offset 9. The
    // value is taken in the host's byte order.
    int64_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

} // namespace

unsigned int CBaseTagChannelActive::GetTagChannelActiveConfigSize(unsigned int version)
{
    unsigned int size = 0;
    // The last row that is not newer than the version wins, so rows must stand in ascending order.
    // With the single row {0, 17} any version gives the base size plus 17. A further row has to
    // carry the full size of the kit's part, not the increase.
    for (ChannelSizeRow const& row : g_ChannelActiveSizes)
        if (version >= row.m_FirstVersion)
            size = row.m_Size;
    return GetSizeOfTagBaseConfigStr(version) + size;
}

unsigned int CBaseTagChannelActive::GetTagChannelActiveDataSize()
{
    // Header 10, "ChannelState" 1, "ChannelStateText" 2 * 80 + 2,
    // "Encryption" 2 * 32 + 2. Part of the stored state format.
    static_assert(ChannelDataSize == 239);
    return ChannelDataSize;
}

void CBaseTagChannelActive::CreateActiveChannelTask(CDriverInstance* instance)
{
    if (instance == nullptr)
        return;
    CDriverTask& driverTask = instance->GetTask();
    SetChannelTask(std::make_unique<CChannelTaskActive>(GetCollection(), driverTask, this,
                                                        driverTask.GetNextParentTaskId(), GetFullName()));
    RunOnChannelTask();
}

CChannelTaskActive* CBaseTagChannelActive::GetActiveChannelTask() const
{
    // The cast is unchecked and holds as long as the task came from CreateActiveChannelTask; a
    // derived class must not give SetChannelTask another kind. A null task stays null, which the
    // callers test for.
    return static_cast<CChannelTaskActive*>(GetChannelTask());
}

void CBaseTagChannelActive::ChangeActiveChannelConfiguration(TagConfigChangeReason reason,
                                                             TagConfiguration const& configuration)
{
    CBaseTagAlarm::ChangeTagAlarmConfiguration(reason, configuration);
    // Done before the early returns below, so the block gets its state back even when there is no
    // task or the configuration is too short.
    RewriteChannelData();
    CChannelTaskActive* const task = GetActiveChannelTask();
    if (task == nullptr)
        return;
    unsigned int const base = GetSizeOfTagBaseConfigStr(configuration.GetVersion());
    // A block shorter than the base plus the kit's 17 bytes leaves the task's settings as they
    // were and keeps the reads below inside the block.
    if (configuration.GetSize() < GetTagChannelActiveConfigSize(configuration.GetVersion()))
        return;
    uint8_t const* part = configuration.GetTagConfiguration() + base;
    ChannelTaskSettings settings = task->GetSettings();
    // A timeout of 0 or less becomes 1 ms, and a negative delay becomes 0. The configured number
    // counts repeats after the first attempt, so Retries 2 gives 3 tries and 0 still gives one.
    // Settings the block does not hold keep their values from GetSettings.
    settings.m_ReplyTimeoutMS = std::max<int64_t>(ReadInt64(part + ReplyTimeoutOffset), 1);
    settings.m_Tries = 1u + part[RetriesOffset];
    settings.m_ReconnectDelayMS = std::max<int64_t>(ReadInt64(part + ReconnectDelayOffset), 0);
    task->SetSettings(settings);
}

void CBaseTagChannelActive::SetIOHandler(ChannelIO* io, std::string const& name)
{
    CChannelTaskActive* const task = GetActiveChannelTask();
    if (task == nullptr) {
        // The caller has given io away, so with no task to take it, it is freed here. The pointer
        // must not be used after the call.
        delete io;
        return;
    }
    task->SetIOHandler(io, name);
    task->StartIfTasksRunning();
}

void CBaseTagChannelActive::AddTransactionToChannelTaskTransactionQueue(CChannelTrans* transaction, int priority)
{
    if (CChannelTaskActive* const task = GetActiveChannelTask()) {
        task->AddTransaction(transaction, priority);
        return;
    }
    // With no task to run it, the transaction is failed, completed and delivered right here, in
    // that order, so its host still gets an answer.
    transaction->FailTransaction(TagCompletionNotRunning, "The channel has no task");
    transaction->CompleteTransaction();
    transaction->GetTransactionHost().DeliverCompletedTransaction(transaction);
}

void CBaseTagChannelActive::OnRxRoutedData(uint8_t const* data, unsigned int size)
{
    // Data that arrives while there is no task is dropped.
    if (CChannelTaskActive* const task = GetActiveChannelTask())
        task->ProcessRoutedData(data, size);
}
