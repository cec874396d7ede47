/*
 * Classifies a server state, turns it into text and stores it as one byte. Both text methods go
 * through TextOf, which maps the state to a row of a fixed table and covers values outside it.
 * Loading accepts whatever byte arrives, so that lookup is where unknown values are caught.
 */
#include "ServerState.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "CommonModelModule.h"
#include "DataFormatSettings.h"
#include "TextOutput.h"
#include "ZVLocale.h"
#include "ZVModule.h"

namespace {

struct StateText {
    char const* name;
    unsigned int messageId;
    char const* english; // used when the module's table lacks the message
};

// Indexed by the numeric state, so the rows must stay in the order of ServerStateValues: state 7
// picks the eighth row, StandbySynchronising. A new state needs its row at the same position.
// States may share a message, as 3 and 4 do with 107, while their names stay distinct.
StateText const g_States[] = {
    {"Start", 112, "Unknown state"},
    {"SingleServer", 106, "Server running in standalone mode"},
    {"FirstPartnerConnect", 113, "Searching for partner server"},
    {"MainWithoutStandby", 107, "Active server running without a standby server"},
    {"MainWithoutStandbyConnecting", 107, "Active server running without a standby server"},
    {"MainWithStandbyWaitingForStandby", 108, "Active server running with a standby server"},
    {"MainWithStandbyTransferring", 108, "Active server running with a standby server"},
    {"StandbySynchronising", 110, "Standby server synchronising to an active server"},
    {"StandbyWaitForMain", 109, "Standby server waiting for the active server"},
    {"StandbyWaitForMainConnecting", 109, "Standby server waiting for the active server"},
    {"StandbySynchronised", 111, "Standby server synchronised to an active server"},
    {"StandbyVersionError", 114, "Standby server cannot synchronize to a newer version active server"},
    {"FailOverConfigurationError", 105, "Server standby is not configured correctly"},
    {"Disconnecting", 115, "Disconnecting from partner server for server shutdown"},
};

StateText const g_Unknown = {"???", 112, "Unknown state"};

StateText const& TextOf(int state)
{
    if (state < 0 || state >= static_cast<int>(sizeof g_States / sizeof g_States[0]))
        return g_Unknown;
    return g_States[state];
}

} // namespace

bool ServerState::IsMainState() const
{
    switch (m_State) {
    case SingleServer:
    case MainWithoutStandby:
    case MainWithoutStandbyConnecting:
    case MainWithStandbyWaitingForStandby:
    case MainWithStandbyTransferring:
        return true;
    default:
        return false;
    }
}

char const* ServerState::ToText() const
{
    return TextOf(m_State).name;
}

void ServerState::PrintDisplayText(CDataFormatSettings const* settings, CTextOutput& out) const
{
    StateText const& text = TextOf(m_State);
    // One byte more than the longest text, for the terminator.
    char buffer[MaxDisplayText + 1];
    CZVLocale const english;
    unsigned const n = g_CommonModelModule.LoadResourceString(settings != nullptr ? settings->GetLocale() : english,
                                                              text.messageId, buffer, sizeof buffer);
    // A length of 0 means no message was loaded, so the built-in English text is used. The text is
    // passed as an argument, not as the format, so a percent sign in it prints literally.
    out.Print("%s", n > 0 ? buffer : text.english);
}

void ServerState::SaveServerState(CBinaryOutput& out) const
{
    out << static_cast<unsigned char>(m_State);
}

void ServerState::LoadServerState(CBinaryInput& in)
{
    unsigned char state = 0;
    in >> state;
    m_State = static_cast<ServerStateValues>(state);
}
