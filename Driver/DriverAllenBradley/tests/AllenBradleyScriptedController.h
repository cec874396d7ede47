#pragma once

// A small scripted controller on 127.0.0.1: a responder thread speaking
// EtherNet/IP (RegisterSession, SendRRData) and the CIP services the plug-in
// sends, one connection at a time. It plays one of three stations:
// - a Logix controller (identity, class-AC read, symbol listing, template
//   attributes and members, Read Tag, Write Tag) serving the controller
//   model of the listing tests plus an INT symbol "Small";
// - a MicroLogix behind a 1761-NET gateway (Execute PCCC: diagnostic
//   status, typed reads and writes of N7);
// - a communication bridge (an identity that is not a controller's, no
//   class-AC object) whose backplane holds the Logix controller in some
//   slots, or nowhere: it takes Unconnected Send to port 1, slot n, records
//   the slot, and answers the embedded request as the controller when n
//   holds it, else with a connection failure.
#include "AllenBradleyLogixControllerModel.h"
#include "AllenBradleyTagChannelTCP.h"
#include "AllenBradleyTransactionRunner.h"
#include "ZVTestPluginBench.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace ab_test {

using zv_plugin_bench::ZVTestPluginBench;

inline uint32_t LE(Bytes const& bytes, size_t at, unsigned int count)
{
    uint32_t value = 0;
    for (unsigned int i = 0; i < count && at + i < bytes.size(); ++i)
        value |= static_cast<uint32_t>(bytes[at + i]) << (8 * i);
    return value;
}

inline std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The station: the model's symbols and templates, an INT "Small", and the
// values of the symbols the tests read (Count, Small, Tank).
class ScriptedController {
public:
    static constexpr uint32_t Session = 0x11223344;
    enum class Kind { Logix, GatewayMicroLogix, Bridge };

    // controllerSlots: for a bridge, the backplane slots holding the
    // controller (one model, the same symbols).
    explicit ScriptedController(Kind kind = Kind::Logix, std::vector<int> controllerSlots = {})
        : m_Kind(kind), m_ControllerSlots(std::move(controllerSlots))
    {
        m_N7.resize(64, 0);
        m_N7[5] = 4660;
        m_Parts = ab_logix_model::SymbolParts();
        Bytes const small = ab_logix_model::SymbolEntry(0x34, "Small", 0xC3);
        m_Parts.back().insert(m_Parts.back().end(), small.begin(), small.end());
        for (ab_logix_model::Template const& t : ab_logix_model::Templates())
            m_Templates[t.m_Id] = t;

        Bytes count;
        ab_logix_model::PutLE(count, 1234, 4);
        m_Memory["COUNT"] = {0xC4, 0, count};
        m_Memory["SMALL"] = {0xC3, 0, {0x41, 0x01}};
        Bytes tank(116, 0);
        float const level = 42.0f;
        std::memcpy(tank.data(), &level, 4);
        tank[4] = 0x08;  // Alarm, bit 3
        tank[22] = 7;    // Valve.Pos
        m_Memory["TANK"] = {0x02A0, 0x1F01, tank};

        m_Listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_Listener < 0 || bind(m_Listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(m_Listener, 4) != 0 ||
            getsockname(m_Listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            m_Error = std::string("cannot listen on 127.0.0.1: ") + std::strerror(errno);
            return;
        }
        m_Port = ntohs(address.sin_port);
        m_Thread = std::thread([this] { Run(); });
    }
    ~ScriptedController()
    {
        m_bStop = true;
        if (m_Thread.joinable())
            m_Thread.join();
        if (m_Listener >= 0)
            close(m_Listener);
    }

    bool Started() const { return m_Port != 0; }
    std::string const& Error() const { return m_Error; }
    unsigned short Port() const { return m_Port; }

    // Waits (bounded) for a CIP request whose hex starts with prefix (with
    // anywhere, holds it).
    bool WaitForRequest(std::string const& prefix, bool anywhere = false)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, ZVTestPluginBench::Bound, [&] {
            for (std::string const& request : m_Requests)
                if (anywhere ? request.find(prefix) != std::string::npos : request.rfind(prefix, 0) == 0)
                    return true;
            return false;
        });
    }

    std::vector<uint16_t> N7()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_N7;
    }

    // The slots of the Unconnected Send requests seen, in order.
    std::vector<int> RoutedSlots()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_RoutedSlots;
    }
    // Called on the responder thread with each routed slot, before the reply.
    void OnRouted(std::function<void(int)> hook)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_OnRouted = std::move(hook);
    }

    std::string Describe()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        std::string text;
        for (std::string const& request : m_Requests)
            text += "cip " + request + "\n";
        return text.empty() ? "no CIP request" : text;
    }

