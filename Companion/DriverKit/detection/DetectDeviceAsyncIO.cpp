/*
 * Runs probe transactions for one candidate after another and hands each result to the plug-in.
 * ProbeCandidate gets a transaction from the plug-in, and RunTransaction builds its requests on
 * the detection thread and posts them to the port. Replies return through ProcessRxMessage on the
 * port's thread, which queues them and wakes the waiting step. m_ReplyLock guards that queue and
 * the collecting and send-failed flags. The link protocol has to be set before a port is opened,
 * because StartPort connects the two.
 */
#include "DetectDeviceAsyncIO.h"

#include "ChannelTrans.h"
#include "CommProtocol.h"
#include "ErrorLocation.h"
#include "ErrorLog.h"
#include "FdPort.h"
#include "GeneratedConfigFolder.h"
#include "IORxFrameByteArray.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsReceive.h"
#include "MessageHintsSend.h"
#include "OutputLog.h"
#include "TextOutputString.h"
#include "ZVModule.h"

#include <chrono>
#include <cstdio>
#include <optional>

DetectionContext::DetectionContext() = default;
DetectionContext::~DetectionContext() = default;

void DetectionContext::SetTransaction(CChannelTrans* transaction, unsigned int timeoutMs)
{
    // Takes ownership and deletes the previous probe, so a pointer got earlier from GetTransaction
    // must not be used after this.
    m_pTransaction.reset(transaction);
    m_TimeoutMs = timeoutMs;
}

void DetectionContext::ClearTransaction()
{
    m_pTransaction.reset();
}

CDetectDeviceAsyncIO::CDetectDeviceAsyncIO(CDriverInstance* instance)
    : CDetectDevice(instance), m_pRoot(std::make_unique<CGeneratedConfigFolder>(nullptr, "Detected"))
{}

CDetectDeviceAsyncIO::~CDetectDeviceAsyncIO()
{
    // The thread ends before the port and the protocol it uses go.
    WaitForDetectionThreadExit();
    // The port's thread also calls back into the reply queue and its lock, so it has to stop while
    // these members still exist.
    ClosePort();
}

void CDetectDeviceAsyncIO::SetCommProtocol(CommProtocol* protocol)
{
    m_pProtocol.reset(protocol);
}

void CDetectDeviceAsyncIO::PrintResourceString(CZVModule const& module, unsigned int id, ...)
{
    COutputLog* log = GetLog();
    if (log == nullptr)
        return;
    CErrorLog errors(log);
    ErrorLocationNull where;
    va_list args;
    va_start(args, id);
    errors.LogVA(0, where, module, id, args);
    va_end(args);
}

bool CDetectDeviceAsyncIO::BeginDetection()
{
    return true;
}

void CDetectDeviceAsyncIO::AddDetectedDevice(DetectionContext& context)
{
    GetConfiguration().AddDeviceDescription(context.m_Protocol + " device at address " +
                                            std::to_string(context.m_Address) + " on " + context.m_Port);
}

void CDetectDeviceAsyncIO::EndDetection()
{
    CTextOutputString text;
    // An empty root generates no text, but AddConfigurationText is called either way.
    if (!m_pRoot->IsEmpty())
        m_pRoot->GenerateConfiguration(text);
    GetConfiguration().AddConfigurationText(text.GetString());
}

bool CDetectDeviceAsyncIO::IsDriverLogLevelVerbose(int level) const
{
    // Level 8 still passes, 9 does not. TransactionPrintLogVA does not check the level itself, so
    // callers have to ask here first.
    return level <= 8;
}

void CDetectDeviceAsyncIO::TransactionPrintLogVA(TagIdentification const&, int, char const* format, va_list args)
{
    if (COutputLog* log = GetLog())
        log->PrintInfoVA(format, args);
}

void CDetectDeviceAsyncIO::LogCommProtocolVA(std::string const& name, char const* format, va_list args)
{
    COutputLog* log = GetLog();
    if (log == nullptr)
        return;
    char line[512];
    // Cuts a longer line to 511 characters and the terminator.
    std::vsnprintf(line, sizeof line, format, args);
    log->Print("%s: %s", name.c_str(), line);
}

// --- the port -------------------------------------------------------------------

