/*
 * Turns option text into a list of libcurl settings and replays that list on a request's easy
 * handle. ParseCurlOptions pulls tokens with GetNextCurlOption, finds each option's row in the
 * sorted table, and lets the row's kind decide which entry goes into m_Values.
 * ApplyOptionsToRequest and PrintOptions walk the same list in order and tell entries apart by
 * m_pList first and m_bIsString second. A parse starts by emptying the list and nothing here takes
 * a lock, so a parse must not overlap with applying or printing on another thread.
 */
#include "ZVAsyncUrlRequestOptions.h"

#include <strings.h>

#include <cerrno>
#include <cstdlib>

#include "SystemLayerModule.h"
#include "TextOutput.h"
#include "ZVAsyncUrlRequest.h"
#include "ZVModule.h"
#include "ZVUtf8.h"

using Options = ZVAsyncUrlRequestOptions;

// Sorted by long name ignoring case; FindCurlOption searches it by halves.
Options::OptionMetadata const Options::g_Options[Options::g_OptionCount] = {
    {nullptr, "--anyauth", KindBitmask, CURLOPT_HTTPAUTH, CURLAUTH_ANY},
    {"a", "--append", KindFlag, CURLOPT_APPEND, 0},
    {nullptr, "--basic", KindBitmask, CURLOPT_HTTPAUTH, CURLAUTH_BASIC},
    {nullptr, "--ciphers", KindString, CURLOPT_SSL_CIPHER_LIST, 0},
    {nullptr, "--connect-timeout", KindInteger, CURLOPT_CONNECTTIMEOUT, 0},
    {nullptr, "--crlf", KindFlag, CURLOPT_CRLF, 0},
    {nullptr, "--digest", KindBitmask, CURLOPT_HTTPAUTH, CURLAUTH_DIGEST},
    {nullptr, "--disallow-username-in-url", KindFlag, CURLOPT_DISALLOW_USERNAME_IN_URL, 0},
    {nullptr, "--ftp-port", KindString, CURLOPT_FTPPORT, 0},
    {nullptr, "--ftp-pret", KindFlag, CURLOPT_FTP_USE_PRET, 0},
    {nullptr, "--mail-auth", KindString, CURLOPT_MAIL_AUTH, 0},
    {nullptr, "--mail-from", KindString, CURLOPT_MAIL_FROM, 0},
    {nullptr, "--mail-rcpt", KindStringList, CURLOPT_MAIL_RCPT, 0},
    {"m", "--max-time", KindInteger, CURLOPT_TIMEOUT, 0},
    {nullptr, "--negotiate", KindBitmask, CURLOPT_HTTPAUTH, CURLAUTH_NEGOTIATE},
    {nullptr, "--ntlm", KindBitmask, CURLOPT_HTTPAUTH, CURLAUTH_NTLM},
    {nullptr, "--ntlm-wb", KindBitmask, CURLOPT_HTTPAUTH, CURLAUTH_NTLM_WB},
    {nullptr, "--oauth2-bearer", KindString, CURLOPT_XOAUTH2_BEARER, 0},
    {nullptr, "--path-as-is", KindFlag, CURLOPT_PATH_AS_IS, 0},
    {nullptr, "--post301", KindBitmask, CURLOPT_POSTREDIR, CURL_REDIR_POST_301},
    {nullptr, "--post302", KindBitmask, CURLOPT_POSTREDIR, CURL_REDIR_POST_302},
    {nullptr, "--post303", KindBitmask, CURLOPT_POSTREDIR, CURL_REDIR_POST_303},
    {nullptr, "--proto-default", KindString, CURLOPT_DEFAULT_PROTOCOL, 0},
    {"x", "--proxy", KindString, CURLOPT_PROXY, 0},
    {nullptr, "--tcp-fastopen", KindFlag, CURLOPT_TCP_FASTOPEN, 0},
    {nullptr, "--tftp-no-options", KindFlag, CURLOPT_TFTP_NO_OPTIONS, 0},
};