private:
    struct Value {
        uint16_t m_Type;
        uint16_t m_Handle;
        Bytes m_Data;
    };

    // One connection at a time; polls so that the destructor ends it.
    void Run()
    {
        while (!m_bStop) {
            pollfd listener{m_Listener, POLLIN, 0};
            if (poll(&listener, 1, 50) <= 0)
                continue;
            int const client = accept(m_Listener, nullptr, nullptr);
            if (client < 0)
                continue;
            Serve(client);
            close(client);
        }
    }

    bool ReadExactly(int fd, Bytes& bytes, size_t count)
    {
        bytes.clear();
        while (bytes.size() < count) {
            if (m_bStop)
                return false;
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            unsigned char buffer[4096];
            ssize_t const got = recv(fd, buffer, std::min(sizeof buffer, count - bytes.size()), 0);
            if (got <= 0)
                return false;
            bytes.insert(bytes.end(), buffer, buffer + got);
        }
        return true;
    }

    void Serve(int fd)
    {
        Bytes header;
        Bytes body;
        while (ReadExactly(fd, header, 24) && ReadExactly(fd, body, LE(header, 2, 2))) {
            Bytes reply;
            uint16_t const command = static_cast<uint16_t>(LE(header, 0, 2));
            if (command == 0x65) {
                reply = header;
                for (int i = 0; i < 4; ++i)
                    reply[4 + i] = static_cast<unsigned char>(Session >> (8 * i));
                reply.insert(reply.end(), body.begin(), body.end());
            } else if (command == 0x6F && body.size() >= 16) {
                // Interface handle, time-out, item count, the null address
                // item, then the unconnected data item with the request.
                size_t const addressLength = LE(body, 10, 2);
                size_t const dataAt = 12 + addressLength + 4;
                if (dataAt > body.size())
                    return;
                Bytes const cip(body.begin() + static_cast<std::ptrdiff_t>(dataAt), body.end());
                {
                    std::lock_guard<std::mutex> lock(m_Mutex);
                    m_Requests.push_back(ab_test::Hex(cip));
                }
                m_Changed.notify_all();
                reply = ab_test::EipReply(Answer(cip));
                for (int i = 0; i < 4; ++i)
                    reply[4 + i] = static_cast<unsigned char>(Session >> (8 * i));
                for (int i = 0; i < 8; ++i)
                    reply[12 + i] = header[12 + i];
            } else {
                continue;
            }
            if (send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(reply.size()))
                return;
        }
    }

    static Bytes CipReply(unsigned char service, unsigned char status, Bytes const& data = {})
    {
        Bytes cip{static_cast<unsigned char>(service | 0x80), 0, status, 0};
        cip.insert(cip.end(), data.begin(), data.end());
        return cip;
    }

    // The reply to one CIP request to the station itself.
    Bytes Answer(Bytes const& cip)
    {
        if (m_Kind == Kind::Bridge && cip.size() >= 6 && cip[0] == 0x52 && cip[1] == 2 && cip[2] == 0x20 &&
            cip[3] == 0x06)
            return Route(cip);
        return AnswerAs(cip, m_Kind);
    }

    // An Unconnected Send: priority and ticks, time-out, the size and the
    // embedded request (padded to a word), the route's word count, a
    // reserved byte, the route.
    Bytes Route(Bytes const& cip)
    {
        size_t const size = LE(cip, 8, 2);
        size_t const routeAt = 10 + size + (size & 1u);
        if (cip.size() < routeAt + 4 || cip[routeAt] != 1 || cip[routeAt + 2] != 1)
            return CipReply(cip[0], 0x04);
        int const slot = cip[routeAt + 3];
        std::function<void(int)> hook;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_RoutedSlots.push_back(slot);
            hook = m_OnRouted;
        }
        if (hook)
            hook(slot);
        if (std::find(m_ControllerSlots.begin(), m_ControllerSlots.end(), slot) == m_ControllerSlots.end())
            return {0xD2, 0, 0x01, 0x01, 0x12, 0x03};  // connection failure: link address not valid
        return AnswerAs(Bytes(cip.begin() + 10, cip.begin() + static_cast<std::ptrdiff_t>(10 + size)), Kind::Logix);
    }

    Bytes AnswerAs(Bytes const& cip, Kind kind)
    {
        if (cip.size() < 2 || cip.size() < 2u + 2u * cip[1])
            return CipReply(cip.empty() ? 0 : cip[0], 0x04);
        unsigned char const service = cip[0];
        size_t const end = 2u + 2u * cip[1];
        Bytes const data(cip.begin() + static_cast<std::ptrdiff_t>(end), cip.end());
        uint32_t classId = 0;
        uint32_t instance = 0;
        std::vector<std::string> names;
        for (size_t at = 2; at < end;) {
            unsigned char const segment = cip[at];
            if (segment == 0x20 || segment == 0x24) {
                (segment == 0x20 ? classId : instance) = cip[at + 1];
                at += 2;
            } else if (segment == 0x21 || segment == 0x25) {
                (segment == 0x21 ? classId : instance) = LE(cip, at + 2, 2);
                at += 4;
            } else if (segment == 0x26) {
                instance = LE(cip, at + 2, 4);
                at += 6;
            } else if (segment == 0x91 && at + 2u + cip[at + 1] <= end) {
                names.emplace_back(cip.begin() + static_cast<std::ptrdiff_t>(at + 2),
                                   cip.begin() + static_cast<std::ptrdiff_t>(at + 2 + cip[at + 1]));
                at += 2u + cip[at + 1] + (cip[at + 1] & 1u);
            } else {
                return CipReply(service, 0x04);
            }
        }

        if (service == 0x01 && classId == 1) {
            Bytes identity{1, 0, 0x0E, 0, 0x36, 0, 0x14, 0x0B, 0x60, 0x31, 1, 2, 3, 4};
            std::string const name = kind == Kind::Logix               ? "1756-L61/B LOGIX5561"
                                     : kind == Kind::GatewayMicroLogix ? "1761-NET-ENI"
                                                                       : "1756-EN2T/D";
            identity.push_back(static_cast<unsigned char>(name.size()));
            identity.insert(identity.end(), name.begin(), name.end());
            return CipReply(service, 0, identity);
        }
        if (service == 0x4B && classId == 0x67 && !data.empty() && data.size() >= data[0] + 4u)
            return ExecutePccc(Bytes(data.begin() + data[0], data.end()));
        if (kind != Kind::Logix)
            return CipReply(service, 0x08);
        if (service == 0x03 && classId == 0xAC) {
            Bytes attributes;
            ab_logix_model::PutLE(attributes, 5, 2);
            for (auto [id, value, width] : {std::tuple<int, uint32_t, int>{1, 1, 2}, {2, 2, 2}, {3, 3, 4},
                                            {4, 4, 4}, {10, 10, 4}}) {
                ab_logix_model::PutLE(attributes, id, 2);
                ab_logix_model::PutLE(attributes, 0, 2);
                ab_logix_model::PutLE(attributes, value, width);
            }
            return CipReply(service, 0, attributes);
        }
        if (service == 0x55 && classId == 0x6B) {
            // The first part whose ids start at or after the one asked for.
            for (size_t i = 0; i < m_Parts.size(); ++i)
                if (LE(m_Parts[i], 0, 4) >= instance)
                    return CipReply(service, i + 1 < m_Parts.size() ? 0x06 : 0x00, m_Parts[i]);
            return CipReply(service, 0x05);
        }
        if (classId == 0x6C) {
            auto const found = m_Templates.find(static_cast<uint16_t>(instance));
            if (found == m_Templates.end())
                return CipReply(service, 0x05);
            ab_logix_model::Template const& t = found->second;
            if (service == 0x03)
                return CipReply(service, 0,
                                ab_logix_model::TemplateAttributes(t.m_Handle, t.m_MemberCount,
                                                                   ab_logix_model::DefinitionWords(t.m_Members),
                                                                   t.m_Size));
            if (service == 0x4C) {
                size_t const offset = LE(data, 0, 4);
                size_t const size = LE(data, 4, 2);
                if (offset > t.m_Members.size())
                    return CipReply(service, 0x05);
                size_t const left = t.m_Members.size() - offset;
                size_t const count = std::min(left, size);
                Bytes const part(t.m_Members.begin() + static_cast<std::ptrdiff_t>(offset),
                                 t.m_Members.begin() + static_cast<std::ptrdiff_t>(offset + count));
                return CipReply(service, count < left ? 0x06 : 0x00, part);
            }
            return CipReply(service, 0x08);
        }
        if ((service == 0x4C || service == 0x4D) && names.size() == 1) {
            auto const found = m_Memory.find(Upper(names[0]));
            if (found == m_Memory.end())
                return CipReply(service, 0x04);
            Value& value = found->second;
            if (service == 0x4C) {
                Bytes typed;
                ab_logix_model::PutLE(typed, value.m_Type, 2);
                if (value.m_Type == 0x02A0)
                    ab_logix_model::PutLE(typed, value.m_Handle, 2);
                typed.insert(typed.end(), value.m_Data.begin(), value.m_Data.end());
                return CipReply(service, 0, typed);
            }
            // Type, element count, the data; only whole atomic values.
            if (LE(data, 0, 2) != value.m_Type || data.size() != 4 + value.m_Data.size())
                return CipReply(service, 0xFF);
            value.m_Data.assign(data.begin() + 4, data.end());
            return CipReply(service, 0);
        }
        return CipReply(service, 0x08);
    }

    // The reply to a PCCC packet {CMD, STS, TNS, FNC, ...} in an Execute
    // PCCC request: the requester id, then {CMD | 0x40, STS, TNS, data}.
    Bytes ExecutePccc(Bytes const& packet)
    {
        Bytes reply{0xCB, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0,
                    static_cast<unsigned char>(packet[0] | 0x40), 0, packet[2], packet[3]};
        unsigned char const function = packet.size() > 4 ? packet[4] : 0;
        if (packet[0] == 0x06 && function == 0x03) {
            std::string name = "1761 Micro";
            name.resize(11, ' ');
            Bytes status{0x00, 0x90, 0x10};
            status.insert(status.end(), name.begin(), name.end());
            status.resize(16, 0);
            reply.insert(reply.end(), status.begin(), status.end());
            return reply;
        }
        // Typed read/write with three fields: size, file, type, element,
        // sub-element (each below 255 here), then the data of a write.
        if (packet[0] == 0x0F && (function == 0xA2 || function == 0xAA) && packet.size() >= 10 &&
            packet[6] == 7 && packet[7] == 0x89) {
            size_t const words = packet[5] / 2u;
            size_t const element = packet[8];
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (element + words > m_N7.size() || (function == 0xAA && packet.size() != 10 + 2 * words)) {
                reply[12] = 0x10;
                return reply;
            }
            for (size_t i = 0; i < words; ++i) {
                if (function == 0xAA)
                    m_N7[element + i] = static_cast<uint16_t>(LE(packet, 10 + 2 * i, 2));
                else
                    ab_logix_model::PutLE(reply, m_N7[element + i], 2);
            }
            return reply;
        }
        reply[12] = 0x10;
        return reply;
    }

    Kind m_Kind;
    std::vector<int> m_ControllerSlots;
    std::vector<uint16_t> m_N7;
    std::vector<Bytes> m_Parts;
    std::map<uint16_t, ab_logix_model::Template> m_Templates;
    std::map<std::string, Value> m_Memory;
    int m_Listener = -1;
    unsigned short m_Port = 0;
    std::string m_Error;
    std::atomic<bool> m_bStop{false};
    std::thread m_Thread;
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<std::string> m_Requests;
    std::vector<int> m_RoutedSlots;
    std::function<void(int)> m_OnRouted;
};

struct PortOverride {
    explicit PortOverride(unsigned short port)
    {
        CAllenBradleyTagChannelTCP::OverrideServicePortForTests(std::to_string(port).c_str());
    }
    ~PortOverride() { CAllenBradleyTagChannelTCP::OverrideServicePortForTests(nullptr); }
};

} // namespace ab_test
