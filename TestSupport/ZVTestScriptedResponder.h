#pragma once

// A peer for protocols without a packaged one: the link tests' Python
// responder (Driver/CommProtocols/tests/fixtures/ScriptedResponder.py, found
// through ZV_SOURCE_ROOT) answering from a replay table, on 127.0.0.1 over
// TCP or UDP (a port of the system's choice) or on one end of a pty pair.
// Entries are tried in order. A request is hex with "??" for any byte: an
// exact entry takes exactly that many bytes, a prefix entry takes whatever
// has arrived once its bytes are there. The entry then replies (after its
// delay), or stays silent, or replies and closes the connection. Every
// request is reported back, and one no entry matches is reported with its
// hex. The peer ends with this object, after lifetimeSeconds at the latest.
//
//     ZVTestScriptedResponder peer({{"0102", "0a0b"}, {"05??", "", true, 0, ZVReplayAction::Close}},
//                                  ZVReplayTransport::Tcp);
//     if (!peer.Started()) GTEST_SKIP() << peer.Error();
//     ...connect to 127.0.0.1:peer.Port(), exchange frames...
//     ASSERT_TRUE(peer.WaitForRequests(2, 30000)) << peer.Describe();
//     EXPECT_TRUE(peer.Unexpected().empty()) << peer.Describe();
#include "ZVTestPythonPeer.h"

#include <cctype>
#include <string>
#include <vector>

enum class ZVReplayAction { Reply, NoReply, Close };
enum class ZVReplayTransport { Tcp, Udp, Pty };

struct ZVReplayEntry {
    std::string request;  // hex, "??" for any byte; spaces are ignored
    std::string reply;    // hex
    bool prefix = false;
    int delayMs = 0;
    ZVReplayAction action = ZVReplayAction::Reply;
};

class ZVTestScriptedResponder {
public:
    static std::string Script()
    {
        return std::string(ZV_SOURCE_ROOT) + "/Driver/CommProtocols/tests/fixtures/ScriptedResponder.py";
    }

    // ptyPath: the end of a pty pair the responder opens (Pty only).
    ZVTestScriptedResponder(std::vector<ZVReplayEntry> const& table, ZVReplayTransport transport,
                            std::string const& ptyPath = "", int lifetimeSeconds = 60)
        : m_Peer(Script(), {"replay", TransportArgument(transport, ptyPath), TableJson(table)}, lifetimeSeconds)
    {
    }

    bool Started() const { return m_Peer.Started(); }
    std::string const& Error() const { return m_Peer.Error(); }
    unsigned short Port() const { return m_Peer.Port(); }
    pid_t Pid() const { return m_Peer.Pid(); }

    // Waits up to ms until count requests (answered or unexpected) have been
    // reported in all; false when fewer came.
    bool WaitForRequests(size_t count, int ms)
    {
        std::string line;
        while (m_Requests.size() + m_Unexpected.size() < count) {
            if (!m_Peer.ReadLine(line, ms))
                return false;
            if (line.rfind("request ", 0) == 0)
                m_Requests.push_back(line.substr(8));
            else if (line.rfind("unexpected ", 0) == 0)
                m_Unexpected.push_back(line.substr(11));
        }
        return true;
    }

    // Hex of the requests an entry matched, and of those none did, in order.
    std::vector<std::string> const& Requests() const { return m_Requests; }
    std::vector<std::string> const& Unexpected() const { return m_Unexpected; }

    // Every report so far, for failure messages.
    std::string Describe() const
    {
        std::string text;
        for (auto const& r : m_Requests)
            text += "request " + r + "\n";
        for (auto const& u : m_Unexpected)
            text += "unexpected request " + u + "\n";
        return text.empty() ? "no request reported" : text;
    }

    // Ends the peer and waits up to ms for its exit status.
    int Finish(int ms = 30000) { return m_Peer.Finish(ms); }

    static std::string Hex(std::string const& bytes)
    {
        static char const digits[] = "0123456789abcdef";
        std::string hex;
        for (unsigned char c : bytes) {
            hex += digits[c >> 4];
            hex += digits[c & 0xF];
        }
        return hex;
    }

private:
    static std::string TransportArgument(ZVReplayTransport transport, std::string const& ptyPath)
    {
        switch (transport) {
        case ZVReplayTransport::Tcp:
            return "tcp";
        case ZVReplayTransport::Udp:
            return "udp";
        case ZVReplayTransport::Pty:
            break;
        }
        return "pty:" + ptyPath;
    }

    // Only hex digits, "?" and spaces are kept from the patterns, so the
    // table cannot break out of its JSON strings.
    static std::string HexText(std::string const& text)
    {
        std::string kept;
        for (char c : text)
            if (std::isxdigit(static_cast<unsigned char>(c)) || c == '?')
                kept += c;
        return kept;
    }

    static std::string TableJson(std::vector<ZVReplayEntry> const& table)
    {
        std::string json = "[";
        for (ZVReplayEntry const& entry : table) {
            if (json.size() > 1)
                json += ",";
            char const* const action = entry.action == ZVReplayAction::NoReply ? "none"
                                       : entry.action == ZVReplayAction::Close ? "close"
                                                                               : "reply";
            json += "{\"request\":\"" + HexText(entry.request) + "\",\"reply\":\"" + HexText(entry.reply) +
                    "\",\"prefix\":" + (entry.prefix ? "true" : "false") +
                    ",\"delay_ms\":" + std::to_string(entry.delayMs) + ",\"action\":\"" + action + "\"}";
        }
        return json + "]";
    }

    ZVTestPythonPeer m_Peer;
    std::vector<std::string> m_Requests;
    std::vector<std::string> m_Unexpected;
};
