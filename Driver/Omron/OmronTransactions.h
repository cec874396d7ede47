#pragma once

// The Omron transactions: the FINS and Host Link polls, reads and writes of
// words in parts, the write of one bit, the two clock settings and the
// FINS/TCP node-address handshake. Each combines a kit transaction with the
// Omron envelope (COmronProtocol); the PLC address says how the request is
// carried. Addresses the carrying kind cannot reach (see
// COmronPLCAddress::CanAccessArea) fail the transaction before anything is
// sent.
#include "ChannelTrans.h"
#include "IOTxFrame.h"
#include "DataAddressRegs.h"
#include "OmronMemoryArea.h"
#include "OmronPLCModelInformation.h"
#include "OmronProtocol.h"

#include <cstring>
#include <memory>
#include <string>

class CDriverTaskClock;

// The Omron envelope over a kit transaction: the frame is built and the reply
// read by the protocol; device errors and malformed replies fail the
// transaction.
template <typename Base>
class COmronTrans : public Base, public COmronProtocol {
public:
    template <typename... Args>
    explicit COmronTrans(COmronPLCAddress const& address, Args&&... args)
        : Base(std::forward<Args>(args)...), COmronProtocol(address)
    {}

    void BuildRequestFrame(unsigned int, IOTxFrameBuffer& frame, MessageHintsSend& hints) override
    {
        BuildOmronRequest(frame, hints);
    }
    bool ProcessReplyFrame(unsigned int, MessageHintsReceive const&, IORxFrame const& frame, unsigned int&) override
    {
        return ProcessOmronReply(frame);
    }
    bool ProcessErrorResponse(CDeviceError const& error) override
    {
        this->FailTransactionBecauseOfDeviceError(error);
        return true;
    }
    void ProcessReplyFormatError(std::string const& text) override
    {
        this->FailTransactionBecauseOfReplyFormatError("%s", text.c_str());
    }

protected:
    // The unit digits and a Host Link command's letters.
    void PutHostLinkCommand(IOTxFrame& frame, char const* command) const;
    // Fails the transaction when the address cannot be reached; true when it
    // can.
    bool CheckAreaAccess(DataAddressRegs const& address, COmronPLCAddress::Access access);
    // The same for an area already decoded, named by its address text.
    bool CheckAreaAccess(OmronMemoryArea const& area, char const* addressText, COmronPLCAddress::Access access);

private:
    void FailAreaAccess(char const* addressText, COmronPLCAddress::Access access);
};

template <typename Base>
void COmronTrans<Base>::PutHostLinkCommand(IOTxFrame& frame, char const* command) const
{
    GetPLCAddress().AddHostLinkAddress(frame);
    frame.PutChars(command, static_cast<unsigned int>(std::strlen(command)));
}

template <typename Base>
bool COmronTrans<Base>::CheckAreaAccess(DataAddressRegs const& address, COmronPLCAddress::Access access)
{
    if (COmronPLCAddress::CanAccessArea(GetProtocolKind(), address, access))
        return true;
    char text[32];
    FailAreaAccess(address.GetAddress(text), access);
    return false;
}

template <typename Base>
bool COmronTrans<Base>::CheckAreaAccess(OmronMemoryArea const& area, char const* addressText,
                                        COmronPLCAddress::Access access)
{
    if (COmronPLCAddress::CanAccessArea(GetProtocolKind(), area, access))
        return true;
    FailAreaAccess(addressText, access);
    return false;
}

template <typename Base>
void COmronTrans<Base>::FailAreaAccess(char const* addressText, COmronPLCAddress::Access access)
{
    this->FailTransaction(TagCompletionFailed, std::string("Address error: ") + addressText + " cannot be " +
                                                   (access == COmronPLCAddress::AccessRead ? "read" : "written") +
                                                   " this way");
}

// FINS controller data read (05 01) and/or controller status read (06 01).
enum OmronFINSPollType : uint8_t {
    OmronFINSPollModel = 0,          // detectors
    OmronFINSPollStatus = 1,         // communication check
    OmronFINSPollModelAndStatus = 2, // communication check that fetches the model
};

class COmronTransPollFINSDevice : public COmronTrans<ChannelTransAssociatedWithTaskQueueReq> {
public:
    static constexpr unsigned int StatusReplyLength = 26;

    COmronTransPollFINSDevice(TransactionHost& host, TagIdentification const& tag, COmronPLCAddress const& address,
                              OmronFINSPollType type, TaskQueueReq* request);

