#pragma once

// The GE Fanuc serial channel "GEFanucChannelSerial": a serial port carrying
// the SNP link (CommProtocolGEFanucSNPMaster) to the PLCs below it, with the
// link's timers and its break from the configuration.
#include "BaseTagChannel.h"
#include "GEFanucSNPMasterProtocolParams.h"

#include <cstdint>
#include <string>

class MetadataTagType;

MetadataTagType& MetadataGEFanucTagChannelSerial();

class GEFanucTagChannelSerial : public CBaseTagChannelActive {
public:
    // The plug-in's part of the configuration block: port and mode text
    // references, BreakFree, then T1-T4 in milliseconds.
    static constexpr unsigned int ConfigurationPartSize = 8 + 8 + 1 + 4 * 8;

    // The channel's settings as the configuration holds them.
    struct Settings {
        std::string m_Port;
        std::string m_Mode;
        bool m_bBreakFree = false;
        int64_t m_T1TurnaroundDelayMS = 0;
        int64_t m_T2AckNakTimeoutMS = 0;
        int64_t m_T3MaxIdleTimeMS = 0;
        int64_t m_T4AfterBreakDelayMS = 0;
    };

    explicit GEFanucTagChannelSerial(TagCreationContext& context);
    ~GEFanucTagChannelSerial() override;

    static void GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize);
    static CBaseTag* Create(TagCreationContext& context);
    static Settings ReadSettings(TagConfiguration const& configuration);
    // The SNP master's parameters for the settings: the link's idle time is
    // T3 + 500 ms, the inquiry interval T3.
    static GEFanucSNPMasterProtocolParams MakeProtocolParams(Settings const& settings, bool verbose);

    MetadataTagType const& GetMetadataTagType() const override;
    // The kit's channel settings; while the task does not run, a new serial
    // I/O and SNP link from the settings.
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
    // "Port" lists the host's serial ports.
    bool GetPropertyEnum(TaskQueueReqTagGetPropertyEnum* request) override;

private:
    Settings m_Settings;
};
