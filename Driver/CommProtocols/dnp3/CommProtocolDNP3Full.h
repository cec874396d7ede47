#pragma once

// A DNP3 channel: the frame receiver plus a map of outstation records keyed
// by link address, a send list that lets one outstation at a time use the
// port, and the data-link confirm settings. The driver sends through
// SendDataMessage with hints (0: 2 Request Link Status, 3 Test Link States,
// other an application message; 1: outstation address; 2: application
// control flags; 3: function code; 4: internal indications, outstation side
// only) and receives messages with hints (0: outstation address; 1:
// data-link function 11, 3 or 4; 2: function code; 3: internal indications;
// 4: 1 when unsolicited).
//
// One frame is in flight at a time. An outstation waiting for a data-link
// response stays first in the send list with the port's timer armed at its
// deadline until the response comes or its last time-out passes; a send
// completion neither cancels that timer nor drops it from the list.
//
// The station lock guards the map and the send list: AddDNP3Outstation,
// RemoveDNP3Outstation, FindOutstation and PendingSends may be called from
// the driver's tasks while the port's thread runs the rest.
#include "CommProtocolDNP3.h"
#include "CommProtocolsExport.h"
#include "ZVCriticalSection.h"

#include <deque>
#include <map>

class DNP3Outstation;

class COMMPROTOCOLS_API CommProtocolDNP3Full : public CommProtocolDNP3 {
public:
    CommProtocolDNP3Full(CFullDuplexIO* io, CCommMessageHandler* handler, std::string const& name, bool verbose,
                         bool master, unsigned short masterAddress);
    // Releases every outstation of the map, then every send-list entry.
    ~CommProtocolDNP3Full() override;

    // mode: 0 never use confirmed user data, 1 only for messages that need
    // several frames, 2 always; retries: resends after a time-out.
    void ConfigureDataLinkConfirm(unsigned char mode, unsigned char retries, long long timeoutMs);
    bool SendUsingConfirmedUserData(bool needsSeveralFrames) const;

    // Adds a record for the address; true (and nothing changed) when one
    // exists already.
    bool AddDNP3Outstation(unsigned short address);
    void RemoveDNP3Outstation(unsigned short address);
    // The record with a reference the caller releases, or null.
    DNP3Outstation* FindOutstation(unsigned short address);
    // Appends the outstation to the send list (with a reference) and sends
    // what the port is free for.
    void StartSendForOutstation(DNP3Outstation* outstation);
    // Gives the port to the send list: sends the next frame when no frame is
    // in flight.
    void SendNextFrame();
    void SendApplicationMessageComplete(unsigned short address);
    bool PendingSends();
    // One frame of an outstation record to the port, with its kind as flag.
    void SendDataLinkFrame(unsigned char kind, IOTxFrameBuffer const* frame);

    unsigned short GetMasterAddress() const { return m_MasterAddress; }
    long long GetDataLinkTimeout() const { return m_DataLinkTimeoutMs; }
    unsigned char GetDataLinkRetryCount() const { return m_RetryCount; }

    void SendDataMessage(IOTxFrameBuffer const& frame, MessageHintsSend const& hints) override;
    void IOSendDataComplete() override;
    void IOLinkFailed() override;
    void ProcessCommProtocolTimeout() override;
    bool ProcessRxDataLinkMessage() override;

private:
    void ArmTimerFor(DNP3Outstation* outstation);
    DNP3Outstation* FrontOfSendList();
    void PopSendList();

    unsigned short m_MasterAddress;
    unsigned char m_ConfirmMode = 0;
    unsigned char m_RetryCount = 1;
    long long m_DataLinkTimeoutMs = 2000;
    std::deque<DNP3Outstation*> m_SendList;
    std::map<unsigned short, DNP3Outstation*> m_Outstations;
    CZVCriticalSection m_StationLock;
    // Frames handed to the port whose completion has not come yet.
    unsigned int m_FramesInFlight = 0;
    bool m_bInSendNextFrame = false;
    bool m_bSendAgain = false;
};
