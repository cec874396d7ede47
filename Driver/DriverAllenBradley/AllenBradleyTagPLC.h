#pragma once

// The Allen-Bradley PLC device "AllenBradleyDevice": one PLC reached through
// an Allen-Bradley channel. Its communication check identifies the PLC (a
// PCCC diagnostic status, or the CIP identity object on EtherNet/IP); the
// identity decides whether the PLC is a data-file PLC, which the device
// reads and writes through the PCCC file transactions, and brings the
// device on line. A PLC behind a 1761-NET gateway is identified in a second
// poll through the gateway.
//
// The data source of a data-file PLC (AllenBradleyIODataSourceFile) groups
// the I/O tags that name the device into 41-word reads and reads
// Allen-Bradley strings: a length word and up to 82 characters, two to a
// word with the first in the high byte.
#include "AllenBradleyIODataSourceLogixTags.h"
#include "AllenBradleyModelIdentity.h"
#include "AllenBradleyProtocolParameters.h"
#include "AllenBradleyTransLogixReadClassAC.h"
#include "BaseTagPLCDevice.h"
#include "IODataSourceGroupedRegisters.h"

#include <cstdint>
#include <string>
#include <vector>

class CAllenBradleyTagChannel;
class AllenBradleyTransLogixListTags;
class AllenBradleyTransPoll;
class DataAddressRegsAllenBradley;

// A data-file PLC's grouped reads, with Allen-Bradley strings (42 words).
class AllenBradleyIODataSourceFile : public IODataSourceGroupedRegisters {
public:
    static constexpr unsigned int StringBits = 672;

    AllenBradleyIODataSourceFile(CDriverInstanceCollection& collection, class CAllenBradleyTagPLC& device);

    unsigned int GetStringIODataSizeInBits(CBaseTagDataPoint const* dataPoint) const override;
    int IOReadWSTRING(CBaseTagDataPoint* dataPoint, std::string& value, IOQualityTimestampStatus& status) override;
    bool IOWriteWSTRING(CBaseTagDataPoint* dataPoint, std::string const& value,
                        TaskQueueReqTagCommand* request) override;

private:
    CAllenBradleyTagPLC& m_PLC;
};

class CAllenBradleyTagPLC : public BaseTagPLCDeviceWithSetClock, public AllenBradleyLogixTagHost {
public:
    // Answers of GetAllenBradleyStringValue.
    static constexpr int StringOk = 0;
    static constexpr int StringDoesNotFit = 3;
    static constexpr int StringTooLong = 4;
    static constexpr unsigned int MaxStringLength = 82;
    // Device state, quality and texts of the identity checks.
    static constexpr int StateMismatch = PLCDeviceStateWaitForConnection;

    explicit CAllenBradleyTagPLC(TagCreationContext& context);
    ~CAllenBradleyTagPLC() override;

    static CBaseTag* Create(TagCreationContext& context);

    MetadataTagType const& GetMetadataTagType() const override;
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
    bool AttachToParent(std::string const& name, CBaseTag* parent) override;
    void RemoveFromParent(TagConfigChangeReason reason) override;
    void OnParentChange(TagConfigChangeReason reason) override;
    void OnTransactionComplete(CChannelTrans* transaction) override;
    void OnChangeOnlineState(bool online) override;
    unsigned int GetProtocolOverheadEstimate() override;
    bool BeginCommCheckTransaction(TaskQueueReqTagCommand* request, bool first, std::string const& reason) override;
    CChannelTrans* CreateCommCheckTransaction(TaskQueueReqTagCommand* request, bool first) override;
    int GetPLCAddressSchemeType() override;
    DataAddressRegs* ParsePLCDataAddress(CTextInput& in) override;
    bool MultiRegisterDataIsBigEndian() override;
    int GetReadTransactionType() override;
    CChannelTrans* CreateReadWordTransaction(TagIdentification const& tag, DataAddressRegs const& address, int count,
                                             TaskQueueReqTagCommand* request) override;
    CChannelTrans* CreateWriteBitTransaction(TagIdentification const& tag, DataAddressRegs const& address, bool value,
                                             TaskQueueReqTagCommand* request) override;
    CChannelTrans* CreateWriteWordTransaction(TagIdentification const& tag, DataAddressRegs const& address,
                                              unsigned int words, uint16_t const* data,
                                              TaskQueueReqTagCommand* request) override;
    CChannelTrans* CreateSetClockTransaction(TaskQueueReqTagCommand* request, int timeKind) override;
    // A grouped read is one PCCC part at most (a string item alone takes
    // its 42 words in two).
    unsigned int GetMaxReadWords() override;

