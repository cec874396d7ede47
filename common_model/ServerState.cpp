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
};

StateText const g_States[] = {
    {"Start", 112},
    {"SingleServer", 106},
    {"FirstPartnerConnect", 113},
    {"MainWithoutStandby", 107},
    {"MainWithoutStandbyConnecting", 107},
    {"MainWithStandbyWaitingForStandby", 108},
    {"MainWithStandbyTransferring", 108},
    {"StandbySynchronising", 110},
    {"StandbyWaitForMain", 109},
    {"StandbyWaitForMainConnecting", 109},
    {"StandbySynchronised", 111},
    {"StandbyVersionError", 114},
    {"FailOverConfigurationError", 105},
    {"Disconnecting", 115},
};

StateText const g_Unknown = {"???", 112};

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
    char buffer[MaxDisplayText + 1];
    CZVLocale const english;
    g_CommonModelModule.LoadResourceString(settings != nullptr ? settings->GetLocale() : english,
                                           text.messageId, buffer, sizeof buffer);
    out.Print("%s", buffer);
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
