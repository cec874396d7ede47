#pragma once

// Native User Logon for the logon tests and benchmarks: a server on a
// temporary folder that checks passwords through PAM with a test account's
// service, the link's Negotiate (with TLS when asked) and the Logon request
// with its reply. In a namespace of its own, so that the names do not meet
// (by argument-dependent lookup) the helpers of other test sources compiled in
// the same unity batch.
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"
#include "NativeTestSupport.h"
#include "OutputLog.h"
#include "SecuritySettings.h"
#include "SecuritySettingsAccessRights.h"
#include "ServerOnFolder.h"
#include "ZVSecureWString.h"
#include "ZVTestPamAccount.h"
#include "ZVUserIdentity.h"

namespace zvsvrtest::logon {

inline CZVUserIdentity Identity(UserIdentityType type, std::string const& name)
{
    CZVUserIdentity identity;
    identity.SetIdentity(type, name);
    return identity;
}

inline CZVUserIdentity const& GuestIdentity()
{
    static CZVUserIdentity const guest = Identity(UserIdentityType::Guest, "Guest");
    return guest;
}

// A server on a temporary folder whose native links are served by a test TCP
// server with the test certificate. Rights: the account's user has
// Refresh+Write and Force in zone B; the guest, when in the rights, Refresh.
// With an account, passwords are checked by PAM with the account's service.
struct LogonServer : ServerOnFolder {
    TestNativeServer tcp;
    bool started = false;

    LogonServer(std::vector<std::string> arguments, ZVTestPamAccount const* account, bool passwords,
                bool guestInRights, unsigned linksPerThread = 24)
        : ServerOnFolder(std::move(arguments)), tcp(&log, server.get(), &TestCertificate::Get().server,
                                                    linksPerThread)
    {
        signal(SIGPIPE, SIG_IGN);
        if (account != nullptr) {
            ZVUserAuthentication& pam = server->GetUserAuthenticationAPI();
            passwords = passwords && pam.SetServiceName(account->m_Service.c_str()) &&
                        pam.InitialiseUserAuthentication(&log);
        }
        server->SetUserAuthenticationAvailableForTest(passwords);
        server->StartUserAuthentication();
        CSecuritySettings& settings = server->GetSecuritySettings();
        if (account != nullptr) {
            CZVUserIdentity const user = Identity(UserIdentityType::User, account->m_User);
            settings.AddNewUser(user, CSecuritySettingsAccessRights::Refresh | CSecuritySettingsAccessRights::Write);
            settings.UpdateUserZoneRights(user, 1, CSecuritySettingsAccessRights::Force);
        }
        if (guestInRights)
            settings.AddNewUser(GuestIdentity(), CSecuritySettingsAccessRights::Refresh);
        server->EnableGuestLoginFromSecuritySettings();
        server->SetTcpServer(&tcp);
        tcp.SetLogLevel(2);
        started = tcp.StartTcpServer();
    }
    ~LogonServer() { tcp.StopTcpServer(); }
    unsigned short Port() const { return tcp.GetPort(); }
};

// Connects and negotiates at the version, asking for TLS when tls is set
// (verified with the test certificate's client context unless given one).
inline bool Open(FramingClient& client, unsigned short port, bool tls, uint16_t version = 69,
                 std::string const& applicationName = {}, SSL_CTX* tlsContext = nullptr)
{
    Frame frame;
    if (!client.Connect(port) || !client.SendRequest(1, 1, NegotiateBody(version, tls, 0, applicationName)) ||
        client.ReadFrame(frame) != ReadStatus::Ok || frame.type != 1)
        return false;
    return !tls || client.StartTls(30000, tlsContext);
}

struct Message {
    int32_t code;
    std::string text;
    bool operator==(Message const&) const = default;
};

struct LogonReply {
    bool read = false;
    bool success = false;
    bool reserved = false;
    std::vector<Message> messages;
};

// The messages at offset, when they fill the rest of the body exactly.
inline bool ReadMessages(Bytes const& body, unsigned offset, std::vector<Message>& messages)
{
    messages.clear();
    try {
        BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, body.data() + offset,
                                       static_cast<unsigned>(body.size() - offset));
        uint32_t count = 0;
        in >> count;
        for (uint32_t i = 0; i < count; ++i) {
            int32_t type = 0;
            Message message;
            in >> type >> message.code >> message.text;
            if (type != COutputLog::LogTypeError)
                return false;
            messages.push_back(message);
        }
        return in.IsEOF();
    } catch (...) {
        return false;
    }
}

