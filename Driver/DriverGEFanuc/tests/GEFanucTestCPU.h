#pragma once

// A GE Fanuc CPU for the tests, on the far end of a serial line (a pty end):
// the protocol stack's SNP slave does the link; this handler answers the
// requests from a small memory image. It answers the poll with its model,
// reads and writes %I, %Q, %M (bits) and %AI, %AQ, %R (words), takes the
// clock, and can refuse every request with a status.
//
// Replies go back the way the link carries them: up to 12 data bytes after
// a two-byte status in a short mailbox, longer ones in a text frame.
#include "CommMessageHandler.h"
#include "CommProtocolGEFanucSNPSlave.h"
#include "FdPort.h"
#include "IORxFrame.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsReceive.h"
#include "MessageHintsSend.h"

#include <cstdarg>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace gefanuc_test {

class TestCPU : public CCommMessageHandler {
public:
    // The memory types by their bit and word selectors.
    static constexpr uint8_t I = 0x46, Q = 0x48, M = 0x4C, AI = 0x0A, AQ = 0x0C, R = 0x08;

    TestCPU(std::string const& cpuId, uint8_t major, uint8_t minor) : m_Major(major), m_Minor(minor)
    {
        m_pLink = std::make_unique<CommProtocolGEFanucSNPSlave>(&m_Port, this, GEFanucSNPProtocolParams());
        m_pLink->AddGEFanucPLC(cpuId.c_str());
        for (uint8_t selector : {I, Q, M})
            m_Bits[selector].assign(8192, 0);
        for (uint8_t selector : {AI, AQ, R})
            m_Words[selector].assign(4096, 0);
    }
    ~TestCPU() { m_Port.Stop(); }

    // Opens the line (a pty end) and starts answering.
    bool Start(std::string const& path, std::string const& mode = "Baud=19200 Parity=O Data=8 Stop=1")
    {
        m_Port.SetCommProtocol(m_pLink.get());
        return m_Port.OpenSerial(path, mode) && m_Port.Start();
    }

    // The image; zero-based bit and word numbers.
    void SetBit(uint8_t selector, unsigned int bit, bool value)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        uint8_t& byte = m_Bits[selector][bit / 8];
        byte = static_cast<uint8_t>(value ? byte | (1u << (bit % 8)) : byte & ~(1u << (bit % 8)));
    }
    bool GetBit(uint8_t selector, unsigned int bit)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return (m_Bits[selector][bit / 8] >> (bit % 8)) & 1;
    }
    void SetWord(uint8_t selector, unsigned int word, uint16_t value)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Words[selector][word] = value;
    }
    uint16_t GetWord(uint8_t selector, unsigned int word)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Words[selector][word];
    }
    // Services asked for, in order.
    std::vector<int> GetServices()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Services;
    }

    void ProcessRxMessage(MessageHintsReceive const& hints, IORxFrame const& frame) override
    {
        int const service = hints.GetIntValue(0);
        unsigned int const at = static_cast<unsigned int>(hints.GetIntValue(2));
        std::vector<uint8_t> reply;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Services.push_back(service);
            switch (service) {
            case 0x00: reply = {1, 0, 0, 0, 0}; break;
            case 0x43: reply = {0, 0, 0, 0, 0, 0, 0, 0, m_Major, m_Minor}; break;
            case 0x04: reply = Read(frame.GetUint8(at), frame.GetUint16LE(at + 1), frame.GetUint16LE(at + 3)); break;
            case 0x07:
                Write(static_cast<uint8_t>(hints.GetIntValue(3)), static_cast<unsigned int>(hints.GetIntValue(4)),
                      static_cast<unsigned int>(hints.GetIntValue(5)), frame, at);
                break;
            default: break;
            }
        }
        Answer(reply);
    }

    void LogCommProtocolVA(std::string const&, char const*, va_list) override {}

private:
    std::vector<uint8_t> Read(uint8_t selector, unsigned int offset, unsigned int count)
    {
        std::vector<uint8_t> data;
        if (m_Bits.count(selector) != 0) {
            std::vector<uint8_t> const& bits = m_Bits[selector];
            for (unsigned int byte = offset / 8; byte <= (offset + count - 1) / 8; ++byte)
                data.push_back(bits[byte]);
        } else {
            for (unsigned int i = 0; i < count; ++i) {
                uint16_t const word = m_Words[selector][offset + i];
                data.push_back(static_cast<uint8_t>(word));
                data.push_back(static_cast<uint8_t>(word >> 8));
            }
        }
        return data;
    }

    void Write(uint8_t selector, unsigned int offset, unsigned int count, IORxFrame const& frame, unsigned int at)
    {
        if (m_Bits.count(selector) != 0) {
            std::vector<uint8_t>& bits = m_Bits[selector];
            for (unsigned int i = 0; i < count; ++i) {
                unsigned int const from = offset % 8 + i;
                bool const value = (frame.GetUint8(at + from / 8) >> (from % 8)) & 1;
                uint8_t& byte = bits[(offset + i) / 8];
                unsigned int const bit = (offset + i) % 8;
                byte = static_cast<uint8_t>(value ? byte | (1u << bit) : byte & ~(1u << bit));
            }
        } else {
            for (unsigned int i = 0; i < count; ++i)
                m_Words[selector][offset + i] = frame.GetUint16LE(at + 2 * i);
        }
    }

    void Answer(std::vector<uint8_t> data)
    {
        IOTxFrameBuffer frame;
        frame.ResetTxFrame();
        if (data.size() <= 12)
            data.insert(data.begin(), {0x00, 0x00});
        else if (data.size() <= 14)
            data.resize(15);   // a text frame: the master reads the data from its start
        frame.PutBytes(data.data(), static_cast<unsigned int>(data.size()));
        m_pLink->SendDataMessage(frame, MessageHintsSend());
    }

    CFdPort m_Port{nullptr, "cpu", false};
    std::unique_ptr<CommProtocolGEFanucSNPSlave> m_pLink;
    uint8_t m_Major;
    uint8_t m_Minor;
    std::mutex m_Mutex;
    std::map<uint8_t, std::vector<uint8_t>> m_Bits;
    std::map<uint8_t, std::vector<uint16_t>> m_Words;
    std::vector<int> m_Services;
};

} // namespace gefanuc_test
