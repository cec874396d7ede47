#pragma once

// The redundancy state of a server, as its state manager keeps it and sends
// it to clients and to its partner. Clients decide from IsMainState whether
// the server they talk to is the active one.
#include "CommonModelExport.h"

class CBinaryInput;
class CBinaryOutput;
class CDataFormatSettings;
class CTextOutput;

class COMMON_MODEL_API ServerState {
public:
    enum ServerStateValues : int {
        Start = 0,
        SingleServer = 1,
        FirstPartnerConnect = 2,
        MainWithoutStandby = 3,
        MainWithoutStandbyConnecting = 4,
        MainWithStandbyWaitingForStandby = 5,
        MainWithStandbyTransferring = 6,
        StandbySynchronising = 7,
        StandbyWaitForMain = 8,
        StandbyWaitForMainConnecting = 9,
        StandbySynchronised = 10,
        StandbyVersionError = 11,
        FailOverConfigurationError = 12,
        Disconnecting = 13,
    };

    // Most characters of a display text.
    static constexpr unsigned int MaxDisplayText = 79;

    ServerState() = default;
    ServerState(ServerStateValues state) : m_State(state) {}

    ServerStateValues GetState() const { return m_State; }
    void SetState(ServerStateValues state) { m_State = state; }
    bool operator==(ServerState const& other) const { return m_State == other.m_State; }

    // Single server and the main states with or without a standby (1, 3-6).
    bool IsMainState() const;
    // The state's name ("SingleServer", ...; "???" for a value out of range).
    char const* ToText() const;
    // The state's display text in the settings' language (English when
    // settings is null), at most 79 characters.
    void PrintDisplayText(CDataFormatSettings const* settings, CTextOutput& out) const;

    // The state as one byte; the reader keeps whatever byte it reads.
    void SaveServerState(CBinaryOutput& out) const;
    void LoadServerState(CBinaryInput& in);

private:
    ServerStateValues m_State = Start;
};
