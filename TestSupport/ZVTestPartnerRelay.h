#pragma once

// A TCP relay on 127.0.0.1 between a server and its partner's port, which a
// test can stall: the connections it carries at that moment stay open but
// pass nothing more either way (what a firewall or NAT that lost its state
// does to a healthy connection), while connections made later pass as
// before; or frozen as a stopped process is: nothing passes on any
// connection, old or new, until it runs again. It can also end the
// connections it carries (both ends see them closed) and close new ones at
// once, as a partner that went away does.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

class ZVTestPartnerRelay {
public:
    explicit ZVTestPartnerRelay(unsigned short target) : m_Target(target)
    {
        m_Listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = Loopback(0);
        int const one = 1;
        setsockopt(m_Listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        socklen_t length = sizeof address;
        if (m_Listen < 0 || bind(m_Listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(m_Listen, 8) != 0 || getsockname(m_Listen, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
            pipe(m_Wake) != 0)
            return;
        m_Port = ntohs(address.sin_port);
        m_Thread = std::thread([this] { Run(); });
    }
    ~ZVTestPartnerRelay()
    {
        m_bStop = true;
        Wake();
        if (m_Thread.joinable())
            m_Thread.join();
        for (Pair const& pair : m_Pairs) {
            close(pair.from);
            close(pair.to);
        }
        for (int fd : {m_Listen, m_Wake[0], m_Wake[1]})
            if (fd >= 0)
                close(fd);
    }
    ZVTestPartnerRelay(ZVTestPartnerRelay const&) = delete;
    ZVTestPartnerRelay& operator=(ZVTestPartnerRelay const&) = delete;

    // The port to give as the partner port; 0 when the relay did not start.
    unsigned short Port() const { return m_Port; }
    // The connections carried now pass nothing from here on; how many.
    int StallExisting()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        int stalled = 0;
        for (Pair& pair : m_Pairs)
            if (!pair.stalled) {
                pair.stalled = true;
                ++stalled;
            }
        Wake();
        return stalled;
    }
    // As a stopped process: every connection, also each one made from now
    // on, passes nothing until Thaw, which lets them all pass again.
    void Freeze()
    {
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            m_bFrozen = true;
        }
        StallExisting();
    }
    void Thaw()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_bFrozen = false;
        for (Pair& pair : m_Pairs)
            pair.stalled = false;
        Wake();
    }
    // Ends the connections carried now (both sides see them closed) and,
    // while refusing, closes each new one as soon as it is made.
    void DropExisting(bool refuseNew)
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        for (Pair const& pair : m_Pairs) {
            close(pair.from);
            close(pair.to);
        }
        m_Pairs.clear();
        ++m_Epoch;
        m_bRefusing = refuseNew;
        Wake();
    }
    // New connections pass again.
    void Accept()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_bRefusing = false;
    }
    // Connections accepted so far.
    int Accepted() const { return m_Accepted.load(); }

private:
    struct Pair {
        int from;
        int to;
        bool stalled = false;
    };

    static sockaddr_in Loopback(unsigned short port)
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }
    void Wake()
    {
        char const byte = 0;
        if (m_Wake[1] >= 0)
            (void)!write(m_Wake[1], &byte, 1);
    }
    // Copies what one side has to the other; false when that side closed.
    static bool Forward(int from, int to)
    {
        char buffer[65536];
        ssize_t const got = read(from, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        for (ssize_t sent = 0; sent < got;) {
            // A side that reset its connection must not end the test
            // process with SIGPIPE.
            ssize_t const put = send(to, buffer + sent, static_cast<size_t>(got - sent), MSG_NOSIGNAL);
            if (put <= 0)
                return false;
            sent += put;
        }
        return true;
    }
    void Run()
    {
        while (!m_bStop) {
            std::vector<pollfd> fds {{m_Listen, POLLIN, 0}, {m_Wake[0], POLLIN, 0}};
            std::vector<std::size_t> owners;
            unsigned epoch = 0;
            {
                std::lock_guard<std::mutex> lock(m_Lock);
                epoch = m_Epoch;
                for (std::size_t i = 0; i < m_Pairs.size(); ++i) {
                    if (m_Pairs[i].stalled)
                        continue;
                    fds.push_back({m_Pairs[i].from, POLLIN, 0});
                    fds.push_back({m_Pairs[i].to, POLLIN, 0});
                    owners.insert(owners.end(), {i, i});
                }
            }
            if (poll(fds.data(), fds.size(), -1) <= 0)
                continue;
            if (fds[1].revents != 0) {
                char drain[64];
                (void)!read(m_Wake[0], drain, sizeof drain);
            }
            std::lock_guard<std::mutex> lock(m_Lock);
            std::vector<std::size_t> closed;
            // Pairs dropped meanwhile: what was polled is gone.
            for (std::size_t k = 2; k < fds.size() && epoch == m_Epoch; ++k) {
                Pair const& pair = m_Pairs[owners[k - 2]];
                if (fds[k].revents == 0 || pair.stalled)
                    continue;
                bool const fromSide = (k - 2) % 2 == 0;
                if (!Forward(fromSide ? pair.from : pair.to, fromSide ? pair.to : pair.from))
                    closed.push_back(owners[k - 2]);
            }
            for (auto it = closed.rbegin(); it != closed.rend(); ++it) {
                if (it + 1 != closed.rend() && *(it + 1) == *it)
                    continue;
                close(m_Pairs[*it].from);
                close(m_Pairs[*it].to);
                m_Pairs.erase(m_Pairs.begin() + static_cast<std::ptrdiff_t>(*it));
            }
            if (fds[0].revents != 0) {
                int const from = accept(m_Listen, nullptr, nullptr);
                if (from < 0)
                    continue;
                if (m_bRefusing) {
                    close(from);
                    continue;
                }
                int const to = socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in const target = Loopback(m_Target);
                if (to < 0 || connect(to, reinterpret_cast<sockaddr const*>(&target), sizeof target) != 0) {
                    close(from);
                    if (to >= 0)
                        close(to);
                    continue;
                }
                m_Pairs.push_back({from, to, m_bFrozen});
                ++m_Accepted;
            }
        }
    }

    unsigned short m_Target;
    unsigned short m_Port = 0;
    int m_Listen = -1;
    int m_Wake[2] = {-1, -1};
    std::mutex m_Lock;
    std::vector<Pair> m_Pairs;
    bool m_bFrozen = false;
    bool m_bRefusing = false;
    // Counts the drops, which end every pair at once.
    unsigned m_Epoch = 0;
    std::atomic<bool> m_bStop {false};
    std::atomic<int> m_Accepted {0};
    std::thread m_Thread;
};