    bool BeginTransaction(unsigned int requestNumber) override;
    void BuildCModeCommand(IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    void BuildFinsCommand(IOTxFrame& frame, MessageHintsSend& hints) override;
    bool ProcessCModeCommandResponse(IORxFrame const& frame) override;
    bool ProcessFinsCommandResponse(IORxFrame const& data) override;

    OmronFINSPollType GetPollType() const { return m_PollType; }
    COmronPLCModelInformation const& GetModelInformation() const { return m_Model; }
    std::string const& GetPLCMessage() const { return m_Message; }
    // The mode byte of the status reply (0 PROGRAM, 2 MONITOR, 4 RUN).
    uint8_t GetMode() const { return m_Mode; }

private:
    OmronFINSPollType m_PollType;
    bool m_bStatusStep = false;
    COmronPLCModelInformation m_Model;
    std::string m_Message;
    uint8_t m_Mode = 0;
};

// XZ, MM, then MB or the FINS controller data read, then MS and, for a unit
// in RUN mode when MONITOR mode is wanted, SC.
class COmronTransPollHostLinkDevice : public COmronTrans<ChannelTransAssociatedWithTaskQueueReq> {
public:
    enum Step : uint8_t { StepAbort = 0, StepModelCode, StepModelName, StepFINSModel, StepStatus, StepSetMonitor };
    // What the reply handler hands the kit through its out-parameter after
    // the abort went out (the pause, in ms, before the next request).
    static constexpr unsigned int PauseAfterAbort = 100;

    COmronTransPollHostLinkDevice(TransactionHost& host, TagIdentification const& tag,
                                  COmronPLCAddress const& address, bool fullDiscovery, bool useMonitorMode,
                                  TaskQueueReq* request);

    bool BeginTransaction(unsigned int requestNumber) override;
    bool ProcessReplyFrame(unsigned int step, MessageHintsReceive const& hints, IORxFrame const& frame,
                           unsigned int& consumed) override;
    void BuildCModeCommand(IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    void BuildFinsCommand(IOTxFrame& frame, MessageHintsSend& hints) override;
    // Ends the transaction, except in the FINS model step, whose failure
    // goes on to the status.
    bool ProcessErrorResponse(CDeviceError const& error) override;
    bool ProcessCModeCommandResponse(IORxFrame const& frame) override;
    bool ProcessFinsCommandResponse(IORxFrame const& data) override;

    Step GetStep() const { return m_Step; }
    COmronPLCModelInformation const& GetModelInformation() const { return m_Model; }
    std::string const& GetPLCMessage() const { return m_Message; }
    // True once the unit answered the change to MONITOR mode: the device
    // records that change as a tracking event.
    bool DidChangeToMonitorMode() const { return m_bChangedToMonitor; }

private:
    bool m_bFullDiscovery;
    bool m_bUseMonitorMode;
    Step m_Step = StepAbort;
    COmronPLCModelInformation m_Model;
    std::string m_Message;
    bool m_bChangedToMonitor = false;
};

// Reads count items (words; flags for TS and CS, packed 16 to a word) in
// parts of 30 (Host Link), 64 (FINS in Host Link) or 269 (FINS/UDP, TCP).
class COmronTransRead : public COmronTrans<CChannelTransArrayOfWord> {
public:
    static constexpr unsigned int FINSItemsPerRequest = 269;

    static unsigned int ItemsPerRequest(uint8_t protocolKind);

    COmronTransRead(TransactionHost& host, TagIdentification const& tag, COmronPLCAddress const& address,
                    DataAddressRegs const& dataAddress, unsigned int count, TaskQueueReq* request);

    bool BeginTransaction(unsigned int requestNumber) override;
    void BuildCModeCommand(IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    void BuildFinsCommand(IOTxFrame& frame, MessageHintsSend& hints) override;
    bool ProcessCModeCommandResponse(IORxFrame const& frame) override;
    bool ProcessFinsCommandResponse(IORxFrame const& data) override;

    unsigned int GetRequestCount() const { return m_Requests; }

private:
    unsigned int PartStart() const { return m_Request * ItemsPerRequest(GetProtocolKind()); }
    unsigned int PartLength() const;
    void StoreFlag(unsigned int item, bool set);
    bool NextRequest();

    // The address as text (the transaction's name and its access error);
    // the area decoded once, so no copy of the address is kept.
    std::string m_AddressText;
    OmronMemoryArea m_Area;
    unsigned int m_Count;
    unsigned int m_Request = 0;
    unsigned int m_Requests = 0;
};

// Writes count words in parts of 29 (Host Link), 62 (FINS in Host Link) or
// 267 (FINS/UDP, TCP).
class COmronTransWrite : public COmronTrans<CChannelTransArrayOfWord> {
public:
    static unsigned int WordsPerRequest(uint8_t protocolKind);