// Sends a User Logon request without waiting for its reply.
inline bool SendLogon(FramingClient& client, std::string const& user, std::string const& password,
                      uint32_t sequence = 2)
{
    BinaryOutputBuffer body(BinaryStringLength7Bit);
    body << CZVSecureWString(user) << CZVSecureWString(password);
    return client.SendRequest(sequence, 57, BufferBytes(body));
}

// The reply of the User Logon request with the sequence number; a refusal
// may wait for its fail delay, with keep-alives meanwhile.
inline LogonReply ReadLogonReply(FramingClient& client, uint32_t sequence = 2, int ms = 30000)
{
    LogonReply reply;
    Frame frame;
    int keepAlives = 0;
    if (client.ReadReply(frame, sequence, keepAlives, ms) != ReadStatus::Ok || frame.type != 57 || frame.body.empty())
        return reply;
    reply.success = frame.body[0] != 0;
    if (ReadMessages(frame.body, 1, reply.messages)) {
        reply.read = true;
    } else if (frame.body.size() >= 21 && std::all_of(frame.body.begin() + 1, frame.body.begin() + 21,
                                                      [](uint8_t b) { return b == 0; })) {
        reply.reserved = true;
        reply.read = ReadMessages(frame.body, 21, reply.messages);
    }
    return reply;
}

inline LogonReply Logon(FramingClient& client, std::string const& user, std::string const& password,
                        uint32_t sequence = 2)
{
    return SendLogon(client, user, password, sequence) ? ReadLogonReply(client, sequence) : LogonReply();
}

// The loopback address of the n-th fresh client: 127.x.y.z with x from 20,
// never one of the other helpers' addresses.
inline std::string FreshAddressOf(int n)
{
    return "127." + std::to_string(20 + n / 62500) + "." + std::to_string(1 + n / 250 % 250) + "." +
           std::to_string(1 + n % 250);
}

// Waits until count reaches at least target (bounded).
inline bool WaitForAtLeast(std::atomic<int> const& count, int target, int ms)
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (count < target && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return count >= target;
}

// Threads of guessing links, each sending wrong passwords for the user until
// Stop, which ends the links without waiting for their answers (their
// checks are dropped with them).
class GuessingLinkThreads {
public:
    ~GuessingLinkThreads() { Stop(); }
    GuessingLinkThreads(GuessingLinkThreads const&) = delete;
    GuessingLinkThreads& operator=(GuessingLinkThreads const&) = delete;

    void Stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            m_bRunning = false;
            for (int fd : m_Open)
                shutdown(fd, SHUT_RDWR);
        }
        for (std::thread& thread : m_Threads)
            thread.join();
        m_Threads.clear();
    }
    int Refused() const { return m_Refused; }

protected:
    explicit GuessingLinkThreads(std::string user) : m_User(std::move(user)) {}

    // Connects and negotiates (without TLS), the link known to Stop; false
    // in running once Stop has begun.
    bool OpenLink(FramingClient& client, unsigned short port, bool& running)
    {
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            running = m_bRunning;
            if (!running)
                return false;
        }
        bool const opened = Open(client, port, false);
        std::lock_guard<std::mutex> lock(m_Lock);
        running = m_bRunning;
        if (running && client.Fd() >= 0)
            m_Open.push_back(client.Fd());
        return running && opened;
    }
    // Forgets the link and closes it, under the lock: Stop never shuts a
    // descriptor that was reused meanwhile.
    void CloseLink(FramingClient& client)
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Open.erase(std::remove(m_Open.begin(), m_Open.end(), client.Fd()), m_Open.end());
        client.Close();
    }

    std::string const m_User;
    std::atomic<int> m_Refused {0};
    std::vector<std::thread> m_Threads;

