#pragma once

// One MELSEC PLC on a MELSEC channel (tag type "MelsecDevice"): the kit's
// scanned device with a clock, filled with MELSEC addresses in the scheme
// of its "PLCType" and the MELSEC transactions, framed for the channel it
// sits on and limited to what the connected model takes per request. Its
// communication check reads the model and keeps it in the identity.
#include "BaseTagPLCDevice.h"
#include "MelsecDeviceIdentity.h"
#include "MelsecProtocolParameters.h"
#include "MelsecTransactions.h"

#include <string>

class CTextOutput;
class MelsecTagChannel;

class CMelsecTagPLCDevice : public BaseTagPLCDeviceWithSetClock {
public:
    explicit CMelsecTagPLCDevice(TagCreationContext& context);
    ~CMelsecTagPLCDevice() override;

    static CBaseTag* Create(TagCreationContext& context);

    MetadataTagType const& GetMetadataTagType() const override;
    // The base's, then PLCType, StationNumber and PCNumber.
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
    // Only a MELSEC channel takes the device.
    bool AttachToParent(std::string const& name, CBaseTag* parent) override;
    void RemoveFromParent(TagConfigChangeReason reason) override;
    // Takes the channel's framing; on an on-line channel the device checks
    // the communication now.
    void OnParentChange(TagConfigChangeReason reason) override;
    // A poll that failed takes the device off line (state 2, quality 24,
    // the poll's error); one that succeeded keeps what it learnt of the
    // model, shows the model and brings the device on line.
    void OnTransactionComplete(CChannelTrans* transaction) override;
    unsigned int GetProtocolOverheadEstimate() override;
    CChannelTrans* CreateCommCheckTransaction(TaskQueueReqTagCommand* request, bool discover) override;
    // 0 FX, 1 A series, 7 QnA/Q by PLCType.
    int GetPLCAddressSchemeType() override;
    DataAddressRegs* ParsePLCDataAddress(CTextInput& in) override;
    bool MultiRegisterDataIsBigEndian() override;
    int GetReadTransactionType() override;
    // The model's word limit of one read, which the grouping of the data
    // source keeps to.
    unsigned int GetMaxReadWords() override;
    // A read the PLC refused with an error code: the kit's device failure
    // quality, and the PLC's error in the status of the on-line device.
    uint16_t OnReadTransactionFailed(CChannelTrans const& transaction) override;
    CChannelTrans* CreateReadWordTransaction(TagIdentification const& tag, DataAddressRegs const& address, int count,
                                             TaskQueueReqTagCommand* request) override;
    CChannelTrans* CreateWriteBitTransaction(TagIdentification const& tag, DataAddressRegs const& address, bool value,
                                             TaskQueueReqTagCommand* request) override;
    CChannelTrans* CreateWriteWordTransaction(TagIdentification const& tag, DataAddressRegs const& address,
                                              unsigned int words, uint16_t const* data,
                                              TaskQueueReqTagCommand* request) override;
    CChannelTrans* CreateSetClockTransaction(TaskQueueReqTagCommand* request, int timeKind) override;

    // What the device's transactions carry: scheme, type, station, PC,
    // framing of the commands and the words per request of the model.
    void GetPLCParameters(bool bitAddress, MelsecPLCParameters& out) const;
    // Words per request: serial FX1S/FX0N 13 (11 written); other serial
    // models 64 (32 for bit addresses); Ethernet FX 64 (32), A and QnA/Q
    // 256 (128).
    uint32_t GetMaxWordsInSingleRead(bool bitAddress) const;
    uint32_t GetMaxWordsInSingleWrite(bool bitAddress) const;
    // "QR"/"QW" in 1C frames: always for a QnA/Q, else once the model is
    // known to take them.
    bool SupportsQRJWCommands() const;
    MelsecProtocolParameters const& GetProtocolParameters() const { return m_Protocol; }
    CMelsecDeviceIdentity const& GetDeviceIdentity() const { return m_Identity; }
    // The model name of the identity (with the firmware of an FX), or the
    // PLC type's name while no model is known.
    void SetCurrentModelNameFromDeviceIdentity();
    uint8_t GetPLCType() const { return m_PLCType; }
    uint8_t GetStationNumber() const { return m_Station; }
    uint8_t GetPCNumber() const { return m_PCNumber; }
    MelsecTagChannel* GetChannel() const { return m_pChannel; }

    // "Station <n> PC <hex>, " on a serial channel, else "PC <hex>, ",
    // then the channel: the data-source text of a device's configuration.
    static void PrintDataSource(TagConfiguration const& configuration, bool serialChannel, CTextOutput& out);
    // The same for the tag type: the channel the configuration names decides
    // (not serial when there is none).
    static void PrintDataSource(TagFunctionConfiguration const& tag, CTextOutput& out);

protected:
    // For tests: the identity and framing a poll and a channel would give.
    void SetDeviceIdentity(CMelsecDeviceIdentity const& identity) { m_Identity = identity; }
    void SetProtocolParameters(MelsecProtocolParameters const& parameters) { m_Protocol = parameters; }

private:
    MelsecTagChannel* m_pChannel = nullptr;
    MelsecProtocolParameters m_Protocol{true, 1, true};
    CMelsecDeviceIdentity m_Identity;
    uint8_t m_PLCType = 0;
    uint8_t m_Station = 0;
    uint8_t m_PCNumber = 0xFF;
};
