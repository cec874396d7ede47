#pragma once

// The serial I/O of an Allen-Bradley channel, carrying a DF1 link: full
// duplex on a point-to-point line, or half duplex as the master of a
// multi-drop line, which polls the stations its devices added.
#include "ChannelIOSerial.h"
#include "DF1FullDuplexConfig.h"
#include "DF1HalfDuplexConfig.h"

#include <cstdint>

class CommProtocolDF1HalfDuplexMaster;

class CAllenBradleyChannelIO : public ChannelIOSerial {
public:
    CAllenBradleyChannelIO(CChannelTaskActive* task, std::string port, std::string mode);

    // Stations of a polled link; nothing to do on a point-to-point line,
    // where every station may be addressed.
    virtual void AddSlave(uint8_t node);
    virtual void RemoveSlave(uint8_t node);
    virtual bool CanPollSlave(uint8_t node);
};

class CAllenBradleyChannelIOFullDuplex : public CAllenBradleyChannelIO {
public:
    CAllenBradleyChannelIOFullDuplex(CChannelTaskActive* task, std::string port, std::string mode,
                                     DF1FullDuplexConfig const& config);
};

class CAllenBradleyChannelIOHalfDuplex : public CAllenBradleyChannelIO {
public:
    CAllenBradleyChannelIOHalfDuplex(CChannelTaskActive* task, std::string port, std::string mode,
                                     DF1HalfDuplexConfig const& config);

    void AddSlave(uint8_t node) override;
    void RemoveSlave(uint8_t node) override;
    // While the master counts the station online.
    bool CanPollSlave(uint8_t node) override;

protected:
    // The master starts polling its stations once the port is open.
    void OnChannelIOConnected() override;

private:
    CommProtocolDF1HalfDuplexMaster* m_pMaster;
};
