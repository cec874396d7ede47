#pragma once

// A PLC on the other end of a pty pair, polled through the in-repository
// DF1 half-duplex slave link (the same DF1 code base as the master, not an
// independent peer): it acknowledges each message and answers at the next
// poll, a diagnostic status with the status data it is given, a typed read
// with its byte count of bytes 1, 2, 3 ..., anything else with no data, or,
// when it refuses other commands, with STS 10h.
#include "AllenBradleyTransactionRunner.h"
#include "CommMessageHandler.h"
#include "CommProtocolDF1HalfDuplexSlave.h"
#include "FdPort.h"
#include "IORxFrame.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsSend.h"
#include "OutputLog.h"

#include <mutex>
#include <string>
#include <vector>

namespace ab_test {

class DF1SlavePLC final : public CCommMessageHandler {
public:
    explicit DF1SlavePLC(std::string const& path, unsigned char station = 1, Bytes status = {0xEE},
                         bool refuseOthers = false)
        : m_Port(&m_Log, "PLC", false), m_Slave(&m_Port, this, 0, nullptr, "PLC", true, false),
          m_Status(std::move(status)), m_bRefuseOthers(refuseOthers)
    {
        m_bOpen = m_Port.OpenSerial(path, "Baud=19200 Parity=N Data=8 Stop=1");
        m_Port.SetCommProtocol(&m_Slave);
        m_Slave.SetStationOnline(station);
        if (m_bOpen)
            m_bOpen = m_Port.Start();
    }
    ~DF1SlavePLC() { m_Port.Stop(); }

    bool IsOpen() const { return m_bOpen; }
    // The requests' command and function bytes, as "CMD/FNC".
    std::vector<std::string> Requests() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Requests;
    }

    void LogCommProtocolVA(std::string const&, char const*, va_list) override {}
    void ProcessRxMessage(MessageHintsReceive const&, IORxFrame const& frame) override
    {
        // The slave link hands over the station and STX before the message.
        Bytes request(frame.GetLength() > 2 ? frame.GetLength() - 2 : 0);
        if (!request.empty())
            frame.GetBytes(2, static_cast<unsigned int>(request.size()), request.data());
        m_Slave.SendAck();
        if (request.size() < 7)
            return;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Requests.push_back(Hex({request[2], request[6]}));
        }
        Bytes reply{request[1], request[0], static_cast<unsigned char>(request[2] | 0x40), 0, request[4], request[5]};
        if (request[2] == 0x06)
            reply.insert(reply.end(), m_Status.begin(), m_Status.end());
        else if (m_bRefuseOthers)
            reply[3] = 0x10;
        else if (request[6] == 0xA2 && request.size() > 7)
            for (unsigned int i = 0; i < request[7]; ++i)
                reply.push_back(static_cast<unsigned char>(i + 1));
        IOTxFrameBuffer out;
        out.PutBytes(reply.data(), static_cast<unsigned int>(reply.size()));
        m_Slave.SendDataMessage(out, MessageHintsSend());
    }

private:
    COutputLogNull m_Log;
    CFdPort m_Port;
    CommProtocolDF1HalfDuplexSlave m_Slave;
    Bytes m_Status;
    bool m_bRefuseOthers;
    bool m_bOpen = false;
    mutable std::mutex m_Mutex;
    std::vector<std::string> m_Requests;
};

} // namespace ab_test
