#pragma once

// A channel over a serial port: opened with the port's mode text ("Baud=9600
// Parity=E Data=8 Stop=1"); it reopens after the reconnect delay when it
// fails. With echo detection the channel drops, from what arrives, the bytes
// it just sent (a two-wire line hears its own transmission).
#include "ChannelIO.h"

class DRIVERKIT_API ChannelIOSerial : public ChannelIO {
public:
    ChannelIOSerial(CChannelTaskActive* task, std::string port, std::string mode);

    // Milliseconds the characters take on the line at the open port's
    // settings; 0xFFFFFFFF while the port is closed.
    unsigned int GetSerialTransmissionTimeMS(unsigned int characters) const;
    void SetEchoDetection(bool on) { m_bEchoDetection = on; }
    std::string const& GetPortName() const { return m_Port; }
    std::string const& GetMode() const { return m_Mode; }

protected:
    LinkOpen OpenLink(std::string& error) override;
    void OnPortClosed() override;
    void OnBytesSent(unsigned char const* bytes, size_t count) override;
    void FilterReceivedBytes(std::vector<unsigned char>& bytes) override;

private:
    std::string m_Port;
    std::string m_Mode;
    bool m_bEchoDetection = false;
    // Sent bytes whose echo has not arrived yet.
    std::vector<unsigned char> m_Echo;
};
