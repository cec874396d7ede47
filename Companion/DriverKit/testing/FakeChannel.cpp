/*
 * Provides the recording fakes that tests run the driver kit against: a transaction host, a queue
 * link, scripted and word-reading transactions, and a channel tag that talks over TCP. What the
 * host, link and channel record is written under a mutex, because the channel's task and the
 * test's thread both touch it; the waiting methods block on a condition variable until the records
 * satisfy them or the time limit passes. The channel's type and properties are static objects, and
 * ChangeConfiguration finds the property values again by name to build the connection.
 */
#include "FakeChannel.h"

#include "ChannelIOSocketTCPAlwaysConnected.h"
#include "ChannelTaskActive.h"
#include "DriverKitModule.h"
#include "DriverTask.h"
#include "DriverTaskClock.h"
#include "FakePlugin.h"
#include "FramedTestProtocol.h"
#include "IORxFrame.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsReceive.h"
#include "MessageHintsSend.h"
#include "MetadataTagType.h"
#include "TagConfiguration.h"
#include "ZVObjPropertyType.h"

#include <chrono>
#include <cstdio>

namespace {

// Upper bound for one wait: a condition that never comes true ends in a false result instead of a
// hanging test.
constexpr auto WaitLimit = std::chrono::seconds(30);

// Writes two upper-case digits a byte without separators, so bytes 0x0A and 0xFF give "0AFF".
std::string Hex(IORxFrame const& frame, unsigned int count)
{
    std::string text;
    char digits[3];
    for (unsigned int i = 0; i < count; ++i) {
        std::snprintf(digits, sizeof digits, "%02X", frame.GetUint8(i));
        text += digits;
    }
    return text;
}

} // namespace

// Takes ownership of the transaction and deletes it on return, so the record copies what tests
// look at later. The hook runs first and without the lock: it may call this host's getters, and
// its work is done before a waiter sees the new count.
void CFakeTransactionHost::DeliverCompletedTransaction(CChannelTrans* transaction)
{
    std::unique_ptr<CChannelTrans> owned(transaction);
    if (m_OnComplete)
        m_OnComplete(*transaction);
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Completed.push_back({transaction->GetTransactionName(), transaction->GetCompletionCode(),
                               transaction->GetErrorText(), transaction->GetRequestNumber(),
                               std::this_thread::get_id()});
    }
    // Outside the lock: a waiter woken under it would only block on it again.
    m_Changed.notify_all();
}

void CFakeTransactionHost::TransactionPrintLogVA(TagIdentification const&, int, char const* format, va_list args)
{
    // A message longer than 511 characters is cut to fit, not dropped.
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Log.emplace_back(text);
}

std::vector<CFakeTransactionHost::Completed> CFakeTransactionHost::GetCompleted() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Completed;
}

// Works on the copy GetCompleted makes; taking m_Mutex here as well would deadlock, as it is not
// recursive.
std::vector<std::string> CFakeTransactionHost::GetCompletedNames() const
{
    std::vector<std::string> names;
    for (Completed const& completed : GetCompleted())
        names.push_back(completed.m_Name);
    return names;
}

std::vector<std::string> CFakeTransactionHost::GetLog() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Log;
}

// The count is a total since the host was made, not since the call, so a second wait must ask for
// the sum: after 2 completions, 3 waits for one more.
bool CFakeTransactionHost::WaitForCompleted(size_t count) const
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Changed.wait_for(lock, WaitLimit, [&] { return m_Completed.size() >= count; });
}

bool CFakeQueueHost::SendTransactionRequest(IOTxFrameBuffer const& frame, MessageHintsSend const& hints)
{
    // The bytes are copied out of the frame, and the time is read from the task's clock, so with a
    // clock moved by the test the recorded times are exact.
    Sent sent{{}, hints.IsNoReply(), m_Task.GetClock().Now().GetValue(), hints};
    for (unsigned int i = 0; i < frame.GetLength(); ++i)
        sent.m_Bytes.push_back(frame.GetByte(i));
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Sent.push_back(std::move(sent));
    return true;
}

