// The recording test handler.
#include "RecordingMessageHandler.h"

#include "IORxFrame.h"
#include "OutputLog.h"

#include <cstdio>

// Turns each protocol callback into one Call value and appends it to a shared list, so a test can
// check afterwards what was reported and in what order. The callbacks fill only the fields that
// belong to their type and hand the value to Record, the one place that adds to m_Calls. The
// readers lock the same mutex and return copies, so their results stay valid while further
// callbacks arrive. WaitUntil sleeps on the condition variable that Record signals, which lets a
// test thread wait for another thread's calls.
void CRecordingMessageHandler::Record(Call call)
{
    // Taken here because Record runs on the thread that made the callback; a reader asking later
    // would get its own id.
    call.thread = std::this_thread::get_id();
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Calls.push_back(std::move(call));
    }
    // Signalled after the inner block has released m_Lock, so a woken waiter need not block on a
    // mutex this thread still holds.
    m_Changed.notify_all();
}

void CRecordingMessageHandler::ProcessRxMessage(MessageHintsReceive const& hints, IORxFrame const& frame)
{
    Call call;
    call.type = CallType::ProcessRxMessage;
    call.frame.resize(frame.GetLength());
    // An empty vector's data() may be null, so a zero-length frame is recorded without asking the
    // frame for bytes.
    if (!call.frame.empty())
        frame.GetBytes(0, frame.GetLength(), call.frame.data());
    call.hints = hints;
    Record(std::move(call));
}

void CRecordingMessageHandler::ProcessRxKeepalive()
{
    Call call;
    call.type = CallType::ProcessRxKeepalive;
    Record(std::move(call));
}

void CRecordingMessageHandler::TxMessageComplete(int source, unsigned int detail)
{
    Call call;
    call.type = CallType::TxMessageComplete;
    call.value = source;
    call.detail = detail;
    Record(std::move(call));
}

void CRecordingMessageHandler::TxMessageFailed(int reason)
{
    Call call;
    call.type = CallType::TxMessageFailed;
    call.value = reason;
    Record(std::move(call));
}

void CRecordingMessageHandler::OnLogicalLinkDown(bool flag)
{
    Call call;
    call.type = CallType::OnLogicalLinkDown;
    call.value = flag ? 1 : 0;
    Record(std::move(call));
}

void CRecordingMessageHandler::ReportCommunicationError(CommunicationErrorType type)
{
    Call call;
    call.type = CallType::ReportCommunicationError;
    call.value = type;
    Record(std::move(call));
}

void CRecordingMessageHandler::ReportDiscardedBytes(int count)
{
    Call call;
    call.type = CallType::ReportDiscardedBytes;
    call.value = count;
    Record(std::move(call));
}

void CRecordingMessageHandler::LogCommProtocolVA(std::string const& name, char const* format, va_list args)
{
    Call call;
    call.type = CallType::Log;
    call.name = name;
    va_list copy;
    // vsnprintf uses up the list it is given, and args is needed again for m_pLog below, so the
    // formatting here works on a copy.
    va_copy(copy, args);
    char line[1024];
    // The recorded text is cut to 1023 characters plus the terminator. The log gets the format and
    // arguments themselves, so this limit does not apply to what is passed on.
    int const length = std::vsnprintf(line, sizeof(line), format, copy);
    va_end(copy);
    // After a formatting error the buffer's contents can't be relied on, so the call is kept with
    // an empty text.
    call.text = length < 0 ? std::string() : std::string(line);
    if (m_pLog != nullptr)
        m_pLog->PrefixedPrintInfoVA(name.c_str(), static_cast<unsigned>(name.size()), format, args);
    // Recorded last, so once a waiter sees this call the log has already been handed the line.
    Record(std::move(call));
}

std::vector<CRecordingMessageHandler::Call> CRecordingMessageHandler::GetCalls() const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    // The returned copy is built before guard is destroyed, so it is still made under the lock.
    return m_Calls;
}

std::string CRecordingMessageHandler::DescribeCall(Call const& call)
{
    switch (call.type) {
    case CallType::ProcessRxMessage: {
        std::string text = "ProcessRxMessage(";
        // Two hex digits and the terminator; the bytes 7E 00 add "7E00".
        char hex[3];
        for (unsigned char byte : call.frame) {
            std::snprintf(hex, sizeof(hex), "%02X", byte);
            text += hex;
        }
        if (call.hints.IsUnsolicited())
            text += ", unsolicited";
        return text + ")";
    }
    case CallType::ProcessRxKeepalive:
        return "ProcessRxKeepalive()";
    case CallType::TxMessageComplete:
        return "TxMessageComplete(" + std::to_string(call.value) + ", " + std::to_string(call.detail) + ")";
    case CallType::TxMessageFailed:
        return "TxMessageFailed(" + std::to_string(call.value) + ")";
    case CallType::OnLogicalLinkDown:
        return std::string("OnLogicalLinkDown(") + (call.value ? "true" : "false") + ")";
    case CallType::ReportCommunicationError:
        return "ReportCommunicationError(" + std::to_string(call.value) + ")";
    case CallType::ReportDiscardedBytes:
        return "ReportDiscardedBytes(" + std::to_string(call.value) + ")";
    case CallType::Log:
        return "Log(" + call.text + ")";
    }
    return "?";
}

std::vector<std::string> CRecordingMessageHandler::Describe(bool withLogs) const
{
    std::vector<std::string> lines;
    // Loops over a snapshot, which the range-for keeps alive to its end, so the text is built
    // without holding up the recording threads.
    for (Call const& call : GetCalls()) {
        if (withLogs || call.type != CallType::Log)
            lines.push_back(DescribeCall(call));
    }
    return lines;
}

std::vector<std::vector<unsigned char>> CRecordingMessageHandler::GetMessages() const
{
    std::vector<std::vector<unsigned char>> messages;
    std::lock_guard<std::mutex> guard(m_Lock);
    for (Call const& call : m_Calls) {
        if (call.type == CallType::ProcessRxMessage)
            messages.push_back(call.frame);
    }
    return messages;
}

std::vector<std::string> CRecordingMessageHandler::GetLogLines() const
{
    std::vector<std::string> lines;
    std::lock_guard<std::mutex> guard(m_Lock);
    for (Call const& call : m_Calls) {
        if (call.type == CallType::Log)
            lines.push_back(call.text);
    }
    return lines;
}

size_t CRecordingMessageHandler::Count(CallType type) const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    size_t count = 0;
    for (Call const& call : m_Calls)
        count += call.type == type ? 1 : 0;
    return count;
}

// Wakes no waiter: a WaitUntil in progress sees the emptied list at its next wake-up or at the
// timeout.
void CRecordingMessageHandler::Clear()
{
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Calls.clear();
}

bool CRecordingMessageHandler::WaitUntil(std::function<bool(std::vector<Call> const&)> const& pred,
                                         int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_Lock);
    // The predicate is tested before the first sleep, so calls recorded earlier count too, and
    // once more at the timeout, whose result is returned. Spurious wake-ups only cause another
    // test.
    return m_Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return pred(m_Calls); });
}