    // Called by a TCP channel for each of its PLCs once its session is up.
    void StartPollTransaction();

    // An Allen-Bradley string at word offset of count words: StringOk with
    // the text, StringDoesNotFit or StringTooLong.
    static int GetAllenBradleyStringValue(uint16_t const* words, unsigned int count, unsigned int offset,
                                          std::string& text);
    // The words of a string write: length, then the characters high byte
    // first; (L + 3) / 2 words.
    static std::vector<uint16_t> PackAllenBradleyString(std::string const& text);
    // Queues the write of the text at the address (priority 4). True when it
    // was refused (the request says why), false when a transaction will
    // complete it.
    bool StartTransactionWriteWSTRING(TagIdentification const& tag, DataAddressRegs const& address,
                                      std::string const& text, TaskQueueReqTagCommand* request);

    // The device's data-source text before the channel's: "PLC %u, ",
    // "RoutePath '%s', " or "RoutePath '%s' PLC %u, " (serialOrUnknown: the
    // parent is a serial channel or not known).
    static std::string FormatDataSourcePrefix(std::string const& routePath, unsigned int node, bool serialOrUnknown);

    AllenBradleyProtocolParameters const& GetProtocolParameters() const { return m_Parameters; }
    AllenBradleyModelIdentityEx const& GetIdentity() const { return m_Identity; }
    uint8_t GetDestinationNode() const { return m_DestinationNode; }
    CAllenBradleyTagChannel* GetAllenBradleyChannel() const { return m_pChannel; }
    bool IsLogixFamily() const { return m_Parameters.m_LogixFamily != 0; }
    // The Logix data source (PLCType 1), null for a data-file PLC.
    AllenBradleyIODataSourceLogixTags* GetLogixDataSource() const { return m_pLogixDataSource; }
    AllenBradleyTransLogixReadClassAC::ClassACData const& GetClassACData() const { return m_ClassAC; }

    // What the Logix data source needs of its device.
    TransactionHost& GetLogixTransactionHost() override { return GetTransactionHost(); }
    TagIdentification const& GetLogixDeviceIdentification() const override { return GetIdentification(); }
    AllenBradleyProtocolParameters const& GetLogixProtocolParameters() const override { return m_Parameters; }
    CAllenBradleyTNS* GetLogixTNS() override;
    void QueueLogixTransaction(CChannelTrans* transaction, int priority) override;
    bool CanProcessLogixCommand(TaskQueueReqTagCommand* request) override;
    void LogixLog(int level, std::string const& text) override;

private:
    void ProcessCompletedPollTransaction(AllenBradleyTransPoll const& poll);
    void ProcessCompletedClassACTransaction(AllenBradleyTransLogixReadClassAC const& read);
    void ProcessCompletedListTagsTransaction(AllenBradleyTransLogixListTags& listing);
    void QueueLogixListTags(TaskQueueReq* request);
    bool IsOnTCPChannel() const;

    AllenBradleyProtocolParameters m_Parameters;
    uint8_t m_DestinationNode = 1;
    CAllenBradleyTagChannel* m_pChannel = nullptr;
    // The Logix controller's class-AC data (all 0xFF: none), and the data
    // of a read that differed, kept until its listing completes.
    AllenBradleyTransLogixReadClassAC::ClassACData m_ClassAC = AllenBradleyTransLogixReadClassAC::ClassACData::None();
    AllenBradleyTransLogixReadClassAC::ClassACData m_PendingClassAC;
    AllenBradleyIODataSourceLogixTags* m_pLogixDataSource = nullptr;
    AllenBradleyModelIdentityEx m_Identity;
    bool m_bHasDataSource = false;
    std::string m_RoutePathText;
};