std::vector<CFakeQueueHost::Sent> CFakeQueueHost::GetSent() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Sent;
}

CFakeChannelTrans::CFakeChannelTrans(TransactionHost& host, std::string name, FakeTransScript script,
                                     TagIdentification tag)
    : CChannelTrans(host, tag, 2), m_Script(std::move(script))
{
    SetTransactionName(std::move(name));
}

bool CFakeChannelTrans::BeginTransaction(unsigned int requestNumber)
{
    m_Calls.push_back("begin " + std::to_string(requestNumber));
    return m_Script.m_bBegin;
}

// A step beyond the script leaves the frame and the hints untouched; the call is still recorded.
void CFakeChannelTrans::BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    m_Calls.push_back("build " + std::to_string(step));
    if (step >= m_Script.m_Steps.size())
        return;
    for (unsigned char byte : m_Script.m_Steps[step].m_Request)
        frame.PutUint8(byte);
    if (m_Script.m_Steps[step].m_bNoReply)
        hints.SetNoReply();
    if (m_Script.m_Steps[step].m_bSendWhenEmpty)
        hints.SetSendWhenEmpty();
}

void CFakeChannelTrans::OnSendRequestFrameComplete(unsigned int step)
{
    m_Calls.push_back("sent " + std::to_string(step));
}

bool CFakeChannelTrans::ProcessReplyFrame(unsigned int step, MessageHintsReceive const&, IORxFrame const& frame,
                                          unsigned int& consumed)
{
    m_Calls.push_back("reply " + std::to_string(step) + " " + Hex(frame, frame.GetLength()));
    // Steps past the end reuse the last one: with 2 scripted steps, step 5 takes index 1.
    FakeStep const& script = m_Script.m_Steps[std::min<size_t>(step, m_Script.m_Steps.size() - 1)];
    // On entry consumed is the most that may be taken, and the script can only lower it: 8 offered
    // and 3 scripted give 3, while 20 scripted leaves 8.
    consumed = std::min(consumed, script.m_Consume);
    // A step that finishes without succeeding ends the transaction but leaves the completion code
    // as it was.
    if (script.m_bFinish && script.m_bSucceed)
        SetCompletionCodeSuccess();
    return script.m_bFinish;
}

bool CFakeChannelTrans::ProcessReplyFailure(unsigned int step, int reason)
{
    m_Calls.push_back("failure " + std::to_string(step) + " " + std::to_string(reason));
    return m_Script.m_bFailureFinishes;
}

void CFakeChannelTrans::CompleteTransaction()
{
    m_Calls.push_back("complete");
}

CFakeReadTrans::CFakeReadTrans(TransactionHost& host, TagIdentification tag, unsigned int count, TaskQueueReq* request)
    : CChannelTransArrayOfWord(host, tag, 2, count, request)
{
    SetReadTransactionName("fake");
}

void CFakeReadTrans::BuildRequestFrame(unsigned int, IOTxFrameBuffer& frame, MessageHintsSend&)
{
    frame.PutUint8(Function);
    // The count travels in a single byte, so a read can ask for at most 255 words.
    frame.PutUint8(static_cast<unsigned char>(GetWords().size()));
}

