#pragma once

// The user's language for messages: a language name such as "en-US" and its
// Windows-style language id (low 10 bits primary language, high 6 bits
// sub-language). Resource modules pick their texts by this id.
#include <cstdint>
#include <string>

#include "ZVPlatformExport.h"

class ZVPLATFORM_API CZVLocale {
public:
    // One row of the fixed language table: NUL-terminated ASCII name
    // (language code, optionally "-" and a region or script) and its id.
    struct LanguageEntry {
        char const* m_pName;
        uint16_t m_LanguageId;
    };

    static constexpr unsigned g_LanguagesLength = 240;
    // Sorted ascending by name in byte order (the look-up is a binary search).
    static LanguageEntry const g_Languages[g_LanguagesLength];

    // Default: "en-US", 1033.
    CZVLocale();
    CZVLocale(CZVLocale const&) = default;
    CZVLocale& operator=(CZVLocale const&) = default;

    int GetLanguageId() const { return m_LanguageId; }
    std::string GetLocaleName() const { return m_LocaleName; }

    // Looks the name up in the table ('_' counts as '-'). Found: takes the
    // table's spelling and id and returns true; else leaves the locale as it
    // is and returns false.
    bool SetFromLocaleName(std::string const& name);
    // value is a ":"-separated list of names; the first one in the table wins.
    // False for null or when no element is found.
    bool SetFromEnvVarLANGUAGE(char const* value);
    // Looks up the part before the first "." (all of value when there is none).
    // False for null or an unknown name.
    bool SetFromEnvVarLANG(char const* value);
    // LANGUAGE, else LANG, else "en-US"/1033.
    void SetFromCurrentUser();

    // Binary search of the len characters of name over the table; '_' in name
    // matches '-', comparison is case-sensitive and the row must end after
    // len characters. Null when not found.
    static LanguageEntry const* GetLanguageIdFromISOName(char const* name, unsigned len);

    // 1 simplified Chinese, 2 traditional Chinese, 3 Japanese, 4 Korean, else 0.
    int GetCJKLanguage() const;

    // Sets the C library's LC_CTYPE to "C.UTF-8", or "UTF-8" when that fails.
    static void SetUtf8Locale();

private:
    void SetFromEntry(LanguageEntry const& entry);

    std::string m_LocaleName;
    uint16_t m_LanguageId;
};
