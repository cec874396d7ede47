#pragma once

// The device tag of one S7 PLC: the kit's scanned device with a clock,
// filled with S7 addresses (scheme 4, big-endian bytes) and the S7
// transactions. It keeps the negotiated PDU length, the PDU references, the
// poll method that last worked and the S7-200 flag, and runs the connection
// sequence of its transport: (connect,) negotiate the PDU size, poll.
// SiemensS7TagPLCTCP ("SiemensS7PLCTCP") opens the ISO connection of an
// Ethernet channel with its two TSAPs first.
#include "BaseTagPLCDevice.h"
#include "IODataSourceGroupedRegisters.h"
#include "PDUProtocolParameters.h"
#include "SiemensTransferServiceAccessPoint.h"
#include "TransactionAllocatorUint16.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class SiemensS7TagChannel;
class SiemensS7TagChannelTCP;
class SiemensS7TagPLC;

// A PLC's directly addressed data tags, grouped into reads by the kit; S7
// strings are read and written with their two header bytes.
class SiemensS7IODataSource : public IODataSourceGroupedRegisters {
public:
    SiemensS7IODataSource(CDriverInstanceCollection& collection, SiemensS7TagPLC& plc);

    // (maximum + 2) x 8 once the last read holds the string's maximum-length
    // byte, else the 16 bits of the header.
    unsigned int GetStringIODataSizeInBits(CBaseTagDataPoint const* dataPoint) const override;
    // A string whose header asks for more bytes than its group read makes
    // the next scan group again, so that it reads the whole string.
    int IOReadWSTRING(CBaseTagDataPoint* dataPoint, std::string& value, IOQualityTimestampStatus& status) override;
    bool IOWriteWSTRING(CBaseTagDataPoint* dataPoint, std::string const& value,
                        TaskQueueReqTagCommand* request) override;
    unsigned int StartIODataSourceReadTransactions(TaskQueueReqTagCommand* request) override;
    void OnRemoveIODataTag(CBaseTagDataPoint* dataPoint) override;

private:
    SiemensS7TagPLC& m_PLC;
    // The size each string last read showed; a regroup, which drops the
    // images, groups with it.
    mutable std::mutex m_GrowthMutex;
    mutable std::unordered_map<CBaseTagDataPoint const*, unsigned int> m_StringBits;
    std::unordered_map<CBaseTagDataPoint const*, unsigned int> m_GrownStrings;
    std::atomic<bool> m_bRegroup{false};
};

// S7 STRING in PLC memory: maximum length, current length, the characters.
namespace SiemensS7String {
constexpr int Ok = 0;
constexpr int PastEnd = 3;
constexpr int CurrentAboveMaximum = 4;
// Configuration error codes of string reads.
constexpr int ErrorOrphan = 2;
constexpr int ErrorNoGroup = 9;
} // namespace SiemensS7String

class SiemensS7TagPLC : public BaseTagPLCDeviceWithSetClock {
public:
    static constexpr int SetupPriority = 5;

    SiemensS7TagPLC(TagCreationContext& context, unsigned int overheadEstimate);
    ~SiemensS7TagPLC() override;

    bool AttachToParent(std::string const& name, CBaseTag* parent) override;
    void RemoveFromParent(TagConfigChangeReason reason) override;
    // Setup and poll results (see the sequence above), then the kit's own
    // handling of the transaction.
    void OnTransactionComplete(CChannelTrans* transaction) override;
    unsigned int GetProtocolOverheadEstimate() override { return m_OverheadEstimate; }
    // The poll with the method that last worked (automatic after a restart).
    CChannelTrans* CreateCommCheckTransaction(TaskQueueReqTagCommand* request, bool restart) override;
    int GetPLCAddressSchemeType() override;
    DataAddressRegs* ParsePLCDataAddress(CTextInput& in) override;
    bool MultiRegisterDataIsBigEndian() override { return true; }
    int GetReadTransactionType() override { return PLCReadBytes; }
    CChannelTrans* CreateReadByteTransaction(TagIdentification const& tag, DataAddressRegs const& address, int count,
                                             TaskQueueReqTagCommand* request) override;
    CChannelTrans* CreateWriteBitTransaction(TagIdentification const& tag, DataAddressRegs const& address, bool value,
                                             TaskQueueReqTagCommand* request) override;
    CChannelTrans* CreateWriteByteTransaction(TagIdentification const& tag, DataAddressRegs const& address,
                                              unsigned int count, uint8_t const* data,
                                              TaskQueueReqTagCommand* request) override;
    CChannelTrans* CreateSetClockTransaction(TaskQueueReqTagCommand* request, int timeKind) override;
    // A grouped read fills one request: the PDU length less a read's
    // overhead, in words.
    unsigned int GetMaxReadWords() override;

