#pragma once

// Helpers of the socket, socket-thread and TCP server tests: a log that
// several threads may write, loopback connections and bounded waits.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "OutputLog.h"

namespace sockettest {

// What a fake saw, in order, kept under a lock: its worker threads record,
// the test thread reads.
class CTestRecorder {
public:
    void Record(std::string const& what)
    {
        std::lock_guard<std::mutex> guard(m_RecordsMutex);
        m_Records.push_back(what);
    }
    std::vector<std::string> Records()
    {
        std::lock_guard<std::mutex> guard(m_RecordsMutex);
        return m_Records;
    }
    bool HasRecord(std::string const& what)
    {
        auto records = Records();
        return std::find(records.begin(), records.end(), what) != records.end();
    }

private:
    std::mutex m_RecordsMutex;
    std::vector<std::string> m_Records;
};

// Collects every message under a lock, so that workers and the test thread
// can share it.
class CLockedTestLog : public COutputLog {
public:
    struct Line {
        LogType m_Type;
        std::string m_Text;
    };

    void Clear() override
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        m_Lines.clear();
    }
    void AppendMessage(LogType type, int, char const* text, unsigned length) override
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        m_Lines.push_back(Line {type, std::string(text, length)});
    }
    std::vector<Line> Lines() const
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        return m_Lines;
    }
    // Lines that contain the text.
    int Count(std::string const& text) const
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        int count = 0;
        for (Line const& line : m_Lines)
            count += line.m_Text.find(text) != std::string::npos;
        return count;
    }
    bool Contains(std::string const& text) const { return Count(text) > 0; }
    std::string Dump() const
    {
        std::string all;
        for (Line const& line : Lines())
            all += line.m_Text + "\n";
        return all;
    }

private:
    mutable std::mutex m_Mutex;
    std::vector<Line> m_Lines;
};

// Polls the condition until it holds or the time is up.
inline bool WaitUntil(std::function<bool()> const& condition, int ms = 30000)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline sockaddr_in LoopbackAddress(unsigned short port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// A blocking client connected to 127.0.0.1:port; -1 on failure.
// A receive buffer size other than 0 is fixed before connecting, which also
// keeps the kernel from growing it while nothing reads.
inline int ConnectLoopback(unsigned short port, int receiveBuffer = 0)
{
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s == -1)
        return -1;
    if (receiveBuffer != 0 && setsockopt(s, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer) != 0) {
        close(s);
        return -1;
    }
    sockaddr_in address = LoopbackAddress(port);
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(s);
        return -1;
    }
    return s;
}

// A socket of type (SOCK_STREAM, SOCK_DGRAM) bound to 127.0.0.1 with a port
// chosen by the system, and listening with backlog when that is not 0.
inline int BindLoopback(int type, unsigned short& port, int backlog = 0)
{
    int s = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in address = LoopbackAddress(0);
    if (s == -1 || bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (backlog != 0 && listen(s, backlog) != 0)) {
        if (s != -1)
            close(s);
        return -1;
    }
    socklen_t length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return s;
}

// A listening socket on 127.0.0.1 with a port chosen by the system.
inline int ListenLoopback(unsigned short& port)
{
    return BindLoopback(SOCK_STREAM, port, 16);
}

// Both ends of one loopback TCP connection (blocking); false on failure.
inline bool ConnectedPair(int& serverEnd, int& clientEnd)
{
    unsigned short port = 0;
    int listener = ListenLoopback(port);
    if (listener == -1)
        return false;
    clientEnd = ConnectLoopback(port);
    serverEnd = clientEnd == -1 ? -1 : accept(listener, nullptr, nullptr);
    close(listener);
    return serverEnd != -1;
}

// How a connection ended as the peer saw it.
enum class PeerEnd { EndOfStream, Reset, StillOpen, OtherError };

// Reads (and drops) data until the connection ends or ms pass.
inline PeerEnd WaitForPeerEnd(int s, int ms = 30000)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    char buffer[4096];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return PeerEnd::StillOpen;
        pollfd fd {s, POLLIN, 0};
        int ready = poll(&fd, 1, static_cast<int>(left.count()));
        if (ready == 0)
            return PeerEnd::StillOpen;
        ssize_t n = recv(s, buffer, sizeof buffer, 0);
        if (n == 0)
            return PeerEnd::EndOfStream;
        if (n < 0)
            return errno == ECONNRESET ? PeerEnd::Reset : PeerEnd::OtherError;
    }
}

inline bool SendAll(int s, std::string const& data)
{
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = send(s, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Receives exactly size bytes within ms; the bytes received so far otherwise.
inline std::string RecvExactly(int s, size_t size, int ms = 30000)
{
    std::string data;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    char buffer[4096];
    while (data.size() < size) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd fd {s, POLLIN, 0};
        if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0)
            break;
        ssize_t n = recv(s, buffer, std::min(sizeof buffer, size - data.size()), 0);
        if (n <= 0)
            break;
        data.append(buffer, static_cast<size_t>(n));
    }
    return data;
}

} // namespace sockettest
