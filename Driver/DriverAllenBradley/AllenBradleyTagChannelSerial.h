#pragma once

// The Allen-Bradley serial channel "AllenBradleyChannelSerial": a serial
// port carrying DF1 full duplex or DF1 half duplex (this end the master) to
// the PLCs below it.
#include "AllenBradleyTagChannel.h"

#include <string>

class CAllenBradleyChannelIO;
class CChannelTaskActive;
struct DF1FullDuplexConfig;
struct DF1HalfDuplexConfig;

MetadataTagType& MetadataAllenBradleySerialChannel();

class CAllenBradleyTagChannelSerial : public CAllenBradleyTagChannel {
public:
    // The plug-in's part of the configuration block: port and mode text
    // references, ErrorCheck, SourceNode, then (from version 308) Protocol
    // and TransmitDelay.
    static constexpr unsigned int ConfigurationPartSize = 8 + 8 + 1 + 1 + 1 + 8;
    static constexpr unsigned int ConfigurationPartSizeBefore308 = 8 + 8 + 1 + 1;
    static constexpr unsigned int ProtocolVersion = 308;
    // A polled slave answers only when the master next polls it: the
    // transactions wait this many reply time-outs.
    static constexpr int64_t HalfDuplexReplyTimeoutFactor = 4;

    // The channel's settings as the configuration holds them.
    struct Settings {
        std::string m_Port;
        std::string m_Mode;
        bool m_bCRC = true;
        uint8_t m_SourceNode = 0;
        bool m_bHalfDuplex = false;
        int64_t m_TransmitDelayMS = 0;
    };

    explicit CAllenBradleyTagChannelSerial(TagCreationContext& context);
    ~CAllenBradleyTagChannelSerial() override;

    static void GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize);
    static CBaseTag* Create(TagCreationContext& context);
    static Settings ReadSettings(TagConfiguration const& configuration);
    static DF1FullDuplexConfig MakeFullDuplexConfig(Settings const& settings);
    static DF1HalfDuplexConfig MakeHalfDuplexConfig(Settings const& settings, int64_t replyTimeoutMS);

    MetadataTagType const& GetMetadataTagType() const override;
    // The kit's channel settings; while the task does not run, a new serial
    // I/O with the DF1 link of the configured protocol.
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
    // "Port" lists the host's serial ports.
    bool GetPropertyEnum(TaskQueueReqTagGetPropertyEnum* request) override;

    // Link kind 0 or 1; two tries on a full-duplex line, one on a polled
    // line (the master repeats its own sends).
    void GetChannelProtocolParameters(AllenBradleyChannelParameters& parameters) const override;
    void AddSlave(uint8_t node) override;
    void RemoveSlave(uint8_t node) override;
    bool CanPollSlave(uint8_t node) override;

    bool IsHalfDuplex() const { return m_bHalfDuplex; }

private:
    // The transactions of a polled link wait four reply time-outs.
    static void ExtendReplyTimeoutForPolling(CChannelTaskActive& task);

    std::string m_PortName;
    std::string m_Mode;
    uint8_t m_SourceNode = 0;
    bool m_bHalfDuplex = false;
    // Owned by the channel task once handed over.
    CAllenBradleyChannelIO* m_pIO = nullptr;
};
