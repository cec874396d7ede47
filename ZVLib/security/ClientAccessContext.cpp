/*
 * Builds a client's access context and moves it through the binary streams. Writing follows a
 * fixed order: world mask, zone masks, address, user name, format settings. Both ways of loading
 * share one reader that fills fields supplied by the caller; they differ in which of those fields
 * they then copy into the members. The logon form runs the plain load first and resolves rights
 * and name from the token afterwards.
 */
#include "ClientAccessContext.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "SecuritySettings.h"
#include "ZVUserAccessToken.h"
#include "detail/BinaryOutputUInt32Detail.h"

namespace {

using BinaryOutputUInt32Detail::WriteUInt32;

} // namespace

CClientAccessContext::CClientAccessContext(std::string const& clientAddress)
    : m_ClientAddress(clientAddress), m_bTrackingEventsEnabled(true)
{
    UseSystemTimeZone();
}

CClientAccessContext::CClientAccessContext(char const* userName, uint32_t worldRights)
    : m_Rights(worldRights), m_UserName(userName != nullptr ? userName : ""), m_bTrackingEventsEnabled(true)
{
    UseSystemTimeZone();
}

CClientAccessContext::CClientAccessContext(CClientAccessContext const& other) = default;

CClientAccessContext& CClientAccessContext::operator=(CClientAccessContext const& other) = default;

CClientAccessContext::~CClientAccessContext() = default;

void CClientAccessContext::UseSystemTimeZone()
{
    m_DataFormatSettings.GetTimeZone().UseCurrentTimeZone();
}

void CClientAccessContext::SetUserName(char const* name, uint32_t length)
{
    if (name == nullptr)
        m_UserName.clear();
    else
        m_UserName.assign(name, length);
}

void CClientAccessContext::SetFromUserAccessToken(CZVUserAccessToken* token, CSecuritySettings const& settings)
{
    settings.GetAccessRightsForUser(token, m_Rights);
    // The rights were resolved one step earlier for a null token too, so a guest gets whatever the
    // settings grant; only the name needs this choice.
    if (token == nullptr)
        m_UserName = "Guest";
    else
        m_UserName.assign(token->UserName().Get(), token->UserName().Length());
}

bool CClientAccessContext::LogTagTrackingEvent(uint16_t setting) const
{
    return m_bTrackingEventsEnabled && setting != 0;
}

bool CClientAccessContext::SaveAccessContext(uint16_t protocolVersion, CBinaryOutput& out) const
{
    uint8_t const zoneCount = WireZoneCount;
    bool ok = WriteUInt32(out, m_Rights.GetWorldRights()) && out.Write(&zoneCount, 1);
    // The first failed write stops the loop and, through ok, everything after it, so after false
    // the stream may hold part of a context.
    for (unsigned zone = 0; zone < WireZoneCount && ok; ++zone)
        ok = WriteUInt32(out, m_Rights.GetZoneRights(zone));
    ok = ok && out.WriteWString(m_ClientAddress) && out.WriteWString(m_UserName);
    if (ok)
        m_DataFormatSettings.SaveDataFormatSettings(protocolVersion, out);
    return ok;
}

void CClientAccessContext::ReadWireForm(uint16_t protocolVersion, CBinaryInput& in,
                                        CSecuritySettingsAccessRights& rights, std::string& address,
                                        std::string& userName, CDataFormatSettings& settings) const
{
    uint32_t world = 0;
    uint8_t zoneCount = 0;
    in >> world >> zoneCount;
    rights.Reset();
    rights.SetWorldRights(world);
    // The count comes from the stream, not from WireZoneCount, and every mask it announces has to
    // be consumed: with a count of 6, skipping the last two would make the address be read from
    // mask bytes.
    for (unsigned zone = 0; zone < zoneCount; ++zone) {
        uint32_t mask = 0;
        in >> mask;
        // Masks beyond the four zones have no zone to go to.
        rights.SetZoneRights(zone, mask);
    }
    in >> address >> userName;
    settings.LoadDataFormatSettings(protocolVersion, in);
}

void CClientAccessContext::LoadAccessContext(uint16_t protocolVersion, CBinaryInput& in)
{
    CSecuritySettingsAccessRights ignoredRights;
    std::string ignoredUserName;
    std::string address;
    // Starts from the current settings, and the reader works on this copy, so an exception part
    // way leaves the member as it was.
    CDataFormatSettings settings(m_DataFormatSettings);
    ReadWireForm(protocolVersion, in, ignoredRights, address, ignoredUserName, settings);
    m_ClientAddress = std::move(address);
    m_DataFormatSettings = settings;
}

void CClientAccessContext::LoadAccessContext(uint16_t protocolVersion, CBinaryInput& in, CZVUserAccessToken* token,
                                             CSecuritySettings const& settings)
{
    // Must come first: if the stream throws, the rights and the name have not been touched yet.
    LoadAccessContext(protocolVersion, in);
    SetFromUserAccessToken(token, settings);
}

void CClientAccessContext::LoadTrustedAccessContext(uint16_t protocolVersion, CBinaryInput& in)
{
    CSecuritySettingsAccessRights rights;
    std::string userName;
    std::string address;
    CDataFormatSettings settings(m_DataFormatSettings);
    ReadWireForm(protocolVersion, in, rights, address, userName, settings);
    m_Rights = rights;
    m_ClientAddress = std::move(address);
    m_UserName = std::move(userName);
    m_DataFormatSettings = settings;
}
