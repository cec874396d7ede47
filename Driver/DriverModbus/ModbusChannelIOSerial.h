#pragma once

// The serial I/O of a Modbus channel: the kit's serial channel with the
// Modbus RTU or ASCII link protocol. RTU clears what is left in the receive
// buffer before each request and keeps a silent interval between
// transactions; ASCII frames are delimited and need neither.
#include "ChannelIOSerial.h"
#include "CommProtocolModbus.h"

class ModbusChannelIOSerial : public ChannelIOSerial {
public:
    // The shortest silence between two RTU transactions, in milliseconds.
    static constexpr unsigned int MinimumSilentIntervalMS = 5;

    ModbusChannelIOSerial(CChannelTaskActive* task, std::string port, std::string mode, ModbusProtocolType type,
                          unsigned short transmitDelay);
    ~ModbusChannelIOSerial() override;

    bool SendTransactionRequest(IOTxFrameBuffer const& frame, MessageHintsSend const& hints) override;

    bool IsASCII() const { return m_bASCII; }
    unsigned short GetTransmitDelay() const { return m_TransmitDelay; }

protected:
    void OnPortOpen() override;

private:
    bool m_bASCII;
    unsigned short m_TransmitDelay;
};
