#pragma once

// A message handler for protocol tests that records every call in order,
// with copies of the frames and hints and the formatted log lines, and
// passes each log line on to an optional COutputLog ("<name>: <text>"). Safe
// to read from another thread while a port thread calls it; WaitUntil lets a
// test wait for the calls a real port will make.
//
// Describe() gives one line per call, for comparing whole sequences:
//     ProcessRxMessage(7E0002AB01)            frame bytes in hex
//     ProcessRxMessage(7E0002AB01, unsolicited)
//     ProcessRxKeepalive()
//     TxMessageComplete(0, 0)                 source, detail
//     TxMessageFailed(16)
//     OnLogicalLinkDown(true)
//     ReportCommunicationError(0)
//     ReportDiscardedBytes(4)
//     Log(*** Discard 4 bytes)
#include "CommMessageHandler.h"
#include "MessageHintsReceive.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class COutputLog;

class CRecordingMessageHandler : public CCommMessageHandler {
public:
    enum class CallType {
        ProcessRxMessage,
        ProcessRxKeepalive,
        TxMessageComplete,
        TxMessageFailed,
        OnLogicalLinkDown,
        ReportCommunicationError,
        ReportDiscardedBytes,
        Log,
    };

    struct Call {
        CallType type = CallType::Log;
        // Source, reason, error type, count or flag (0/1), by call.
        int value = 0;
        // TxMessageComplete's detail.
        unsigned int detail = 0;
        // ProcessRxMessage: the frame's bytes and the hints.
        std::vector<unsigned char> frame;
        MessageHintsReceive hints {0};
        // Log: the protocol name and the formatted line.
        std::string name;
        std::string text;
        std::thread::id thread;
    };

    // log, when given, receives each log line too (not owned).
    explicit CRecordingMessageHandler(COutputLog* log = nullptr) : m_pLog(log) {}
    ~CRecordingMessageHandler() = default;

    void ProcessRxMessage(MessageHintsReceive const& hints, IORxFrame const& frame) override;
    void ProcessRxKeepalive() override;
    void TxMessageComplete(int source, unsigned int detail) override;
    void TxMessageFailed(int reason) override;
    void OnLogicalLinkDown(bool flag) override;
    void ReportCommunicationError(CommunicationErrorType type) override;
    void ReportDiscardedBytes(int count) override;
    void LogCommProtocolVA(std::string const& name, char const* format, va_list args) override
        __attribute__((format(printf, 3, 0)));

    // A copy of the calls so far.
    std::vector<Call> GetCalls() const;
    // One line per call (see above); withLogs false leaves out the log lines.
    std::vector<std::string> Describe(bool withLogs = true) const;
    // The frames of the ProcessRxMessage calls, in order.
    std::vector<std::vector<unsigned char>> GetMessages() const;
    // The formatted log lines, in order.
    std::vector<std::string> GetLogLines() const;
    size_t Count(CallType type) const;
    void Clear();

    // Waits until pred(calls) holds, re-checking after every new call; false
    // when timeoutMs pass first. pred runs under the handler's lock and must
    // not call the handler.
    bool WaitUntil(std::function<bool(std::vector<Call> const&)> const& pred, int timeoutMs = 30000) const;

    static std::string DescribeCall(Call const& call);

private:
    void Record(Call call);

    COutputLog* m_pLog;
    mutable std::mutex m_Lock;
    mutable std::condition_variable m_Changed;
    std::vector<Call> m_Calls;
};