// Returns true on every path, as one reply ends the read whether it is good or not; the two
// failure calls are what tell a bad reply from a good one. The length must match exactly, so 3
// words need 8 bytes, and no word is stored before both checks have passed.
bool CFakeReadTrans::ProcessReplyFrame(unsigned int, MessageHintsReceive const&, IORxFrame const& frame,
                                       unsigned int&)
{
    unsigned int const count = static_cast<unsigned int>(GetWords().size());
    if (frame.GetLength() < 2 || frame.GetUint8(0) != Function) {
        FailTransactionBecauseOfReplyFormatError("Reply is not a read reply");
        return true;
    }
    if (frame.GetUint8(1) != count || frame.GetLength() != 2 + 2 * count) {
        FailTransactionBecauseOfInvalidReplyLength(frame.GetLength(), 2 + 2 * count);
        return true;
    }
    // Words follow the two leading bytes, high byte first: word 1 is at offset 4.
    for (unsigned int i = 0; i < count; ++i)
        GetWords()[i] = frame.GetUint16BE(2 + 2 * i);
    SetCompletionCodeSuccess();
    return true;
}

// Builds the reply that ProcessReplyFrame accepts for a read of as many words: the single word
// 0x1234 gives the function byte, 01, 12, 34.
std::vector<unsigned char> CFakeReadTrans::Reply(std::vector<uint16_t> const& words)
{
    std::vector<unsigned char> bytes{Function, static_cast<unsigned char>(words.size())};
    for (uint16_t word : words) {
        bytes.push_back(static_cast<unsigned char>(word >> 8));
        bytes.push_back(static_cast<unsigned char>(word));
    }
    return bytes;
}

namespace {

// Must stay above the properties and the creatable entry: statics of one file are initialised in
// the order they are defined, and those take this object by reference.
MetadataTagType g_FakeChannelType(g_DriverKitModule, ZV_FAKE_TYPE_PREFIX "FakeChannel", 100, MetadataTagChannelActive(),
                                  FakePluginGetDriverType(), DK_MSG_FAKE_CHANNEL, nullptr, 0);
CZVObjPropertyType g_FakeChannelHost(g_FakeChannelType, "Host", 100, nullptr, 0, 0x11, CValue("", ET_WSTRING));
CZVObjPropertyType g_FakeChannelPort(g_FakeChannelType, "Port", 100, nullptr, 0, 0x11, CValue("", ET_WSTRING));
CZVObjPropertyType g_FakeChannelOnDemand(g_FakeChannelType, "OnDemand", 100, nullptr, 0, 0x1, CValue(false));
CZVObjPropertyType g_FakeChannelInactivity(g_FakeChannelType, "InactivityTimeout", 100, nullptr, 0, 0x1,
                                           CValue(0u));
MetadataTagTypeCreatable g_FakeChannelCreatable(
    g_FakeChannelType, static_cast<TagIcon>(1),
    [](unsigned int version, unsigned int& configuration, unsigned int& data) {
        // The tag's own part: the tree adds the base configuration.
        configuration = MetadataTagMemoryLayout(version, g_FakeChannelType).GetTotalSize() -
                        GetSizeOfTagBaseConfigStr(version);
        data = CBaseTagChannelActive::GetTagChannelActiveDataSize();
    },
    [](TagCreationContext& context) -> CBaseTag* { return new CFakeChannel(context); });

// The field's offset comes from a layout built for the configuration's own version. A name the
// layout does not have gives an empty text.
std::string ReadText(TagConfiguration const& configuration, char const* name)
{
    MetadataTagMemoryLayout const layout(configuration.GetVersion(), g_FakeChannelType);
    MetadataTagMemoryLayout::Field const* field = layout.FindField(name);
    std::string text;
    if (field != nullptr)
        configuration.LookupWString(configuration.GetPointerAt(field->m_Offset), text);
    return text;
}

// T must have the size of the stored field, since sizeof value is passed along: uint32_t for
// "InactivityTimeout", bool for "OnDemand".
template <typename T>
T ReadField(TagConfiguration const& configuration, char const* name)
{
    T value{};
    ReadTagConfigurationField(MetadataTagMemoryLayout(configuration.GetVersion(), g_FakeChannelType), configuration,
                              name, &value, sizeof value);
    return value;
}

} // namespace

MetadataTagType& FakeChannelTagType()
{
    return g_FakeChannelType;
}