    // The transport, PDU length and S7-200 flag of a new transaction.
    virtual void GetProtcolParameters(PDUProtocolParameters& parameters);

    void StartNegotiatePDUSizeTransaction(TaskQueueReqTagCommand* request);

    // The string at offset of buffer (bytes long): Ok with its text,
    // PastEnd when the maximum length reaches past the buffer,
    // CurrentAboveMaximum when the current length is above the maximum.
    static int GetS7StringValue(uint8_t const* buffer, unsigned int bytes, unsigned int offset, std::string& text);
    // The bytes that write text into a string of that maximum length:
    // maximum, length (cut to the maximum), the characters, NULs up to the
    // maximum.
    static std::vector<uint8_t> BuildS7String(std::string const& text, unsigned int maximum);
    // Writes the string at the data point's address (maximum + 2 bytes,
    // priority 4). 0 when queued, 1 when refused (the request says why).
    int StartTransactionWriteWSTRING(TagIdentification const& tag, DataAddressRegs const& address,
                                     std::string const& text, unsigned int maximum, TaskQueueReqTagCommand* request);

    SiemensS7TagChannel* GetS7Channel() const { return m_pChannel; }
    uint16_t GetMaximumPDULength() const { return m_MaximumPDULength; }
    // The negotiated length; the PLC's data tags are grouped again for it.
    void SetMaximumPDULength(uint16_t length);
    int GetPollMethod() const { return m_PollMethod; }
    bool GetIsS7200() const { return m_bIsS7200; }
    TransactionAllocatorUint16& GetAllocator() { return m_Allocator; }
    SiemensS7IODataSource& GetS7DataSource() { return *m_pS7DataSource; }

protected:
    // The PDU-size negotiation failed: a PPI PLC goes off line, the others
    // fail their channel over.
    void OnNegotiationFailed(CChannelTrans& transaction);
    void SetS7Channel(SiemensS7TagChannel* channel) { m_pChannel = channel; }

private:
    SiemensS7TagChannel* m_pChannel = nullptr;
    unsigned int m_OverheadEstimate;
    uint16_t m_MaximumPDULength = PDUProtocolParameters::DefaultMaximumPDULength;
    TransactionAllocatorUint16 m_Allocator;
    int m_PollMethod = 0;
    bool m_bIsS7200 = false;
    SiemensS7IODataSource* m_pS7DataSource = nullptr;
};

// A PLC on an MPI or PPI channel ("SiemensS7PLCSerial") at "Address". Its
// channel decides the transport; on PPI the sequence starts with the
// PDU-size negotiation, on MPI with the application-layer connection
// (connect, reset the message numbers, negotiate, poll).
class SiemensS7TagPLCSerial : public SiemensS7TagPLC {
public:
    static constexpr unsigned int OverheadEstimate = 50;
    static constexpr uint8_t MPISourceConnection = 20;

    explicit SiemensS7TagPLCSerial(TagCreationContext& context);
    ~SiemensS7TagPLCSerial() override;

    static CBaseTag* Create(TagCreationContext& context);

    MetadataTagType const& GetMetadataTagType() const override;
    // The kit's settings and the PLC's address.
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
    // Takes the channel's protocol; on a channel on line the device's timer
    // runs now.
    void OnParentChange(TagConfigChangeReason reason) override;
    // A PLC not on line starts its connection sequence instead of a poll:
    // on PPI the PDU-size negotiation, on MPI (once the channel is on line)
    // the application-layer connection; one sequence at a time. The others
    // are the kit's.
    bool BeginCommCheckTransaction(TaskQueueReqTagCommand* request, bool first, std::string const& reason) override;
    // The channel's transport with the MPI and PPI addresses.
    void GetProtcolParameters(PDUProtocolParameters& parameters) override;
    // MPI connect, reset and disconnect results; the rest as every PLC.
    void OnTransactionComplete(CChannelTrans* transaction) override;
    // A PLC on line through an MPI channel closes its connection first.
    void RemoveFromParent(TagConfigChangeReason reason) override;

