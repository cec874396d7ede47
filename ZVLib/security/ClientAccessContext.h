#pragma once

// What a request handler carries for the client it serves: the client's
// resolved rights, user name, network address, whether tag tracking events
// are logged for it, and its data format settings. A value type.
//
// The context travels from the client library to the server. A server never
// takes rights or a user name from the wire: LoadAccessContext reads them
// and drops them, keeping the ones the server resolved from the logged-on
// user's token (SetFromUserAccessToken, or the token form of the load).

#include "DataFormatSettings.h"
#include "SecuritySettingsAccessRights.h"
#include "ZVLibExport.h"

#include <cstdint>
#include <string>

class CBinaryInput;
class CBinaryOutput;
class CSecuritySettings;
class CZVLocale;
class CZVTimeZone;
class CZVUserAccessToken;

class ZVLIB_API CClientAccessContext {
public:
    // Most zone masks a reader keeps; writers always send four.
    static constexpr unsigned WireZoneCount = 4;

    // A client link's context: no rights, no user name, that address.
    explicit CClientAccessContext(std::string const& clientAddress);
    // An internal user's context: that name and world mask, zones 0, no
    // address.
    CClientAccessContext(char const* userName, uint32_t worldRights);
    CClientAccessContext(CClientAccessContext const& other);
    CClientAccessContext& operator=(CClientAccessContext const& other);
    ~CClientAccessContext();

    void SetClientAddress(std::string const& address) { m_ClientAddress = address; }
    // The first length bytes of name (a null name gives an empty one).
    void SetUserName(char const* name, uint32_t length);
    void SetDataFormatSettings(CDataFormatSettings const& settings) { m_DataFormatSettings = settings; }
    void SetEnableTrackingEvents(bool enable) { m_bTrackingEventsEnabled = enable; }
    // User name from the token ("Guest" for a null token) and the rights the
    // settings resolve for it.
    void SetFromUserAccessToken(CZVUserAccessToken* token, CSecuritySettings const& settings);

    std::string const& GetCurrentUserName() const { return m_UserName; }
    std::string const& GetClientAddress() const { return m_ClientAddress; }
    CDataFormatSettings const& GetDataFormatSettings() const { return m_DataFormatSettings; }
    CZVTimeZone const& GetClientTimeZone() const { return m_DataFormatSettings.GetTimeZone(); }
    CZVLocale const& GetClientLocale() const { return m_DataFormatSettings.GetLocale(); }
    bool GetEnableTrackingEvents() const { return m_bTrackingEventsEnabled; }

    // True when tracking events are enabled and the tag's own setting is not 0.
    bool LogTagTrackingEvent(uint16_t setting) const;

    // The wire form: uint32 world mask, uint8 zone count (4), the zone masks,
    // client address, user name, then the data format settings of that link
    // version. The tracking flag is not sent.
    bool SaveAccessContext(uint16_t protocolVersion, CBinaryOutput& out) const;
    // Server side: reads the wire form, takes the address and the data format
    // settings, and drops the rights and the user name sent by the client
    // (this context keeps its own). Throws as the binary input does; nothing
    // changes when it throws.
    void LoadAccessContext(uint16_t protocolVersion, CBinaryInput& in);
    // Server side at logon: LoadAccessContext, then SetFromUserAccessToken.
    void LoadAccessContext(uint16_t protocolVersion, CBinaryInput& in, CZVUserAccessToken* token,
                           CSecuritySettings const& settings);
    // Takes every field from the wire, rights and user name included. Only
    // for a context that comes from a peer the caller has authenticated as a
    // trusted server, never from a client.
    void LoadTrustedAccessContext(uint16_t protocolVersion, CBinaryInput& in);

    // The client's rights, read and written by the server core.
    CSecuritySettingsAccessRights m_Rights;

private:
    // Reads the wire form into the given fields.
    void ReadWireForm(uint16_t protocolVersion, CBinaryInput& in, CSecuritySettingsAccessRights& rights,
                      std::string& address, std::string& userName, CDataFormatSettings& settings) const;
    // The host's zone in the data format settings.
    void UseSystemTimeZone();

    std::string m_UserName;
    std::string m_ClientAddress;
    bool m_bTrackingEventsEnabled;
    CDataFormatSettings m_DataFormatSettings;
};