CFakeChannel::CFakeChannel(TagCreationContext& context) : CBaseTagChannelActive(context)
{
    CreateActiveChannelTask(context.m_pDriverInstance);
}

MetadataTagType const& CFakeChannel::GetMetadataTagType() const
{
    return g_FakeChannelType;
}

// Runs for the first configuration and for later edits. The base class goes first; the inactivity
// timeout is then applied even to a running channel, whereas host, port and connection kind take
// effect only while the task is not running. Each such call builds a new connection, which
// m_IOBuilds counts.
void CFakeChannel::ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration)
{
    ChangeActiveChannelConfiguration(reason, configuration);
    CChannelTaskActive* task = GetActiveChannelTask();
    if (task == nullptr)
        return;
    uint32_t const inactivity = ReadField<uint32_t>(configuration, "InactivityTimeout");
    task->SetInactivityTimeoutMS(inactivity);
    // A running channel keeps its path.
    if (IsChannelTaskRunning())
        return;
    std::string const host = ReadText(configuration, "Host");
    std::string const port = ReadText(configuration, "Port");
    ChannelIO* io = ReadField<bool>(configuration, "OnDemand")
                        ? new ChannelIOSocketTCPConnectOnDemand(task, 1024, host, port)
                        : new ChannelIOSocketTCPAlwaysConnected(task, 1024, host, port, nullptr);
    // The protocol is attached before SetIOHandler hands the connection over, so the channel gets
    // it complete.
    io->SetCommProtocol(new CFramedTestProtocol(io, io, 0, host));
    {
        // The lock covers just the counter and is released before SetIOHandler, because the
        // channel's event methods take the same mutex.
        std::lock_guard<std::mutex> lock(m_WaitMutex);
        ++m_IOBuilds;
    }
    SetIOHandler(io, host);
}

// Only counts; the transaction itself is not touched. The thread is kept so that a test can check
// where completions arrive.
void CFakeChannel::OnTransactionComplete(CChannelTrans*)
{
    std::lock_guard<std::mutex> lock(m_WaitMutex);
    ++m_Completions;
    m_CompletionThread = std::this_thread::get_id();
    m_WaitChanged.notify_all();
}

void CFakeChannel::OnChannelConnected()
{
    // Called before the lock is taken, so the base class never runs under m_WaitMutex.
    CBaseTagChannelActive::OnChannelConnected();
    std::lock_guard<std::mutex> lock(m_WaitMutex);
    ++m_Connects;
    m_WaitChanged.notify_all();
}

void CFakeChannel::OnChannelDisconnected()
{
    std::lock_guard<std::mutex> lock(m_WaitMutex);
    ++m_Disconnects;
    m_WaitChanged.notify_all();
}

void CFakeChannel::OnChannelStateChange(int state, uint16_t quality, std::string const& text)
{
    CBaseTagChannelActive::OnChannelStateChange(state, quality, text);
    std::lock_guard<std::mutex> lock(m_WaitMutex);
    // State and text are added under one lock, so equal indexes in the two lists belong to the
    // same change.
    m_States.push_back(state);
    m_StateTexts.push_back(text);
    m_WaitChanged.notify_all();
}

void CFakeChannel::ProcessUnsolicitedReply(MessageHintsReceive const&, IORxFrame const&)
{
    std::lock_guard<std::mutex> lock(m_WaitMutex);
    ++m_Unsolicited;
    m_WaitChanged.notify_all();
}

// The predicate runs on the calling thread with m_WaitMutex held, so it may read the counters
// directly but must not call anything that locks that mutex again. It is tested before the first
// wait, so an event that has already happened is not missed; false means the limit passed with the
// predicate still false.
bool CFakeChannel::WaitFor(std::function<bool(CFakeChannel const&)> pred) const
{
    std::unique_lock<std::mutex> lock(m_WaitMutex);
    return m_WaitChanged.wait_for(lock, WaitLimit, [&] { return pred(*this); });
}