bool CDetectDeviceAsyncIO::StartPort()
{
    // The port only borrows the protocol, which stays with the detector from one port to the next.
    // Resetting its input keeps bytes left from the last port from being read as the start of a
    // frame on this one.
    m_pPort->SetCommProtocol(m_pProtocol.get());
    if (m_pProtocol)
        m_pProtocol->ResetInputBuffer();
    if (!m_pPort->Start()) {
        m_pPort.reset();
        return false;
    }
    return true;
}

bool CDetectDeviceAsyncIO::OpenPort(std::string const& name, std::function<bool(CFdPort&)> const& open)
{
    // The old port goes first, so the same serial device can be opened again with another mode.
    ClosePort();
    m_pPort = std::make_unique<CFdPort>(GetLog(), name, false);
    if (!open(*m_pPort)) {
        // After a failed open m_pPort is null, which is what the forwarding calls and
        // RunTransaction test for.
        m_pPort.reset();
        return false;
    }
    return StartPort();
}

bool CDetectDeviceAsyncIO::OpenSerialPort(std::string const& device, std::string const& mode)
{
    if (OpenPort(device, [&](CFdPort& port) { return port.OpenSerial(device, mode); }))
        return true;
    if (COutputLog* log = GetLog())
        log->PrintWarning("Cannot open serial port %s (%s)", device.c_str(), mode.c_str());
    return false;
}

bool CDetectDeviceAsyncIO::AttachStreamSocket(int fd)
{
    return OpenPort("TCP", [fd](CFdPort& port) { return port.AttachStreamSocket(fd); });
}

bool CDetectDeviceAsyncIO::AttachDatagramSocket(int fd)
{
    return OpenPort("UDP", [fd](CFdPort& port) { return port.AttachDatagramSocket(fd); });
}

void CDetectDeviceAsyncIO::ClosePort()
{
    if (m_pPort) {
        m_pPort->Stop();
        m_pPort.reset();
    }
}

void CDetectDeviceAsyncIO::SetCommProtocolTimeout(CZVTimestamp const& when)
{
    if (m_pPort)
        m_pPort->SetCommProtocolTimeout(when);
}

void CDetectDeviceAsyncIO::IOSendData(unsigned int addressLength, void const* address, unsigned char flag,
                                      IOTxFrameBuffer const* frame)
{
    if (m_pPort)
        m_pPort->IOSendData(addressLength, address, flag, frame);
}

// A line break on the current port, for links that start with a break.
void CDetectDeviceAsyncIO::IOSendBreak(int duration)
{
    if (m_pPort)
        m_pPort->IOSendBreak(duration);
}

void CDetectDeviceAsyncIO::ProcessRxMessage(MessageHintsReceive const& hints, IORxFrame const& frame)
{
    std::lock_guard<std::mutex> lock(m_ReplyLock);
    if (!m_bCollecting)
        return;   // no transaction asked: dropped
    // The bytes are copied because the detection thread reads them after this call has returned. A
    // frame of length 0 is queued too and counts as a reply.
    ReceivedFrame& received = m_Replies.emplace_back();
    received.m_Bytes.resize(frame.GetLength());
    if (!received.m_Bytes.empty())
        frame.GetBytes(0, static_cast<unsigned int>(received.m_Bytes.size()), received.m_Bytes.data());
    received.m_Protocol = hints.GetProtocolId();
    m_ReplyArrived.notify_all();
}

void CDetectDeviceAsyncIO::TxMessageFailed(int)
{
    std::lock_guard<std::mutex> lock(m_ReplyLock);
    // Ends the wait at once instead of letting the timeout run out. A reply already in the queue
    // still wins, since RunTransaction looks there first.
    m_bSendFailed = true;
    m_ReplyArrived.notify_all();
}

// --- probes --------------------------------------------------------------------------

void CDetectDeviceAsyncIO::CountCandidate(std::string const& text)
{
    SetProgress(text, ++m_Candidates);
}

