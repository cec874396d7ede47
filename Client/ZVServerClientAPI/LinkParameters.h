#pragma once

// Where and how a client connects to a server: server name and port, address
// family, authentication method with user name and stored password, log
// level, connection time-out, alarm notification settings and a test flag.
//
// The one-line text form, elements separated by ";":
//   <server>[;Server=<server>][;Port=<port>][;User=<name>][;Pass=<password>]
//   [;IPv4|;IPv6][;LogLevel=<n|name>][;Timeout=<s>]
//   [;NotifyAlarms[?QueryInterval=<n>[&MinSeverity=<n>]]][;DelayBetweenSendAndReceive]
// When a "Server=" element follows a first element, the first element is the
// connection's display name. A user name may carry a query of further
// elements: "User=u?Port=1234&IPv6". The password is kept encrypted under the
// client's master key and is never printed.
#include <cstdint>
#include <string>
#include <string_view>

#include "PasswordValue.h"
#include "ServerLinkLogging.h"
#include "ZVServerClientAPIExport.h"

class CTextOutput;
class CZVSecureWString;
class PasswordMasterKey;

class CLIENT_API CLinkParameters {
public:
    static constexpr char const* DefaultPort = "20295";
    static constexpr uint16_t DefaultTimeout = 30;
    static constexpr int32_t DefaultQueryInterval = 300;
    static constexpr int32_t DefaultMinimumSeverity = 500;

    // Security methods.
    enum SecurityMethod : uint32_t {
        SecurityUserNameAndPassword = 0,
        SecurityIntegrated = 1,
        SecurityNone = 2,
    };

    CLinkParameters();
    CLinkParameters(CLinkParameters const&) = default;
    CLinkParameters& operator=(CLinkParameters const&) = default;

    // Every default except the server name.
    void ResetParameters();
    // Reset, server "localhost".
    void SetLocalhost();

    std::string const& GetConnectionName() const { return m_ConnectionName; }
    std::string const& GetServerName() const { return m_ServerName; }
    std::string const& GetPortNumber() const { return m_Port; }
    int16_t GetProtocolFamily() const { return m_ProtocolFamily; }
    uint32_t GetSecurityMethod() const { return m_SecurityMethod; }
    std::string const& GetUserName() const { return m_UserName; }
    PasswordValue const& GetPassword() const { return m_Password; }
    ServerLinkLogging GetLogLevel() const { return m_LogLevel; }
    uint16_t GetTimeout() const { return m_Timeout; }
    bool GetNotifyAlarms() const { return m_bNotifyAlarms; }
    int32_t GetQueryInterval() const { return m_QueryInterval; }
    int32_t GetMinimumSeverity() const { return m_MinimumSeverity; }
    bool GetDelayBetweenSendAndReceive() const { return m_bDelayBetweenSendAndReceive; }

    void SetConnectionName(std::string const& name) { m_ConnectionName = name; }
    void SetServerName(std::string const& name) { m_ServerName = name; }
    void SetPortNumber(std::string const& port) { m_Port = port; }
    void SetPortNumber(int port);
    void SetProtocolFamily(int16_t family) { m_ProtocolFamily = family; }
    void SetLogLevel(ServerLinkLogging level) { m_LogLevel = level; }
    void SetDelayBetweenSendAndReceive(bool delay) { m_bDelayBetweenSendAndReceive = delay; }
    // Sets notify alarms with the interval and minimum severity.
    void EnableNotifyAlarms(int32_t interval, int32_t minimumSeverity);
    // Method 2; user name and password cleared.
    void SetNoAuthentication();
    // Method 0, the user name (SetUserName) and the password stored under the
    // key; true only when both succeed.
    bool SetLogonAuthentication(std::string const& userName, PasswordMasterKey const* key,
                                CZVSecureWString const& password);
    // Without "?" the text is the user name; with "?" the part before it is
    // the user name and the part after it a list of elements separated by
    // "&", parsed as elements of the text form ("Server=" there does not make
    // the current server the connection name). True when all parsed.
    bool SetUserName(PasswordMasterKey const* key, std::string_view text);

    // Resets, then parses the text form; true when every element parsed (an
    // element that fails does not stop the others).
    bool ParseLinkParameters(PasswordMasterKey const* key, CZVSecureWString const& text);
    bool ParseLinkParameters(PasswordMasterKey const* key, char const* text);
    bool ParseLinkParameters(PasswordMasterKey const* key, char const* text, unsigned length);
    // The text form, without the password.
    void FormatLinkParameters(CTextOutput& out) const;
    std::string FormatLinkParameters() const;

    // The connection name when set, else the server name with ":<port>" when
    // the port is not the default.
    void GetTargetServerName(std::string& text) const;
    // The target name, " IPv4" / " IPv6", and " (<user>)" for method 0.
    void GetDisplayInfo(std::string& text) const;
    // The connection name when set, else the text form.
    void GetRecentConnectionListEntry(CTextOutput& out) const;
    // "<server>_<port>": names the client's tag-metadata cache file.
    void GetCacheName(std::string& text) const;
    // True when the stored password decrypts with the key.
    bool CheckIntegrity(PasswordMasterKey const* key) const;

    // Negative, zero or positive. Without connection names: server, port
    // (as text), family, method, then the user names when the method is 0.
    // A set without a connection name sorts before one with; two with
    // connection names compare only those.
    int CompareLinkParams(CLinkParameters const& other) const;
    bool IsSameDestination(CLinkParameters const& other) const { return CompareLinkParams(other) == 0; }

private:
    bool ParseElement(PasswordMasterKey const* key, std::string_view element, bool inUserQuery);
    bool ParseNotifyAlarms(std::string_view element);
    bool StorePassword(PasswordMasterKey const* key, std::string_view text);

    std::string m_ConnectionName;
    std::string m_ServerName;
    std::string m_Port;
    int16_t m_ProtocolFamily;
    uint32_t m_SecurityMethod;
    std::string m_UserName;
    PasswordValue m_Password;
    ServerLinkLogging m_LogLevel;
    uint16_t m_Timeout;
    bool m_bNotifyAlarms;
    int32_t m_QueryInterval;
    int32_t m_MinimumSeverity;
    bool m_bDelayBetweenSendAndReceive;
};

// Orders parameter sets for a sorted list of recent connections.
struct CompareLinkParameters {
    bool operator()(CLinkParameters const& a, CLinkParameters const& b) const
    {
        return a.CompareLinkParams(b) < 0;
    }
};
