#pragma once

// The serial I/O of the S7 channels. SiemensS7IOSerialStep7 talks to an MPI
// adapter over 3964R and, once the adapter says it can, over the Step 7
// transport (the S7 ABM link); both links mark the adapter's disconnect
// notices unsolicited. SiemensS7IOSerialPPI talks PPI through the PROFIBUS
// master link.
#include "ChannelIOSerial.h"
#include "CommProtocol.h"

#include <functional>
#include <string>

class CommProtocol3964R;
class CommProtocolS7ABM;

// Hands the port's bytes and the channel's messages to whichever of the two
// adapter links is active; both stay built so that switching keeps no
// half-read frame of the other.
class SiemensS7Step7Links : public CommProtocol {
public:
    SiemensS7Step7Links(CFullDuplexIO* io, CCommMessageHandler* handler, std::string const& port);
    ~SiemensS7Step7Links() override;

    void SendDataMessage(IOTxFrameBuffer const& frame, MessageHintsSend const& hints) override;
    bool IOReceiveData(unsigned int addressLength, void const* address, unsigned int count,
                       unsigned char const* bytes) override;
    void IOSendDataComplete() override;
    void IOLinkFailed() override;
    void ProcessCommProtocolTimeout() override;

    bool IsStep7Active() const { return m_bStep7; }
    void SetStep7Active(bool on) { m_bStep7 = on; }
    CommProtocol3964R& Get3964R() { return *m_p3964R; }
    CommProtocolS7ABM& GetS7ABM() { return *m_pS7ABM; }

private:
    CommProtocol& Active();

    CommProtocol3964R* m_p3964R;
    CommProtocolS7ABM* m_pS7ABM;
    bool m_bStep7 = false;
};

class SiemensS7IOSerialStep7 : public ChannelIOSerial {
public:
    // Action codes of a reply time-out (see ChannelIO).
    static constexpr int TimeoutActionNone = 0;
    static constexpr int TimeoutActionFailOver = 2;

    SiemensS7IOSerialStep7(CChannelTaskActive* task, std::string const& port, std::string const& mode);

    // Switches the active link (only when it changes it): on resets and
    // starts the S7 ABM link, off goes back to 3964R.
    void SetStep7Transport(bool on);
    bool IsStep7Transport() const { return m_pLinks->IsStep7Active(); }
    void SetConnectedToMPIAdapter(bool connected);
    bool IsConnectedToMPIAdapter() const { return m_bConnectedToAdapter; }
    void Reset3964RState();
    // What "connect now" does on a connected link (the channel restarts its
    // handshake when it waits for it).
    void SetOnConnectNow(std::function<void()> fn) { m_OnConnectNow = std::move(fn); }

    int GetActionOnTransactionTimeout() override;
    void ProcessIOConnectNow() override;
    void StopIOHandler() override;
    void AddChannelShutdownTransactions(TagIdentification const& tag, bool flag, std::string const& reason) override;

protected:
    void OnPortOpen() override;
    void OnPortClosed() override;

private:
    void Log(char const* text);

    SiemensS7Step7Links* m_pLinks;
    bool m_bConnectedToAdapter = false;
    std::function<void()> m_OnConnectNow;
};

class SiemensS7IOSerialPPI : public ChannelIOSerial {
public:
    static constexpr int InterTransactionDelayMS = 5;

    SiemensS7IOSerialPPI(CChannelTaskActive* task, std::string const& port, std::string const& mode);

protected:
    void OnPortOpen() override;
};
