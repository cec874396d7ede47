#pragma once

// Transactions of the MPI adapter link that carry no S7 PDU: the adapter's
// own commands (reset, configure, TS setup, partner list, disconnect) and
// the application-layer connection of one PLC (connect, disconnect, reset).
// Adapter commands are 01 <command> 02; in their replies bit 0 of byte 2
// set means the adapter refused the command (completion code 13).
#include "ChannelTrans.h"
#include "PDUProtocolParameters.h"
#include "SiemensS7MPI.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class SiemensS7TransMPIAdapterCommand : public ChannelTransAssociatedWithTaskQueueReq {
public:
    static constexpr int Kind = 1;
    static constexpr uint8_t CompletionRejected = 13;

    SiemensS7TransMPIAdapterCommand(TransactionHost& host, TagIdentification const& tag, uint8_t command,
                                    char const* commandName, TaskQueueReq* request = nullptr);

    void BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    bool ProcessReplyFrame(unsigned int step, MessageHintsReceive const& hints, IORxFrame const& frame,
                           unsigned int& consumed) override;

    uint8_t GetCommand() const { return m_Command; }

protected:
    // The bytes after 01 <command> 02. Base: none.
    virtual void BuildCommandData(IOTxFrameBuffer&) {}
    // A reply the adapter accepted (at least 3 bytes); true: finished.
    virtual bool ProcessAcceptedReply(IORxFrame const& frame) = 0;

private:
    uint8_t m_Command;
    std::string m_CommandName;
};

// Reset and Configure answer with the adapter's version text, or an error
// code in its place ("E=0315").
class SiemensS7TransMPIVersionCommand : public SiemensS7TransMPIAdapterCommand {
public:
    using SiemensS7TransMPIAdapterCommand::SiemensS7TransMPIAdapterCommand;

    SiemensS7MPIVersionString const& GetVersion() const { return m_Version; }
    // The adapter's error code from an "E=" reply; 0 otherwise.
    unsigned int GetAdapterErrorCode() const { return m_AdapterError; }

protected:
    bool ProcessAcceptedReply(IORxFrame const& frame) override;

private:
    SiemensS7MPIVersionString m_Version;
    unsigned int m_AdapterError = 0;
};

class SiemensS7TransMPIResetAdapter : public SiemensS7TransMPIVersionCommand {
public:
    static constexpr uint8_t Command = 0x0D;
    static constexpr uint8_t CommandTS = 0x0C;

    SiemensS7TransMPIResetAdapter(TransactionHost& host, TagIdentification const& tag, bool tsAdapter,
                                  TaskQueueReq* request = nullptr);
};

class SiemensS7TransMPIConfigureAdapter : public SiemensS7TransMPIVersionCommand {
public:
    static constexpr uint8_t Command = 0x03;

    SiemensS7TransMPIConfigureAdapter(TransactionHost& host, TagIdentification const& tag, uint8_t highestAddress,
                                      uint8_t busSpeed, uint8_t hostAddress, bool singleMaster,
                                      TaskQueueReq* request = nullptr);

protected:
    void BuildCommandData(IOTxFrameBuffer& frame) override;

private:
    uint8_t m_HighestAddress;
    uint8_t m_BusSpeed;
    uint8_t m_HostAddress;
    bool m_bSingleMaster;
};

class SiemensS7TransMPISetupTSAdapter : public SiemensS7TransMPIAdapterCommand {
public:
    static constexpr uint8_t Command = 0x0E;

    explicit SiemensS7TransMPISetupTSAdapter(TransactionHost& host, TagIdentification const& tag,
                                             TaskQueueReq* request = nullptr);

protected:
    bool ProcessAcceptedReply(IORxFrame const& frame) override;
};

class SiemensS7TransMPIListReachablePartners : public SiemensS7TransMPIAdapterCommand {
public:
    static constexpr uint8_t Command = 0x07;
    static constexpr unsigned int PartnerCount = 127;

