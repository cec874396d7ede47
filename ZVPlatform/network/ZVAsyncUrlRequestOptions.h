#pragma once

// Extra libcurl settings that a user types as curl-style command-line options
// ("--max-time 30 --mail-rcpt 'a@b.example'"). The text is parsed against a
// fixed table of recognised long options, the settings are kept in order and
// applied to each request before it is queued, and printed for diagnostics
// with secrets (bearer tokens, proxy passwords) shown as "***".
#include <curl/curl.h>

#include <list>
#include <string>

#include "ZVPlatformExport.h"

class CTextOutput;
class CZVLocale;
class ZVAsyncUrlRequest;

class ZVPLATFORM_API ZVAsyncUrlRequestOptions {
public:
    // How an option takes its value.
    enum OptionKind {
        KindFlag = 0,         // no value; the libcurl option is set to 1
        KindBitmask = 1,      // no value; the row's value is OR-ed into one entry per option
        KindInteger = 2,      // a decimal value token
        KindString = 3,       // a value token
        KindStringList = 4,   // a value token, appended to one list per option
    };

    // One recognised option.
    struct OptionMetadata {
        char const* m_pShortName;   // not consulted when parsing
        char const* m_pLongName;
        int m_Kind;
        CURLoption m_Option;
        unsigned long m_Value;      // the bits of a KindBitmask row
    };

    // One parsed setting. The list belongs to the entry (freed by
    // ClearCurlOptions); null when the entry is not a list.
    struct OptionValue {
        CURLoption m_Option;
        bool m_bIsString;
        long m_Number;
        std::string m_Text;
        curl_slist* m_pList;
    };

    static constexpr unsigned g_OptionCount = 26;
    // Sorted by long name, ignoring case (the look-up is a binary search).
    static OptionMetadata const g_Options[g_OptionCount];

    ZVAsyncUrlRequestOptions() = default;
    ~ZVAsyncUrlRequestOptions();
    // The entries own libcurl lists: parse again instead of copying.
    ZVAsyncUrlRequestOptions(ZVAsyncUrlRequestOptions const&) = delete;
    ZVAsyncUrlRequestOptions& operator=(ZVAsyncUrlRequestOptions const&) = delete;

    // Replaces the settings with those of text. False on the first error, with
    // the message in the locale's language in error; the entries parsed before
    // the error stay.
    bool ParseCurlOptions(CZVLocale const& locale, std::string const& text, std::string& error);
    // Sets every entry, in order, on the request's easy handle. False when
    // libcurl refused one of them (the others are still set).
    bool ApplyOptionsToRequest(ZVAsyncUrlRequest* request) const;
    // One line per entry: the option's name, " = " and its value.
    void PrintOptions(CTextOutput& out) const;
    void ClearCurlOptions();

    // OR-s bits into the entry for option, or appends a numeric entry.
    void AddBitmaskOption(CURLoption option, unsigned long bits);
    // Appends text to the list entry for the row's option, made when missing.
    // False when libcurl could not extend the list (the list stays as it was).
    bool AddStringListOption(OptionMetadata const* metadata, std::string const& text);
    // The first entry for option, null when none.
    OptionValue* FindOption(CURLoption option);
    // The row with this long name (case ignored), null when none.
    static OptionMetadata const* FindCurlOption(std::string const& longName);

    std::list<OptionValue> const& GetOptionValues() const { return m_Values; }

    // Takes the next token from position (advanced past it) up to end: white
    // space separates tokens, single quotes group text (and are dropped).
    // False at the end of the text.
    static bool GetNextCurlOption(char const*& position, char const* end, std::string& token);
    // Space, tab, line feed or carriage return.
    static bool IsWhitespace(char c);

private:
    std::list<OptionValue> m_Values;
};
