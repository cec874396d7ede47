#pragma once

// The master end of DF1 half duplex on a multi-drop line. The master owns the
// line: it sends its own message to a slave (DLE SOH station DLE STX ... DLE
// ETX check) and collects the slaves' messages by polling each known station
// in turn (DLE ENQ station BCC). A slave answers a poll with a message or DLE
// EOT; a received message is acknowledged with DLE ACK after the turnaround
// delay, and the next station is polled. An online station gets three polls
// before it counts as offline; an offline one is polled at most every 5 s;
// with no station ready the line is checked again every 2500 ms.
//
// Stations are added and removed from the driver's threads while the link
// runs: the station map is guarded by a critical section. Everything else
// runs on the port's thread; AddStation only arms the timer, and the poll
// follows there. The handler hears TxMessageComplete(station, 1) for an
// acknowledged message and TxMessageFailed(2) for one that was not, or that
// a repeated poll or a bad frame left unsent.
#include "CommProtocolDF1.h"
#include "DF1HalfDuplexConfig.h"
#include "IOTxFrameBuffer.h"
#include "ZVCriticalSection.h"
#include "ZVTimestamp.h"

#include <atomic>
#include <map>

class CMessageDecoderDF1;

class COMMPROTOCOLS_API CommProtocolDF1HalfDuplexMaster : public CommProtocolDF1 {
public:
    static constexpr int NoStationsCheckMs = 2500;
    static constexpr long long OfflinePollPeriodMs = 5000;
    static constexpr unsigned int MinMessageLength = 6;

    enum State : int {
        StateNotConnected = 0,
        StateNoStationsOnline = 1,
        StateSending = 2,
        StatePolling = 3,
        StatePollingTxDelay = 4,
        StatePollingDelayAck = 5,
        StatePollingPendingSend = 6,
        StatePollingPendingSendTxDelay = 7,
        StatePollingPendingSendDelayAck = 8,
    };

    struct StationData {
        bool online = true;
        CZVTimestamp offlineSince;
        // Polls before the station counts as offline.
        unsigned char pollAttempts = 1;
        // Destination, command, TNS low and high of the last accepted message.
        unsigned char replyKey[4] = {0, 0, 0, 0};

        void SetOnline();
        void SetOffline();
        // Online, or offline for more than 4999 ms.
        bool IsReadyToPoll() const;
    };

    // The name gets " DF1 HD" appended; the protocol id is 0. The decoder is
    // owned (null: a half-duplex decoder of 1024 bytes with the config's
    // check).
    CommProtocolDF1HalfDuplexMaster(CFullDuplexIO* io, CCommMessageHandler* handler, std::string const& name,
                                    CMessageDecoderDF1* decoder, DF1HalfDuplexConfig config, bool verbose);

    // Leaves "Not connected" and polls the next station.
    void StartPolling();
    // From any thread. A new station starts online; with no station ready,
    // the timer is armed for now so that the poll runs on the port's thread.
    void AddStation(unsigned char station);
    void RemoveStation(unsigned char station);
    // False for an unknown station.
    bool IsSlaveOnline(unsigned char station);

    // The frame holds one DF1 application message (destination, source,
    // command, status, TNS low, TNS high, ...); it goes when the polling
    // allows. A second call before the first ends replaces it.
    void SendDataMessage(IOTxFrameBuffer const& frame, MessageHintsSend const& hints) override;
    // Nothing: polling goes on.
    void IOLinkFailed() override;
    void ProcessCommProtocolTimeout() override;

    State GetState() const { return m_State.load(); }
    static char const* GetStateDescription(int state);

private:
    void LogState(char const* what);
    void SendNextFrame() override;
    void SendTxFrame();
    void SendPollFrame();
    void PollNewStation(unsigned char station);
    void PollNextStation();
    void ProcessRxFrame(int result, unsigned int consumed) override;
    void ProcessRxMessage(unsigned int frameLength);
    void AfterRxMessage();
    bool IsPendingSendState() const;
    void DropPendingMessage();

    DF1HalfDuplexConfig m_Config;
    std::atomic<State> m_State {StateNotConnected};
    std::map<unsigned char, StationData> m_Stations;
    CZVCriticalSection m_StationLock;
    IOTxFrameBuffer m_PollFrame;
    IOTxFrameBuffer m_MessageFrame;
    bool m_bAckDue = false;
    bool m_bPollDue = false;
    bool m_bMessageDue = false;
    unsigned char m_PolledStation = 0;
    unsigned char m_PollCount = 0;
    unsigned char m_Destination = 0;
    unsigned short m_Tns = 0;
    unsigned char m_SendCount = 0;
};