    explicit SiemensS7TransMPIListReachablePartners(TransactionHost& host, TagIdentification const& tag,
                                                    TaskQueueReq* request = nullptr);

    uint8_t GetHostAddress() const { return m_HostAddress; }
    uint8_t GetHighestAddress() const { return m_HighestAddress; }
    // The state byte of the partner at that address (0 past the list).
    uint8_t GetPartnerState(unsigned int address) const
    {
        return address < PartnerCount ? m_States[address] : 0;
    }

protected:
    bool ProcessAcceptedReply(IORxFrame const& frame) override;

private:
    uint8_t m_HostAddress = 0;
    uint8_t m_HighestAddress = 0;
    std::array<uint8_t, PartnerCount> m_States{};
};

class SiemensS7TransMPIDisconnectAdapter : public SiemensS7TransMPIAdapterCommand {
public:
    static constexpr uint8_t Command = 0x04;

    explicit SiemensS7TransMPIDisconnectAdapter(TransactionHost& host, TagIdentification const& tag,
                                                TaskQueueReq* request = nullptr);

protected:
    bool ProcessAcceptedReply(IORxFrame const& frame) override;
};

// Application-layer connection messages to one PLC: the address prefix of
// the parameters, then the message.
class SiemensS7TransMPIConnection : public ChannelTransAssociatedWithTaskQueueReq {
public:
    static constexpr int Kind = 1;

    SiemensS7TransMPIConnection(TransactionHost& host, TagIdentification const& tag,
                                MPIAppLayerParameters const& parameters, TaskQueueReq* request);

    void BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    // The one reply finishes the transaction: successful when
    // AcceptConnectionReply takes it.
    bool ProcessReplyFrame(unsigned int step, MessageHintsReceive const& hints, IORxFrame const& frame,
                           unsigned int& consumed) final;
    MPIAppLayerParameters const& GetMPIParameters() const { return m_Parameters; }

protected:
    virtual void BuildMessage(IOTxFrameBuffer& frame) = 0;
    // False when the transaction was failed for the reply. Base: any reply
    // is taken.
    virtual bool AcceptConnectionReply(IORxFrame const&) { return true; }

    MPIAppLayerParameters m_Parameters;
};

class SiemensS7TransMPIConnectPLC : public SiemensS7TransMPIConnection {
public:
    static constexpr uint8_t CommandConnected = 0xD0;
    static constexpr uint8_t CommandNotPresent = 0x80;
    static constexpr uint8_t CompletionUnexpectedCommand = 1;

    SiemensS7TransMPIConnectPLC(TransactionHost& host, TagIdentification const& tag,
                                MPIAppLayerParameters const& parameters, TaskQueueReq* request = nullptr);

    uint8_t GetSourceConnection() const { return m_SourceConnection; }
    // 0 when the PLC is not present.
    uint8_t GetDestinationConnection() const { return m_DestinationConnection; }

protected:
    void BuildMessage(IOTxFrameBuffer& frame) override;
    bool AcceptConnectionReply(IORxFrame const& frame) override;

private:
    uint8_t m_SourceConnection = 0;
    uint8_t m_DestinationConnection = 0;
};

class SiemensS7TransMPIDisconnectPLC : public SiemensS7TransMPIConnection {
public:
    SiemensS7TransMPIDisconnectPLC(TransactionHost& host, TagIdentification const& tag,
                                   MPIAppLayerParameters const& parameters, TaskQueueReq* request = nullptr);

protected:
    void BuildMessage(IOTxFrameBuffer& frame) override;
};

// Resets the PLC's message numbering; ours restarts at 0.
class SiemensS7TransMPIResetApplicationLayer : public SiemensS7TransMPIConnection {
public:
    SiemensS7TransMPIResetApplicationLayer(TransactionHost& host, TagIdentification const& tag,
                                           MPIAppLayerParameters const& parameters, TaskQueueReq* request = nullptr);

protected:
    void BuildMessage(IOTxFrameBuffer& frame) override;
    bool AcceptConnectionReply(IORxFrame const& frame) override;
};
