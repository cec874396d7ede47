#pragma once

// The S7 channels. SiemensS7TagChannel is the base of all of them: it fixes
// the protocol its PLCs speak (0 MPI, 1 PPI, 2 ISO-on-TCP), owns the active
// channel task and fails the connection over when a PLC's setup fails.
// SiemensS7TagChannelTCP ("SiemensS7ChannelTCP") keeps one TCP connection to
// "Host":"Port" framed as ISO-on-TCP and carries the ISO connection of one
// TCP PLC over it.
#include "BaseTagChannel.h"
#include "PDUProtocolParameters.h"

#include <cstdint>
#include <string>

class SiemensS7MPIMessageNumberMap;

class SiemensS7TagChannel : public CBaseTagChannelActive {
public:
    // Channel-task fail-over states.
    static constexpr int FailOverSetup = 3;
    static constexpr int FailOverTSAPRejected = 6;

    SiemensS7TagChannel(TagCreationContext& context, uint8_t protocol);
    ~SiemensS7TagChannel() override;

    uint8_t GetProtocol() const { return m_Protocol; }
    // The MPI adapter's message numbers; none on the other transports.
    virtual SiemensS7MPIMessageNumberMap* GetMPIMessageNumberMap() { return nullptr; }
    // This host's MPI or PPI address; 0 for TCP.
    virtual uint8_t GetMPIOrPPIHostAddress() const { return 0; }

    // A PLC's setup transaction failed: logged, and the channel task fails
    // the connection over (state 3) with the text.
    void SetupTransactionFailed(std::string const& text);
    // Logs "Fail-over channel: <text>" and fails the connection over.
    void FailOverChannel(int state, std::string const& text);

private:
    // On the channel's task (queued there when called from elsewhere).
    void FailOverOnChannelTask(int state, std::string const& text);

    uint8_t m_Protocol;
};

class SiemensS7TagChannelTCP : public SiemensS7TagChannel {
public:
    static constexpr unsigned int ReceiveBufferSize = 4096;

    explicit SiemensS7TagChannelTCP(TagCreationContext& context);
    ~SiemensS7TagChannelTCP() override;

    static CBaseTag* Create(TagCreationContext& context);

    MetadataTagType const& GetMetadataTagType() const override;
    // The kit's channel settings; a channel whose task is not running also
    // takes "Host" and "Port" into a new always-connected socket framed as
    // ISO-on-TCP.
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
    // The first TCP PLC with a valid configuration opens its ISO connection;
    // any further one is reported as a duplicate (one PLC per channel).
    void OnChannelConnected() override;

    void FailOverS7TCPChannel(int state, std::string const& text) { FailOverChannel(state, text); }
};