namespace {

// A token is shown whole up to this many bytes, else cut with "...".
constexpr size_t MaxShownToken = 62;
// A token of 63 bytes is the shortest one cut: it becomes 60 bytes plus three dots, so no shown
// token is longer than 63 bytes.
constexpr size_t ShownTokenPrefix = 60;

// The names PrintOptions gives; other options print as "???".
struct OptionName {
    CURLoption m_Option;
    char const* m_pName;
};
constexpr OptionName OptionNames[] = {
    {CURLOPT_TIMEOUT, "CURLOPT_TIMEOUT"},
    {CURLOPT_APPEND, "CURLOPT_APPEND"},
    {CURLOPT_CONNECTTIMEOUT, "CURLOPT_CONNECTTIMEOUT"},
    {CURLOPT_HTTPAUTH, "CURLOPT_HTTPAUTH"},
    {CURLOPT_POSTREDIR, "CURLOPT_POSTREDIR"},
    {CURLOPT_PROXY, "CURLOPT_PROXY"},
    {CURLOPT_SSL_CIPHER_LIST, "CURLOPT_SSL_CIPHER_LIST"},
    {CURLOPT_MAIL_FROM, "CURLOPT_MAIL_FROM"},
    {CURLOPT_MAIL_RCPT, "CURLOPT_MAIL_RCPT"},
    {CURLOPT_MAIL_AUTH, "CURLOPT_MAIL_AUTH"},
};

char const* OptionNameOf(CURLoption option)
{
    for (OptionName const& name : OptionNames) {
        if (name.m_Option == option)
            return name.m_pName;
    }
    return "???";
}

// The token as placed in a message: cut to 60 bytes (never inside a UTF-8
// sequence) and "..." when longer than 62 bytes.
std::string ShownToken(std::string const& token)
{
    if (token.size() <= MaxShownToken)
        return token;
    size_t length = ShownTokenPrefix;
    // token[length] is the first byte to be dropped. If it is a continuation byte (10xxxxxx), the
    // cut would split a character, so step back to that character's first byte. With a three-byte
    // character at bytes 59 to 61, length goes from 60 to 59 and the whole character is dropped.
    while (length > 0 && (static_cast<unsigned char>(token[length]) & 0xC0) == 0x80)
        --length;
    return token.substr(0, length) + "...";
}

void FormatMessage(CZVLocale const& locale, std::string& error, unsigned id, std::string const& token)
{
    // The temporary from ShownToken lives until the end of this statement, so its c_str() stays
    // valid for the whole call.
    GetSystemLayerModule().FormatResourceString(locale, error, id, ShownToken(token).c_str());
}

// A proxy URL with the password of its user part replaced by "***". Every
// "@" after the scheme counts as the end of the user part, so a password
// holding one is hidden too.
std::string MaskProxyPassword(std::string const& proxy)
{
    size_t start = proxy.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    size_t const at = proxy.rfind('@');
    if (at == std::string::npos || at < start)
        return proxy;
    // The first colon ends the user name. One that comes after the "@" belongs to the port, as in
    // "joe@host:80", where there is no password to hide.
    size_t const colon = proxy.find(':', start);
    if (colon == std::string::npos || colon > at)
        return proxy;
    return proxy.substr(0, colon + 1) + "***" + proxy.substr(at);
}

// The value as printed: secrets never reach a diagnostic output.
std::string PrintableText(Options::OptionValue const& value)
{
    if (value.m_Option == CURLOPT_XOAUTH2_BEARER)
        return "***";
    if (value.m_Option == CURLOPT_PROXY)
        return MaskProxyPassword(value.m_Text);
    return value.m_Text;
}

} // namespace

ZVAsyncUrlRequestOptions::~ZVAsyncUrlRequestOptions()
{
    ClearCurlOptions();
}

// OptionValue has no destructor that frees its list, so entries must leave m_Values through here;
// erasing one directly would leak its curl_slist.
void ZVAsyncUrlRequestOptions::ClearCurlOptions()
{
    for (OptionValue& value : m_Values) {
        if (value.m_pList != nullptr)
            curl_slist_free_all(value.m_pList);
        value.m_pList = nullptr;
    }
    m_Values.clear();
}

