#pragma once

// A flood of idle connections that never log on, as an attacker without a
// password makes them: from many loopback addresses to some ports, each
// reopened as soon as the server closes it. Sockets alone.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// perAddress connections from each of addresses addresses (127.0.<block>.1,
// ...) to each port, on a thread of its own until Stop (or the end). Each
// connection sends the greeting, when there is one (bytes that are no
// request make the server close it at once), and then stays idle.
class ZVTestReopeningFlood {
public:
    ZVTestReopeningFlood(std::vector<unsigned short> ports, int addresses, int perAddress,
                         std::string greeting = std::string(), int block = 1)
        : m_Greeting(std::move(greeting))
    {
        for (unsigned short port : ports)
            for (int a = 0; a < addresses; ++a)
                for (int n = 0; n < perAddress; ++n)
                    m_Slots.push_back(
                        Slot {port, "127.0." + std::to_string(block) + "." + std::to_string(1 + a), -1});
        m_nSlots = m_Slots.size();
        m_Thread = std::thread([this] { Run(); });
    }
    ~ZVTestReopeningFlood() { Stop(); }
    void Stop()
    {
        m_Running = false;
        if (m_Thread.joinable())
            m_Thread.join();
        for (Slot& slot : m_Slots)
            if (slot.fd != -1)
                close(slot.fd);
        m_Slots.clear();
    }
    int Connections() const { return m_Connections; }
    // Waits until the server has closed or refused as many connections as
    // the flood holds (it is full); false after 30 s.
    bool WaitUntilTurnedAway() const
    {
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (m_Connections < 2 * static_cast<int>(m_nSlots)) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // Waits until the flood has made that many connections; false after 60 s.
    bool WaitForConnections(int count) const
    {
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (m_Connections < count) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // Waits until the flood has opened as many connections again as it
    // holds (the server closed or refused as many meanwhile); false after
    // 30 s.
    bool WaitUntilTurnedOver() const
    {
        int const target = m_Connections + static_cast<int>(m_nSlots);
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (m_Connections < target) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

private:
    struct Slot {
        unsigned short port;
        std::string source;
        int fd;
    };
    void Run()
    {
        while (m_Running) {
            for (Slot& slot : m_Slots) {
                if (!m_Running)
                    return;
                if (slot.fd != -1) {
                    pollfd entry {slot.fd, POLLIN, 0};
                    char byte = 0;
                    if (poll(&entry, 1, 0) == 0 || recv(slot.fd, &byte, 1, MSG_DONTWAIT) > 0)
                        continue;
                    close(slot.fd);
                    slot.fd = -1;
                }
                int const fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in to {};
                to.sin_family = AF_INET;
                to.sin_port = htons(slot.port);
                to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                sockaddr_in from {};
                from.sin_family = AF_INET;
                if (fd != -1 && inet_pton(AF_INET, slot.source.c_str(), &from.sin_addr) == 1 &&
                    bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
                    connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
                    if (!m_Greeting.empty())
                        (void)send(fd, m_Greeting.data(), m_Greeting.size(), MSG_NOSIGNAL);
                    slot.fd = fd;
                    ++m_Connections;
                } else if (fd != -1) {
                    close(fd);
                }
            }
            // The host has the machine too.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    std::string const m_Greeting;
    std::vector<Slot> m_Slots;
    size_t m_nSlots = 0;
    std::atomic<bool> m_Running {true};
    std::atomic<int> m_Connections {0};
    std::thread m_Thread;
};
