#pragma once

// A DNP3 outstation tag: one outstation, addressed by its link address,
// below a DNP3 channel. It registers its address with the channel's path,
// owns its point table (DNP3IODataSource) and takes the unsolicited data the
// channel hands it. On a listening channel it is bound to the accepted link
// whose first unsolicited response carried its address; until then, and
// after that link closes, it waits for a connection.
//
// The polls, controls, clock and file transfers of a running outstation are
// made by the master transactions; this tag offers the seams they use
// (the settings, SendBinaryControl / SendAnalogControl, the transaction
// queue of the bound link).
#include "BaseTagPLCDevice.h"

#include <cstdint>
#include <memory>
#include <string>

class CValue;
class ChannelTransactionQueue;
class DNP3IODataSource;
class DNP3TagChannel;
class IORxFrame;
class MetadataTagType;

// Tag types of the outstation and its run-time data (built on first use).
MetadataTagType& MetadataDNP3TagDevice();
MetadataTagType& MetadataDNP3TagDeviceData();

class DNP3TagOutstation : public BaseTagPLCDevice {
public:
    // Sizes of the outstation's part of the configuration and data blocks.
    static constexpr unsigned int ConfigurationPartSize = 81;
    static constexpr unsigned int DataPartSize = 68;
    static constexpr uint8_t ControlTypeDirectOperate = 1;

    struct ClassPoll {
        uint8_t m_Mode = 0;          // 0 solicited, 1 unsolicited, 2 both
        int64_t m_IntervalMs = 0;
        int64_t m_OffsetMs = 0;
    };
    struct Settings {
        uint16_t m_Address = 1;
        uint8_t m_ControlType = 0;
        ClassPoll m_Class[3];
        int64_t m_IntegrityIntervalMs = 3600000;
        int64_t m_IntegrityOffsetMs = 0;
        bool m_IntegrityClass[3] = {true, true, true};
    };

    explicit DNP3TagOutstation(TagCreationContext& context);
    ~DNP3TagOutstation() override;

    static void GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize);
    static CBaseTag* Create(TagCreationContext& context);
    static Settings ReadSettings(TagConfiguration const& configuration);

    MetadataTagType const& GetMetadataTagType() const override;
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
    // A "Channel" that is a DNP3 channel: the outstation registers its
    // address with it.
    bool AttachToParent(std::string const& name, CBaseTag* parent) override;
    void RemoveFromParent(TagConfigChangeReason reason) override;
    IODataSource* GetIODataSource() override;
    void OnChangeOnlineState(bool online) override;

    uint16_t GetOutstationAddress() const { return m_Settings.m_Address; }
    Settings const& GetSettings() const { return m_Settings; }
    // Select-before-operate unless the stored control type is 1.
    bool UsesDirectOperate() const { return m_Settings.m_ControlType == ControlTypeDirectOperate; }
    DNP3IODataSource& GetDNP3DataSource() { return *m_pDataSource; }

    // Object data of an unsolicited response (iin: the internal
    // indications): its values go to the point table.
    virtual void ProcessUnsolicitedData(uint16_t iin, IORxFrame const& frame);

    // Controls of the outstation's points, made by the control transactions;
    // true when the request finished at once (refused).
    virtual bool SendBinaryControl(uint32_t pointNumber, bool value, TaskQueueReqTagCommand* request);
    virtual bool SendAnalogControl(uint32_t pointNumber, CValue const& value, TaskQueueReqTagCommand* request);

    // --- binding to an accepted link of a listening channel (under the
    // channel's child lock)
    // True when the outstation is bound to a link other than queue's.
    bool IsBoundToOtherConnection(ChannelTransactionQueue const* queue) const;
    std::string const& GetBoundPeer() const { return m_BoundPeer; }
    // Its transactions go to the link's queue from now on.
    void BindToConnection(ChannelTransactionQueue* queue, std::string const& peer);
    // The link went: no queue, waiting for a connection, off line.
    void WaitForConnection();

private:
    void Register();
    void Unregister();

    Settings m_Settings;
    std::unique_ptr<DNP3IODataSource> m_pDataSource;
    // The channel the address is registered with, and the address.
    DNP3TagChannel* m_pRegisteredChannel = nullptr;
    uint16_t m_RegisteredAddress = 0;
    ChannelTransactionQueue* m_pBoundQueue = nullptr;
    std::string m_BoundPeer;
};