// Compares with four fixed characters instead of calling isspace, so the C locale has no influence
// and a negative char (a UTF-8 byte) does no harm.
bool ZVAsyncUrlRequestOptions::IsWhitespace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Returns true with an empty token for a bare pair of quotes, so callers must test for empty as
// well as for false. A quote that is never closed runs to the end of the text.
bool ZVAsyncUrlRequestOptions::GetNextCurlOption(char const*& position, char const* end, std::string& token)
{
    token.clear();
    while (position < end && IsWhitespace(*position))
        ++position;
    if (position >= end)
        return false;
    bool quoted = false;
    while (position < end) {
        char const c = *position;
        // Quotes only switch the mode and do not end a token, so a'b c'd yields the single token
        // "ab cd". There is no escape for a literal single quote.
        if (c == '\'') {
            quoted = !quoted;
            ++position;
            continue;
        }
        // Position is left on the white space; the next call skips it.
        if (!quoted && IsWhitespace(c))
            break;
        // Malformed UTF-8 becomes U+FFFD.
        zv_append_codepoint_to_zvstring(zv_codepoint_from_zvchar(position, end), token);
    }
    return true;
}

// Halves the range [low, high) until it is empty. With 26 rows, "--proxy" is compared with rows
// 13, 20 and 23 and found at the last. A row out of order could make its neighbours unfindable, so
// new rows go in at their sorted place and g_OptionCount grows with them.
ZVAsyncUrlRequestOptions::OptionMetadata const* ZVAsyncUrlRequestOptions::FindCurlOption(std::string const& longName)
{
    unsigned low = 0;
    unsigned high = g_OptionCount;
    while (low < high) {
        unsigned const middle = (low + high) / 2;
        int const order = strcasecmp(longName.c_str(), g_Options[middle].m_pLongName);
        if (order == 0)
            return &g_Options[middle];
        if (order < 0)
            high = middle;
        else
            low = middle + 1;
    }
    return nullptr;
}

// The pointer stays valid while entries are appended, because std::list does not move its
// elements, but not after ClearCurlOptions.
ZVAsyncUrlRequestOptions::OptionValue* ZVAsyncUrlRequestOptions::FindOption(CURLoption option)
{
    for (OptionValue& value : m_Values) {
        if (value.m_Option == option)
            return &value;
    }
    return nullptr;
}

// One entry per option is needed because a second curl_easy_setopt replaces the first value.
// "--basic --digest" must therefore end as one CURLOPT_HTTPAUTH entry with both bits, or only
// digest would remain.
void ZVAsyncUrlRequestOptions::AddBitmaskOption(CURLoption option, unsigned long bits)
{
    if (OptionValue* value = FindOption(option)) {
        // The OR is done on unsigned values; the result is stored as long, the type
        // curl_easy_setopt reads for numeric options.
        value->m_Number = static_cast<long>(static_cast<unsigned long>(value->m_Number) | bits);
        return;
    }
    m_Values.push_back(OptionValue {option, false, static_cast<long>(bits), std::string(), nullptr});
}

bool ZVAsyncUrlRequestOptions::AddStringListOption(OptionMetadata const* metadata, std::string const& text)
{
    OptionValue* value = FindOption(metadata->m_Option);
    // With a null list this starts a new one; otherwise it extends the old one and returns the
    // same head. The text is copied, so the caller may reuse its string.
    curl_slist* list = curl_slist_append(value != nullptr ? value->m_pList : nullptr, text.c_str());
    if (list == nullptr)
        return false;
    // Stored only after the null check: on failure the old list is still intact and must stay
    // owned by its entry.
    if (value != nullptr)
        value->m_pList = list;
    else
        m_Values.push_back(OptionValue {metadata->m_Option, false, 0, std::string(), list});
    return true;
}