    COmronTransWrite(TransactionHost& host, TagIdentification const& tag, COmronPLCAddress const& address,
                     DataAddressRegs const& dataAddress, unsigned int count, uint16_t const* words,
                     TaskQueueReq* request);

    bool BeginTransaction(unsigned int requestNumber) override;
    void BuildCModeCommand(IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    void BuildFinsCommand(IOTxFrame& frame, MessageHintsSend& hints) override;
    bool ProcessCModeCommandResponse(IORxFrame const& frame) override;
    bool ProcessFinsCommandResponse(IORxFrame const& data) override;

private:
    unsigned int PartStart() const { return m_Request * WordsPerRequest(GetProtocolKind()); }
    unsigned int PartLength() const;
    bool NextRequest();

    std::unique_ptr<DataAddressRegs> m_pAddress;
    OmronMemoryArea m_Area;
    unsigned int m_Request = 0;
    unsigned int m_Requests = 0;
};

// Sets or clears one bit: one FINS bit write, or over Host Link a read of the
// word and a write of it with the bit changed (another writer may change the
// word between the two).
class COmronTransWriteBit : public COmronTrans<CChannelTransTagCommandWriteBit> {
public:
    COmronTransWriteBit(TransactionHost& host, TagIdentification const& tag, COmronPLCAddress const& address,
                        DataAddressRegs const& dataAddress, bool value, TaskQueueReq* request);

    bool BeginTransaction(unsigned int requestNumber) override;
    void BuildCModeCommand(IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    void BuildFinsCommand(IOTxFrame& frame, MessageHintsSend& hints) override;
    bool ProcessCModeCommandResponse(IORxFrame const& frame) override;
    bool ProcessFinsCommandResponse(IORxFrame const& data) override;

private:
    void PutHostLinkWord(IOTxFrame& frame, char command) const;

    std::unique_ptr<DataAddressRegs> m_pAddress;
    OmronMemoryArea m_Area;
    bool m_bWordRead = false;
    uint16_t m_Word = 0;
};

// The clock settings: the current UTC time, in the driver's time zone when
// timeKind is 1, taken when the request is built. clock: where the time
// comes from (null: the system's UTC clock).
class COmronTransSetClockFINS : public COmronTrans<ChannelTransAssociatedWithTaskQueueReq> {
public:
    COmronTransSetClockFINS(TransactionHost& host, TagIdentification const& tag, COmronPLCAddress const& address,
                            TaskQueueReq* request, int timeKind, CDriverTaskClock const* clock);

    void BuildCModeCommand(IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    void BuildFinsCommand(IOTxFrame& frame, MessageHintsSend& hints) override;
    bool ProcessCModeCommandResponse(IORxFrame const& frame) override;
    bool ProcessFinsCommandResponse(IORxFrame const& data) override;

private:
    int m_TimeKind;
    CDriverTaskClock const* m_pClock;
};

// "WJ" of the clock control word 0x4000 to word 21, then "WJ" of the clock
// words from word 18.
class COmronTransSetClockHostLink : public COmronTrans<ChannelTransAssociatedWithTaskQueueReq> {
public:
    COmronTransSetClockHostLink(TransactionHost& host, TagIdentification const& tag, COmronPLCAddress const& address,
                                TaskQueueReq* request, int timeKind, CDriverTaskClock const* clock);

    bool BeginTransaction(unsigned int requestNumber) override;
    void BuildCModeCommand(IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    void BuildFinsCommand(IOTxFrame& frame, MessageHintsSend& hints) override;
    bool ProcessCModeCommandResponse(IORxFrame const& frame) override;
    bool ProcessFinsCommandResponse(IORxFrame const& data) override;

private:
    int m_TimeKind;
    CDriverTaskClock const* m_pClock;
    bool m_bControlWordWritten = false;
};

// The FINS/TCP node address exchange: "FINS", length 12, command 0, error
// code 0, the client node to ask for (0: let the server assign one).
class COmronTransTCPInit : public CChannelTrans {
public:
    static constexpr unsigned int ReplyLength = 24;

    COmronTransTCPInit(TransactionHost& host, TagIdentification const& tag, uint8_t clientNode);

    void BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    bool ProcessReplyFrame(unsigned int step, MessageHintsReceive const& hints, IORxFrame const& frame,
                           unsigned int& consumed) override;

    uint8_t GetReplyClientNodeAddress() const { return m_ReplyClientNode; }
    uint8_t GetReplyServerNodeAddress() const { return m_ReplyServerNode; }

private:
    uint8_t m_ClientNode;
    uint8_t m_ReplyClientNode = 0;
    uint8_t m_ReplyServerNode = 0;
};
