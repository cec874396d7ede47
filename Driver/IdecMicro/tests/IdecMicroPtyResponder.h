#pragma once

// A scripted IDEC PLC at one end of a pty pair (no IDEC simulator exists):
// it reads request frames (ENQ, device, '0', payload, block check, CR),
// records their payloads and answers as a PLC at its address does:
//   R N          the system program version "0102"
//   R S          the status of a Micro3 16 I/O, running
//   R <operand> <count>   count bytes of its data memory (D operands: two
//                bytes per word; others start at 0)
//   W <operand> <count> <bytes>, W <type> <operand> <bit>, W W ...
//                recorded and acknowledged
// Other addresses get no answer. With RefuseAll it answers everything at its
// address with NAK code 03; with Silent it answers nothing.
#include "IdecMicroRig.h"
#include "ZVTestPtyPair.h"
#include "ZVTestTempDir.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace idec_test {

// A pty pair in a temporary folder: the driver opens PathA, the scripted
// PLC PathB.
struct IdecPtyLine {
    ZVTestTempDir dir;
    ZVTestPtyPair pty;
    std::string error;
    bool Start() { return pty.Start(dir.Path(), error); }
};

class IdecPtyResponder {
public:
    enum class Mode { Answer, RefuseAll, Silent };

    IdecPtyResponder(std::string const& path, unsigned int address, Mode mode = Mode::Answer)
        : m_Fd(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)), m_Address(address), m_Mode(mode)
    {
        m_Thread = std::thread([this] { Run(); });
    }
    ~IdecPtyResponder()
    {
        m_bStop = true;
        m_Thread.join();
        if (m_Fd >= 0)
            close(m_Fd);
    }
    bool IsOpen() const { return m_Fd >= 0; }

    // Bytes of the data memory from byte offset 2 x (D operand number).
    void SetMemory(unsigned int offset, std::vector<uint8_t> const& bytes)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (size_t i = 0; i < bytes.size(); ++i)
            m_Memory[offset + static_cast<unsigned int>(i)] = bytes[i];
    }
    void SetMode(Mode mode) { m_Mode = mode; }

    // Payloads of the requests to its address, in order.
    std::vector<std::string> Requests() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Requests;
    }
    // Waits up to 10 s for a request whose payload starts with prefix.
    bool WaitForRequest(std::string const& prefix) const
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, std::chrono::seconds(30), [&] {
            for (std::string const& request : m_Requests)
                if (request.rfind(prefix, 0) == 0)
                    return true;
            return false;
        });
    }

private:
    void Run()
    {
        std::string buffer;
        while (!m_bStop && m_Fd >= 0) {
            pollfd p{m_Fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            char bytes[256];
            ssize_t const n = read(m_Fd, bytes, sizeof bytes);
            if (n <= 0)
                continue;
            buffer.append(bytes, static_cast<size_t>(n));
            size_t end;
            while ((end = buffer.find('\r')) != std::string::npos) {
                std::string const frame = buffer.substr(0, end + 1);
                buffer.erase(0, end + 1);
                Answer(frame);
            }
        }
    }

    void Answer(std::string const& frame)
    {
        size_t const start = frame.find('\x05');
        if (start == std::string::npos || frame.size() - start < 7)
            return;
        std::string const request = frame.substr(start);
        unsigned int const address = static_cast<unsigned int>(std::strtoul(request.substr(1, 2).c_str(), nullptr, 16));
        if (address != m_Address)
            return;
        std::string const payload = request.substr(4, request.size() - 7);
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Requests.push_back(payload);
        }
        m_Changed.notify_all();
        if (m_Mode == Mode::Silent)
            return;
        char device[3];
        std::snprintf(device, sizeof device, "%02X", address);
        Bytes reply;
        if (m_Mode == Mode::RefuseAll)
            reply = Frame(0x15, std::string(device) + "003");
        else
            reply = Frame(0x06, std::string(device) + "0" + Data(payload));
        ssize_t const written = write(m_Fd, reply.data(), reply.size());
        (void)written;
    }

    std::string Data(std::string const& payload)
    {
        if (payload == "RN")
            return "0102";
        if (payload == "RS")
            return "00002";
        if (payload.size() == 8 && payload[0] == 'R') {
            unsigned int const operand = static_cast<unsigned int>(std::atoi(payload.substr(2, 4).c_str()));
            unsigned int const count = static_cast<unsigned int>(std::strtoul(payload.substr(6, 2).c_str(), nullptr, 16));
            unsigned int const first = payload[1] == 'D' ? operand * 2 : 0;
            std::string text;
            std::lock_guard<std::mutex> lock(m_Mutex);
            for (unsigned int i = 0; i < count; ++i) {
                char hex[3];
                std::snprintf(hex, sizeof hex, "%02X", m_Memory.count(first + i) ? m_Memory[first + i] : 0);
                text += hex;
            }
            return text;
        }
        return "";
    }

    int m_Fd;
    unsigned int m_Address;
    std::atomic<Mode> m_Mode;
    std::atomic<bool> m_bStop{false};
    mutable std::mutex m_Mutex;
    mutable std::condition_variable m_Changed;
    std::map<unsigned int, uint8_t> m_Memory;
    std::vector<std::string> m_Requests;
    std::thread m_Thread;
};

} // namespace idec_test