bool ZVAsyncUrlRequestOptions::ParseCurlOptions(CZVLocale const& locale, std::string const& text, std::string& error)
{
    ClearCurlOptions();
    error.clear();
    char const* position = text.data();
    char const* const end = position + text.size();
    std::string token;
    std::string value;
    while (GetNextCurlOption(position, end, token)) {
        // An option is expected here, so a stray value such as the second "30" in "--max-time 30
        // 30" ends up in this branch, as does an empty quoted token.
        if (token.empty() || token[0] != '-') {
            FormatMessage(locale, error, ZVSYS_MSG_UNEXPECTED_OPTION, token);
            return false;
        }
        OptionMetadata const* metadata = FindCurlOption(token);
        if (metadata == nullptr) {
            FormatMessage(locale, error, ZVSYS_MSG_INVALID_OPTION, token);
            return false;
        }
        switch (metadata->m_Kind) {
        case KindBitmask:
            AddBitmaskOption(metadata->m_Option, metadata->m_Value);
            break;
        case KindFlag:
            // A repeated flag, number or string adds another entry instead of changing the first.
            // As entries are applied in order, the last one wins.
            m_Values.push_back(OptionValue {metadata->m_Option, false, 1, std::string(), nullptr});
            break;
        default:
            // A value may not begin with "-", since it is then taken for the next option:
            // "--max-time --crlf" reports a missing value for "--max-time". Quoting makes no
            // difference, as the quotes are already gone from the token.
            if (!GetNextCurlOption(position, end, value) || value.empty() || value[0] == '-') {
                FormatMessage(locale, error, ZVSYS_MSG_MISSING_OPTION_VALUE, token);
                return false;
            }
            if (metadata->m_Kind == KindInteger) {
                char* stop = nullptr;
                // strtol sets errno on overflow but does not reset it on success, so an old ERANGE
                // would make a good number look bad.
                errno = 0;
                long const number = std::strtol(value.c_str(), &stop, 10);
                // The whole token must be used up: for "30s" stop points at the "s" and the value
                // is refused.
                if (stop != value.c_str() + value.size() || errno == ERANGE) {
                    FormatMessage(locale, error, ZVSYS_MSG_INVALID_INTEGER, value);
                    return false;
                }
                m_Values.push_back(OptionValue {metadata->m_Option, false, number, std::string(), nullptr});
            } else if (metadata->m_Kind == KindString) {
                m_Values.push_back(OptionValue {metadata->m_Option, true, 0, value, nullptr});
            } else if (!AddStringListOption(metadata, value)) {
                return false;
            }
            break;
        }
        // libcurl uses the token only if bearer authentication is among the allowed methods. The
        // bit is OR-ed in, so methods chosen by "--basic" and the like are kept whichever comes
        // first.
        if (metadata->m_Option == CURLOPT_XOAUTH2_BEARER)
            AddBitmaskOption(CURLOPT_HTTPAUTH, CURLAUTH_BEARER);
    }
    return true;
}

bool ZVAsyncUrlRequestOptions::ApplyOptionsToRequest(ZVAsyncUrlRequest* request) const
{
    // curl_easy_setopt is variadic and converts nothing, so each branch below must pass the type
    // the option expects: char const* or long. libcurl copies strings, so m_Text may change after
    // the call.
    CURL* const curl = request->GetCurlHandle();
    bool allSet = true;
    for (OptionValue const& value : m_Values) {
        CURLcode code;
        if (value.m_pList != nullptr)
            // The request keeps its own copy: these options may be parsed
            // again while the transfer still runs.
            code = request->SetStringListOption(value.m_Option, value.m_pList);
        else if (value.m_bIsString)
            code = curl_easy_setopt(curl, value.m_Option, value.m_Text.c_str());
        else
            code = curl_easy_setopt(curl, value.m_Option, value.m_Number);
        // The setting has already been made when this is evaluated, so an earlier failure does not
        // skip later entries.
        allSet = allSet && code == CURLE_OK;
    }
    return allSet;
}

void ZVAsyncUrlRequestOptions::PrintOptions(CTextOutput& out) const
{
    for (OptionValue const& value : m_Values) {
        out.Print("%s = ", OptionNameOf(value.m_Option));
        if (value.m_pList != nullptr) {
            // The first item selects the format without a comma, so two recipients print as 'a',
            // 'b'.
            for (curl_slist const* item = value.m_pList; item != nullptr; item = item->next)
                out.Print(item == value.m_pList ? "'%s'" : ", '%s'", item->data);
        } else if (value.m_bIsString) {
            out.Print("'%s'", PrintableText(value).c_str());
        } else {
            out.Print("%ld", value.m_Number);
        }
        out.PrintLine();
    }
}
