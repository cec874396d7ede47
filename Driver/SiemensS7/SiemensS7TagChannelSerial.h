#pragma once

// The serial S7 channels. SiemensS7TagChannelSerial holds the port and its
// mode. A PPI channel ("SiemensS7ChannelSerialPPI") talks PPI straight to
// its PLCs as "HostAddress". An MPI channel ("SiemensS7ChannelSerialMPI")
// first brings its adapter up: a PC adapter is configured, an HMI adapter
// reset then configured, a TS adapter reset then set up; then the channel is
// on line (15) and each serial PLC opens its application-layer connection.
// A failed adapter command fails the channel over: every PLC off line,
// state 3 with the reason, and the handshake starts again 15 s later.
#include "SiemensS7MPI.h"
#include "SiemensS7TagChannel.h"

#include <cstdint>
#include <string>

class CDriverTask;
class TransactionHost;
class SiemensS7IOSerialStep7;

class SiemensS7TagChannelSerial : public SiemensS7TagChannel {
public:
    SiemensS7TagChannelSerial(TagCreationContext& context, uint8_t protocol);

    // "Port" lists the host's serial ports; the rest is the kit's.
    bool GetPropertyEnum(TaskQueueReqTagGetPropertyEnum* request) override;
    std::string const& GetPort() const { return m_Port; }

protected:
    std::string m_Port;
};

class SiemensS7TagChannelSerialPPI : public SiemensS7TagChannelSerial {
public:
    explicit SiemensS7TagChannelSerialPPI(TagCreationContext& context);
    static CBaseTag* Create(TagCreationContext& context);

    MetadataTagType const& GetMetadataTagType() const override;
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
    uint8_t GetMPIOrPPIHostAddress() const override { return m_HostAddress; }
    // The port is open: every PLC checks its communication now.
    void OnChannelConnected() override;

private:
    uint8_t m_HostAddress = 1;
};

class SiemensS7TagChannelSerialMPI : public SiemensS7TagChannelSerial {
public:
    enum AdapterType : uint8_t { AdapterHMI = 0, AdapterPC = 1, AdapterTS = 2 };
    static constexpr int HandshakePriority = 5;
    static constexpr int StateHandshake = 4;
    static constexpr int StateOnline = 15;
    static constexpr int StateFailOver = 3;
    static constexpr uint16_t QualityHandshake = 0;
    static constexpr uint16_t QualityOnline = 192;
    static constexpr uint16_t QualityFailOver = 24;
    static constexpr long long FailOverWaitSeconds = 15;

    explicit SiemensS7TagChannelSerialMPI(TagCreationContext& context);
    ~SiemensS7TagChannelSerialMPI() override;
    static CBaseTag* Create(TagCreationContext& context);

    MetadataTagType const& GetMetadataTagType() const override;
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
    // The channel shows its own state while the adapter handshake runs.
    bool IsOnlineWhenLinkIsUp() const override { return false; }
    void OnChannelConnected() override;
    void OnChannelTimeoutWhenFailed() override;
    void OnTransactionComplete(CChannelTrans* transaction) override;
    // The adapter's notice that a PLC closed its connection takes that PLC
    // off line; anything else is dropped.
    void ProcessUnsolicitedReply(MessageHintsReceive const& hints, IORxFrame const& frame) override;

    SiemensS7MPIMessageNumberMap* GetMPIMessageNumberMap() override { return &m_MessageNumbers; }
    uint8_t GetMPIOrPPIHostAddress() const override { return m_HostAddress; }
    SiemensS7MPIVersionString const& GetAdapterVersion() const { return m_Version; }
    uint8_t GetAdapterType() const { return m_AdapterType; }

    // Starts the adapter handshake.
    void StartAdapterHandshake();
    // The adapter is up: the channel goes on line and every serial PLC
    // connects.
    void ConnectS7PLCs();
    // Fails the channel over with the formatted reason (see above).
    void MPIFailOver(char const* format, ...) __attribute__((format(printf, 2, 3)));
    // Drops the pending restart of a failed-over handshake.
    void CancelFailOverTimer();

protected:
    // Where the channel's own work goes; a test puts it on its own queue.
    virtual void AddMPIChannelTransaction(CChannelTrans* transaction, int priority);
    virtual void SetMPIChannelState(int state, uint16_t quality, std::string const& text);
    virtual void AbortMPIChannelTransactions(std::string const& text);
    virtual CDriverTask* GetMPITimerTask();
    virtual SiemensS7IOSerialStep7* GetStep7IO();
    virtual TransactionHost& GetMPITransactionHost();
    // Switches the adapter link between 3964R and the Step 7 transport.
    virtual void SetMPIStep7Transport(bool on);

private:
    void OnAdapterCommandFailed(char const* command, CChannelTrans const& transaction);
    void SwitchTransportForVersion();

    uint8_t m_AdapterType = AdapterPC;
    uint8_t m_BusSpeed = 1;
    uint8_t m_HostAddress = 0;
    uint8_t m_HighestAddress = 31;
    bool m_bSingleMaster = false;
    SiemensS7MPIVersionString m_Version;
    SiemensS7MPIMessageNumberMap m_MessageNumbers;
    uint64_t m_FailOverTimer = 0;
    CDriverTask* m_pFailOverTimerTask = nullptr;
};