    // Queues the MPI connection of the PLC (priority 5), with the extended
    // address when the channel's adapter takes it.
    void StartMPIConnectPLCTransaction(TaskQueueReqTagCommand* request);
    void StartMPIResetApplicationLayerTransaction();

    // Runs the communication check at once (its channel came on line).
    void CheckCommunicationNow() { GetCommCheckTimer().DoOnTimeoutNowForConfigurationChange(); }
    // The PLC closed its MPI connection: off line, no destination
    // connection.
    void OnMPIDisconnect();
    uint8_t GetAddress() const { return m_Address; }
    uint8_t GetChannelProtocol() const { return m_ChannelProtocol; }
    uint8_t GetMPISourceConnection() const { return MPISourceConnection; }
    uint8_t GetMPIDestinationConnection() const { return m_DestinationConnection; }
    void SetMPIDestinationAddress(uint8_t connection) { m_DestinationConnection = connection; }
    bool IsExtendedAddress() const { return m_bExtendedAddress; }
    bool IsMPIConnected() const { return m_bMPIConnected; }

private:
    bool m_bMPIConnected = false;
    // A connection sequence is under way (connect, reset, negotiate, poll).
    bool m_bSetupRunning = false;
    uint8_t m_Address = 0;
    uint8_t m_ChannelProtocol = PDUProtocolParameters::ProtocolMPIAppLayer;
    bool m_bExtendedAddress = false;
    uint8_t m_DestinationConnection = 0;
};

class SiemensS7TagPLCTCP : public SiemensS7TagPLC {
public:
    static constexpr unsigned int OverheadEstimate = 40;
    static constexpr unsigned int CannotPollMessage = 811;

    explicit SiemensS7TagPLCTCP(TagCreationContext& context);
    ~SiemensS7TagPLCTCP() override;

    static CBaseTag* Create(TagCreationContext& context);

    MetadataTagType const& GetMetadataTagType() const override;
    // The kit's settings and the two TSAPs; a TSAP that changed restarts the
    // channel.
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
    // Attaches to an Ethernet channel and asks it to connect now.
    bool AttachToParent(std::string const& name, CBaseTag* parent) override;
    // Closes the ISO connection when it leaves its channel on line.
    void RemoveFromParent(TagConfigChangeReason reason) override;
    // On a connected channel the ISO connection opens at once.
    void OnParentChange(TagConfigChangeReason reason) override;
    // In service: connect now; out of service: close the ISO connection.
    void OnChangeInServiceState(bool inService) override;
    // A first check is the connection's business (refused with 811); the
    // timer's checks poll, once the ISO connection is open.
    bool BeginCommCheckTransaction(TaskQueueReqTagCommand* request, bool first, std::string const& reason) override;
    void OnTransactionComplete(CChannelTrans* transaction) override;
    void GetProtcolParameters(PDUProtocolParameters& parameters) override;

    // Queues the COTP connection request (priority 5).
    void StartIsoTcpConnection();
    // A TSAP field: parsed from its text; a text that does not parse is a
    // configuration error and keeps current; a different TSAP replaces it
    // and sets changed. False when the text does not parse.
    bool ParseTSAPField(TagConfiguration const& configuration, char const* name,
                        SiemensTransferServiceAccessPoint& current, bool& changed);

    bool IsConfigurationValid() const { return m_bConfigurationValid; }
    bool IsIsoConnected() const { return m_bIsoConnected; }
    SiemensTransferServiceAccessPoint const& GetSourceTSAP() const { return m_SourceTSAP; }
    SiemensTransferServiceAccessPoint const& GetDestinationTSAP() const { return m_DestinationTSAP; }
    uint16_t GetOwnReference() const { return m_OwnReference; }
    uint16_t GetPLCReference() const { return m_PLCReference; }

private:
    void QueueDisconnect();

    SiemensTransferServiceAccessPoint m_SourceTSAP;
    SiemensTransferServiceAccessPoint m_DestinationTSAP;
    uint16_t m_OwnReference = 0;
    uint16_t m_PLCReference = 0;
    bool m_bConfigurationValid = false;
    bool m_bIsoConnected = false;
};
