/*
 * Converts between a connection's settings and their text form, a server name followed by elements
 * separated by semicolons. ParseLinkParameters resets the settings and feeds each later piece to
 * ParseElement, which may descend into a query behind the user name or behind NotifyAlarms.
 * FormatLinkParameters writes the text back, leaving out defaults and the password. The remaining
 * methods derive display names, a cache name and a sort order from the same fields.
 */
#include "LinkParameters.h"

#include <sys/socket.h>

#include <cctype>
#include <charconv>
#include <cstring>

#include "PasswordMasterKey.h"
#include "TextOutput.h"
#include "TextOutputString.h"
#include "ZVSecureWString.h"

namespace {

bool EqualNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    // The casts matter: std::tolower is undefined for negative values, which a plain char can hold
    // for non-ASCII bytes.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

// A whole text as a decimal number of the target type.
template <typename T>
bool ParseDecimal(std::string_view text, T& value)
{
    // Parsed into a local, so a failure leaves the caller's value as it was. The whole text must
    // be consumed: "12x" fails because parsing stops at the x, and so do an empty text, a leading
    // space and a number too large for the type.
    T parsed {};
    char const* end = text.data() + text.size();
    auto result = std::from_chars(text.data(), end, parsed);
    if (text.empty() || result.ec != std::errc() || result.ptr != end)
        return false;
    value = parsed;
    return true;
}

// Calls parse for every piece of text between separators, including empty
// ones; true when every call was.
template <typename Parse>
bool ForEachPiece(std::string_view text, char separator, Parse parse)
{
    // A failed piece does not end the loop, so the pieces after it still take effect. "a;;b"
    // yields "a", "" and "b", and an empty text yields one empty piece.
    bool ok = true;
    for (;;) {
        size_t const at = text.find(separator);
        if (!parse(text.substr(0, at)))
            ok = false;
        if (at == std::string_view::npos)
            return ok;
        text.remove_prefix(at + 1);
    }
}

struct LogLevelName {
    char const* name;
    ServerLinkLogging level;
};

constexpr LogLevelName LogLevelNames[] = {
    {"None", ServerLinkLogNone},
    {"Request", ServerLinkLogRequest},
    {"ReadWrite", ServerLinkLogReadWrite},
    {"Data", ServerLinkLogData},
};

// Reduces the result to -1, 0 or 1, the same values CompareNumbers gives.
int Compare(std::string const& a, std::string const& b)
{
    int const c = a.compare(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Compares rather than subtracts, as a difference could overflow or wrap.
template <typename T>
int CompareNumbers(T a, T b)
{
    return a < b ? -1 : a > b ? 1 : 0;
}

} // namespace

CLinkParameters::CLinkParameters()
{
    ResetParameters();
}

// The server name is left alone; SetLocalhost and ParseLinkParameters both assign it right after
// the reset.
void CLinkParameters::ResetParameters()
{
    m_ConnectionName.clear();
    m_Port = DefaultPort;
    m_ProtocolFamily = 0;
    m_SecurityMethod = SecurityIntegrated;
    m_UserName.clear();
    m_Password.Clear();
    m_LogLevel = ServerLinkLogDefault;
    m_Timeout = DefaultTimeout;
    m_bNotifyAlarms = false;
    m_QueryInterval = DefaultQueryInterval;
    m_MinimumSeverity = DefaultMinimumSeverity;
    m_bDelayBetweenSendAndReceive = false;
}

void CLinkParameters::SetLocalhost()
{
    ResetParameters();
    m_ServerName = "localhost";
}

void CLinkParameters::SetPortNumber(int port)
{
    // The port is kept as text, the form in which it is parsed, printed and compared with
    // DefaultPort.
    m_Port = std::to_string(port);
}

void CLinkParameters::EnableNotifyAlarms(int32_t interval, int32_t minimumSeverity)
{
    m_bNotifyAlarms = true;
    m_QueryInterval = interval;
    m_MinimumSeverity = minimumSeverity;
}

void CLinkParameters::SetNoAuthentication()
{
    // The credentials go too, so none from an earlier logon setting linger.
    m_SecurityMethod = SecurityNone;
    m_UserName.clear();
    m_Password.Clear();
}

bool CLinkParameters::SetLogonAuthentication(std::string const& userName, PasswordMasterKey const* key,
                                             CZVSecureWString const& password)
{
    m_SecurityMethod = SecurityUserNameAndPassword;
    // The user name may carry a query with its own Pass element, so the explicit password is
    // stored afterwards and wins. Both steps run even if the first fails; a null key leaves the
    // stored password unchanged and makes the result false.
    bool const userOk = SetUserName(key, userName);
    bool const passwordOk = key != nullptr && m_Password.SetPassword(*key, true, password);
    return userOk && passwordOk;
}

// Anything behind the first question mark is read as further elements: "op?Server=db1&Port=9000"
// gives user "op", server "db1" and port "9000". A User element in the query leads back here, but
// with a shorter text each time, so the recursion ends.
bool CLinkParameters::SetUserName(PasswordMasterKey const* key, std::string_view text)
{
    size_t const query = text.find('?');
    m_UserName = std::string(text.substr(0, query));
    if (query == std::string_view::npos)
        return true;
    return ForEachPiece(text.substr(query + 1), '&',
                        [&](std::string_view element) { return ParseElement(key, element, true); });
}

bool CLinkParameters::StorePassword(PasswordMasterKey const* key, std::string_view text)
{
    if (key == nullptr)
        return false;
    // The plain text is copied only into a secure string, and the member receives it through the
    // key.
    CZVSecureWString password;
    password.Set(text.data(), static_cast<unsigned>(text.size()));
    return m_Password.SetPassword(*key, true, password);
}

bool CLinkParameters::ParseLinkParameters(PasswordMasterKey const* key, CZVSecureWString const& text)
{
    return ParseLinkParameters(key, text.Get(), text.Length());
}

bool CLinkParameters::ParseLinkParameters(PasswordMasterKey const* key, char const* text)
{
    // A null text counts as empty, so it resets the settings and clears the server name.
    return ParseLinkParameters(key, text, text != nullptr ? static_cast<unsigned>(std::strlen(text)) : 0);
}

bool CLinkParameters::ParseLinkParameters(PasswordMasterKey const* key, char const* text, unsigned length)
{
    ResetParameters();
    std::string_view all(text != nullptr ? text : "", text != nullptr ? length : 0);
    // The text ends at a NUL, as a C string does: the readers of a C string
    // and of a pointer and length read the same parameters, and the text
    // printed from them (which cannot hold a NUL) reads back the same.
    all = all.substr(0, all.find('\0'));
    // The first piece is the server name even when it is empty or contains an equals sign. False
    // means that some element was not understood; the others have still been applied.
    bool first = true;
    return ForEachPiece(all, ';', [&](std::string_view element) {
        if (first) {
            first = false;
            m_ServerName = std::string(element);
            return true;
        }
        return ParseElement(key, element, false);
    });
}

bool CLinkParameters::ParseNotifyAlarms(std::string_view element)
{
    // Set before the query is read, so a bad item makes the result false but leaves notification
    // on. A bare "NotifyAlarms?" is accepted with the current interval and severity.
    m_bNotifyAlarms = true;
    size_t const query = element.find('?');
    if (query == std::string_view::npos || query + 1 == element.size())
        return true;
    return ForEachPiece(element.substr(query + 1), '&', [&](std::string_view item) {
        static constexpr std::string_view Interval = "QueryInterval=";
        static constexpr std::string_view Severity = "MinSeverity=";
        if (StartsWithNoCase(item, Interval))
            return ParseDecimal(item.substr(Interval.size()), m_QueryInterval);
        if (StartsWithNoCase(item, Severity))
            return ParseDecimal(item.substr(Severity.size()), m_MinimumSeverity);
        return false;
    });
}

bool CLinkParameters::ParseElement(PasswordMasterKey const* key, std::string_view element, bool inUserQuery)
{
    // Tested before the split at the equals sign, because the query has equals signs of its own:
    // "NotifyAlarms?QueryInterval=5" would otherwise yield the name "NotifyAlarms?QueryInterval".
    if (StartsWithNoCase(element, "NotifyAlarms"))
        return ParseNotifyAlarms(element);
    // Only the first equals sign separates, so a value may contain more of them. An element
    // without one has an empty value.
    size_t const equals = element.find('=');
    std::string_view const name = element.substr(0, equals);
    std::string_view const value = equals == std::string_view::npos ? std::string_view() : element.substr(equals + 1);
    if (EqualNoCase(name, "Server")) {
        // A name given earlier becomes the connection's name: "plant;Server=db1" is shown as
        // "plant" and connects to "db1". Inside a user query the server is replaced without naming
        // the connection.
        if (!m_ServerName.empty() && !inUserQuery)
            m_ConnectionName = m_ServerName;
        m_ServerName = std::string(value);
        return true;
    }
    if (EqualNoCase(name, "Port")) {
        m_Port = std::string(value);
        return true;
    }
    // The value is ignored, and the later of IPV4 and IPV6 wins.
    if (EqualNoCase(name, "IPV4")) {
        m_ProtocolFamily = AF_INET;
        return true;
    }
    if (EqualNoCase(name, "IPV6")) {
        m_ProtocolFamily = AF_INET6;
        return true;
    }
    if (EqualNoCase(name, "User")) {
        m_SecurityMethod = SecurityUserNameAndPassword;
        return SetUserName(key, value);
    }
    if (EqualNoCase(name, "Pass")) {
        // Either User or Pass selects logon authentication, so their order does not matter.
        m_SecurityMethod = SecurityUserNameAndPassword;
        return StorePassword(key, value);
    }
    if (EqualNoCase(name, "LogLevel")) {
        for (LogLevelName const& entry : LogLevelNames) {
            if (EqualNoCase(value, entry.name)) {
                m_LogLevel = entry.level;
                return true;
            }
        }
        // Numbers are accepted as well as names because FormatLinkParameters prints the level as a
        // number.
        int level = 0;
        if (!ParseDecimal(value, level))
            return false;
        m_LogLevel = static_cast<ServerLinkLogging>(level);
        return true;
    }
    if (EqualNoCase(name, "Timeout"))
        return ParseDecimal(value, m_Timeout);
    if (EqualNoCase(name, "DelayBetweenSendAndReceive")) {
        m_bDelayBetweenSendAndReceive = true;
        return true;
    }
    // An empty piece matches no name and ends here, so "db1;" returns false although the server
    // name has been set.
    return false;
}

void CLinkParameters::FormatLinkParameters(CTextOutput& out) const
{
    // The connection name has to come first, so that parsing moves it back out of the server name
    // when it reaches the Server element.
    if (m_ConnectionName.empty()) {
        out.WriteString(m_ServerName);
    } else {
        out.WriteString(m_ConnectionName);
        out.WriteString(";Server=");
        out.WriteString(m_ServerName);
    }
    if (m_Port != DefaultPort)
        out.Print(";Port=%s", m_Port.c_str());
    // The password is left out, so whoever reads this text back has to supply it separately.
    if (m_SecurityMethod == SecurityUserNameAndPassword)
        out.Print(";User=%s", m_UserName.c_str());
    if (m_ProtocolFamily == AF_INET)
        out.WriteString(";IPv4");
    else if (m_ProtocolFamily == AF_INET6)
        out.WriteString(";IPv6");
    if (m_LogLevel != ServerLinkLogDefault)
        out.Print(";LogLevel=%d", static_cast<int>(m_LogLevel));
    if (m_Timeout != DefaultTimeout)
        out.Print(";Timeout=%hu", m_Timeout);
    if (m_bNotifyAlarms) {
        out.WriteString(";NotifyAlarms");
        // The first item written takes the question mark and a second one the ampersand. When the
        // interval is the default, the severity comes first and gets the question mark.
        char separator = '?';
        if (m_QueryInterval != DefaultQueryInterval) {
            out.Print("%cQueryInterval=%d", separator, m_QueryInterval);
            separator = '&';
        }
        if (m_MinimumSeverity != DefaultMinimumSeverity)
            out.Print("%cMinSeverity=%d", separator, m_MinimumSeverity);
    }
    if (m_bDelayBetweenSendAndReceive)
        out.WriteString(";DelayBetweenSendAndReceive");
}

std::string CLinkParameters::FormatLinkParameters() const
{
    CTextOutputString text;
    FormatLinkParameters(text);
    return text.MoveString();
}

void CLinkParameters::GetTargetServerName(std::string& text) const
{
    // A named connection is shown by its name alone. Otherwise the port is added when it is not
    // the default, as in "db1:9000".
    if (!m_ConnectionName.empty()) {
        text = m_ConnectionName;
        return;
    }
    text = m_ServerName;
    if (m_Port != DefaultPort)
        text += ":" + m_Port;
}

void CLinkParameters::GetDisplayInfo(std::string& text) const
{
    GetTargetServerName(text);
    if (m_ProtocolFamily == AF_INET)
        text += " IPv4";
    else if (m_ProtocolFamily == AF_INET6)
        text += " IPv6";
    if (m_SecurityMethod == SecurityUserNameAndPassword)
        text += " (" + m_UserName + ")";
}

void CLinkParameters::GetRecentConnectionListEntry(CTextOutput& out) const
{
    // A named connection is listed by name only; an unnamed one needs its full text to be usable
    // again.
    if (!m_ConnectionName.empty())
        out.WriteString(m_ConnectionName);
    else
        FormatLinkParameters(out);
}

void CLinkParameters::GetCacheName(std::string& text) const
{
    // Uses the actual server and always the port, so renaming a connection keeps its cache. The
    // text is raw; ClientAsyncServerLinkWithMetadata makes it fit for a file name.
    text = m_ServerName + "_" + m_Port;
}

bool CLinkParameters::CheckIntegrity(PasswordMasterKey const* key) const
{
    // Without a key a stored password cannot be read, so only an empty one passes. With a key the
    // password is read on trial into a secure string and then dropped.
    if (key == nullptr)
        return m_Password.IsEmpty();
    CZVSecureWString password;
    return m_Password.GetPassword(*key, password) == PasswordValue::PasswordOK;
}

int CLinkParameters::CompareLinkParams(CLinkParameters const& other) const
{
    bool const named = !m_ConnectionName.empty();
    bool const otherNamed = !other.m_ConnectionName.empty();
    // Two named connections are equal when their names are, whatever server they lead to. Unnamed
    // ones sort before named ones.
    if (named && otherNamed)
        return Compare(m_ConnectionName, other.m_ConnectionName);
    if (named != otherNamed)
        return named ? 1 : -1;
    if (int c = Compare(m_ServerName, other.m_ServerName))
        return c;
    if (int c = Compare(m_Port, other.m_Port))
        return c;
    if (int c = CompareNumbers(m_ProtocolFamily, other.m_ProtocolFamily))
        return c;
    if (int c = CompareNumbers(m_SecurityMethod, other.m_SecurityMethod))
        return c;
    // Both sides have the same security method by now, and the user name counts only where it is
    // used. Log level, timeout and alarm settings take no part, so connections that differ only in
    // those compare equal.
    if (m_SecurityMethod == SecurityUserNameAndPassword)
        return Compare(m_UserName, other.m_UserName);
    return 0;
}