private:
    std::mutex m_Lock;
    bool m_bRunning = true;
    std::vector<int> m_Open;
};

// Guessers from ever new addresses, as an attacker who owns many addresses
// makes them: each of links threads connects from an address never used
// before, negotiates (without TLS), sends one wrong password for the user
// and, once it is refused, does the same from the next new address.
class RotatingGuessers : public GuessingLinkThreads {
public:
    RotatingGuessers(unsigned short port, int links, std::string user) : GuessingLinkThreads(std::move(user))
    {
        for (int g = 0; g < links; ++g)
            m_Threads.emplace_back([this, port] { Guess(port); });
    }
    ~RotatingGuessers() { Stop(); }

    // Waits until every link has sent its first guess (bounded).
    bool WaitUntilAllSent(int links, int ms = 60000) const { return WaitForAtLeast(m_FirstSent, links, ms); }
    // Waits until the links have opened count connections in all (bounded).
    bool WaitUntilOpened(int count, int ms = 120000) const { return WaitForAtLeast(m_Opened, count, ms); }
    // Connections that opened and negotiated.
    int Opened() const { return m_Opened; }

private:
    void Guess(unsigned short port)
    {
        for (bool first = true;; first = false) {
            FramingClient client;
            client.sourceAddress = FreshAddressOf(m_NextAddress++);
            bool running = true;
            bool const opened = OpenLink(client, port, running);
            if (!running)
                return;
            if (opened) {
                ++m_Opened;
                bool const sent = SendLogon(client, m_User, "wrong");
                if (first && sent)
                    ++m_FirstSent;
                LogonReply const reply = sent ? ReadLogonReply(client) : LogonReply();
                if (reply.read && !reply.success)
                    ++m_Refused;
            }
            CloseLink(client);
        }
    }

    std::atomic<int> m_NextAddress {0};
    std::atomic<int> m_FirstSent {0};
    std::atomic<int> m_Opened {0};
};

// Guessers that answer back to back, as an attacker with a few addresses
// makes them: perAddress links from each address, each sending a wrong
// password for the user and the next as soon as the last was refused, and
// connecting again (without TLS) when its link is closed or refused.
class BackToBackGuessers : public GuessingLinkThreads {
public:
    BackToBackGuessers(unsigned short port, std::vector<std::string> const& addresses, int perAddress,
                       std::string user)
        : GuessingLinkThreads(std::move(user))
    {
        for (std::string const& address : addresses)
            for (int n = 0; n < perAddress; ++n)
                m_Threads.emplace_back([this, port, address] { Guess(port, address); });
    }
    ~BackToBackGuessers() { Stop(); }

    // Waits until count guesses have been refused in all (bounded).
    bool WaitForRefused(int count, int ms = 60000) const { return WaitForAtLeast(m_Refused, count, ms); }

private:
    void Guess(unsigned short port, std::string const& address)
    {
        for (;;) {
            FramingClient client;
            client.sourceAddress = address;
            bool running = true;
            bool const opened = OpenLink(client, port, running);
            if (!running)
                return;
            for (uint32_t sequence = 2; opened; ++sequence) {
                if (!SendLogon(client, m_User, "wrong", sequence))
                    break;
                LogonReply const reply = ReadLogonReply(client, sequence);
                if (!reply.read || reply.success)
                    break;
                ++m_Refused;
            }
            CloseLink(client);
            // A refused connection is tried again a little later, as a
            // client would, not in a tight loop.
            if (!opened)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
};

}  // namespace zvsvrtest::logon