// Works through the transaction in steps, each a request and the wait for its reply, until the
// transaction reports that it is finished or is failed here. CompleteTransaction is called once on
// each way out.
void CDetectDeviceAsyncIO::RunTransaction(DetectionContext& context)
{
    CChannelTrans* transaction = context.GetTransaction();
    // A transaction that refuses to begin sends nothing, but is still completed and then judged by
    // ProcessDetectTransaction.
    if (!transaction->BeginTransaction(++m_RequestNumber)) {
        transaction->CompleteTransaction();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_ReplyLock);
        // Collecting starts before the first request is posted, so that even a very quick answer
        // is kept.
        m_bCollecting = true;
        m_Replies.clear();
    }
    unsigned int step = 0;
    for (;;) {
        if (IsCancelRequested() || !m_pPort || !m_pProtocol) {
            transaction->FailTransaction(TagCompletionNotRunning, "Detection stopped");
            break;
        }
        // Shared with the posted call, which runs on the port's thread and may still need them
        // when this pass of the loop is over.
        auto frame = std::make_shared<IOTxFrameBuffer>();
        auto hints = std::make_shared<MessageHintsSend>();
        transaction->BuildRequestFrame(step, *frame, *hints);
        {
            std::lock_guard<std::mutex> lock(m_ReplyLock);
            // Cleared before the request is posted; cleared later, it could wipe out the failure
            // of this very request.
            m_bSendFailed = false;
        }
        // A step may build an empty frame: nothing is sent and the step just waits for the next
        // frame, as when data follows an acknowledgement.
        if (frame->GetLength() != 0) {
            CommProtocol* protocol = m_pProtocol.get();
            m_pPort->Post([protocol, frame, hints] { protocol->SendDataMessage(*frame, *hints); });
        }
        if (hints->IsNoReply()) {
            // As on a channel: a request that expects no reply (an
            // acknowledgement) gets an empty frame once it is on its way.
            IORxFrameByteArray const none(nullptr, 0);
            MessageHintsReceive receiveHints(0);
            unsigned int consumed = 0;
            if (transaction->ProcessReplyFrame(step, receiveHints, none, consumed))
                break;
            ++step;
            continue;
        }
        std::unique_lock<std::mutex> lock(m_ReplyLock);
        // The timeout applies to each step, not to the whole transaction: at 1000 ms, three steps
        // answered just in time take almost 3 seconds.
        m_ReplyArrived.wait_for(lock, std::chrono::milliseconds(context.GetTimeoutMs()),
                                [this] { return !m_Replies.empty() || m_bSendFailed || IsCancelRequested(); });
        std::optional<ReceivedFrame> reply;
        // Takes one frame per step. If an acknowledgement and the data arrive together, step 0
        // takes the first, and step 1 finds the second waiting and does not block.
        if (!m_Replies.empty()) {
            reply = std::move(m_Replies.front());
            m_Replies.pop_front();
        }
        // Released before the reply is processed, so the port's thread can queue further frames
        // meanwhile.
        lock.unlock();
        bool finished;
        if (reply) {
            IORxFrameByteArray rx(reply->m_Bytes.data(), static_cast<unsigned int>(reply->m_Bytes.size()));
            MessageHintsReceive receiveHints(reply->m_Protocol);
            unsigned int consumed = static_cast<unsigned int>(reply->m_Bytes.size());
            finished = transaction->ProcessReplyFrame(step, receiveHints, rx, consumed);
            if (!finished)
                ++step;
        } else {
            // One try per probe: a detection moves on rather than repeat.
            finished = transaction->ProcessReplyFailure(step, 2);
            // Not finished would mean sending the same step again, so the transaction is failed
            // here instead.
            if (!finished) {
                transaction->FailTransaction(TagCompletionNoResponse, "No response");
                finished = true;
            }
        }
        if (finished)
            break;
    }
    {
        std::lock_guard<std::mutex> lock(m_ReplyLock);
        // From here on, late frames are dropped and cannot pass for replies to the next probe.
        m_bCollecting = false;
        m_Replies.clear();
    }
    transaction->CompleteTransaction();
}

bool CDetectDeviceAsyncIO::ProbeCandidate(DetectionContext& context)
{
    for (context.m_Step = 0;; ++context.m_Step) {
        if (IsCancelRequested())
            return false;
        // Cleared first, so that a plug-in which returns true without setting a transaction ends
        // the candidate instead of running the old probe again.
        context.ClearTransaction();
        if (!SetupNextTransaction(context) || context.GetTransaction() == nullptr)
            return false;
        RunTransaction(context);
        // The transaction must still exist here, as the plug-in reads its answer from it; it is
        // deleted right after.
        int const result = ProcessDetectTransaction(context, context.GetTransaction());
        context.ClearTransaction();
        // With results 2, 2 and 4, probes run at m_Step 0, 1 and 2, and then the device is added.
        // Any result other than 2 or 4 ends the candidate without a device.
        if (result == 2)
            continue;
        if (result == 4) {
            AddDetectedDevice(context);
            return true;
        }
        return false;
    }
}
