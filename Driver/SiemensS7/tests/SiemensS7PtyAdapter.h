#pragma once

// A scripted MPI adapter for the tests, at one end of a pty pair: the
// high-priority end of the repository's 3964R link, answering each request
// from a table or a function the test gives, and recording every request.
#include "CommMessageHandler.h"
#include "CommProtocol3964R.h"
#include "FdPort.h"
#include "IORxFrame.h"
#include "IOTxFrameBuffer.h"
#include "MessageDecoder3964R.h"
#include "MessageHintsSend.h"
#include "SiemensS7Rig.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace s7_test {

// An MPI adapter on a serial line: the high-priority end of 3964R, which
// answers each request it has in its table with the reply given and records
// every request.
class S7PtyAdapter final : public CCommMessageHandler {
public:
    // Replies by request (hex); a request not in the table goes to the
    // answer function, whose replies (none, one or more) are sent in turn.
    using Answer = std::function<std::vector<Bytes>(Bytes const& request)>;
    explicit S7PtyAdapter(std::map<std::string, Bytes> replies, Answer answer = {})
        : m_Replies(std::move(replies)), m_Answer(std::move(answer))
    {}
    ~S7PtyAdapter() { Stop(); }

    bool Start(std::string const& path)
    {
        if (!m_Port.OpenSerial(path, "Baud=38400 Parity=O Data=8 Stop=1"))
            return false;
        m_Port.SetCommProtocol(&m_Protocol);
        return m_Port.Start();
    }
    void Stop() { m_Port.Stop(); }

    void ProcessRxMessage(MessageHintsReceive const&, IORxFrame const& frame) override
    {
        Bytes request;
        for (unsigned int i = 0; i < frame.GetLength(); ++i)
            request.push_back(frame.GetUint8(i));
        std::string const key = Hex(request);
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Requests.push_back(key);
        }
        m_Changed.notify_all();
        std::vector<Bytes> replies;
        if (auto const reply = m_Replies.find(key); reply != m_Replies.end())
            replies.push_back(reply->second);
        else if (m_Answer)
            replies = m_Answer(request);
        for (Bytes const& reply : replies) {
            IOTxFrameBuffer out;
            out.ResetTxFrame();
            out.PutBytes(reply.data(), static_cast<unsigned int>(reply.size()));
            // After the link has finished receiving this block.
            m_Port.Post([this, out] { m_Protocol.SendDataMessage(out, MessageHintsSend()); });
        }
    }

    void LogCommProtocolVA(std::string const&, char const*, va_list) override {}

    bool WaitForRequest(std::string const& request, int ms = 30000)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, std::chrono::milliseconds(ms), [&] {
            return std::find(m_Requests.begin(), m_Requests.end(), request) != m_Requests.end();
        });
    }
    std::vector<std::string> Requests() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Requests;
    }

private:
    std::map<std::string, Bytes> m_Replies;
    Answer m_Answer;
    CFdPort m_Port{nullptr, "adapter", false};
    CommProtocol3964R m_Protocol{&m_Port, this, 0, "adapter", new CMessageDecoder3964R(), Priority3964RHigh, 1500, 4,
                                 false};
    mutable std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<std::string> m_Requests;
};

} // namespace s7_test
