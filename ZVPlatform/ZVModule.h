#pragma once

// A library's compiled-in resources (message texts, bitmaps, data files) per
// language, and the module object through which the library looks them up in
// the user's language.
//
// Every library defines its tables as constant data and one CZVModule over
// them (see SystemLayerModule.cpp for the pattern). The records below are
// aggregates so that the tables are constant-initialised: they are usable from
// any other static initialiser, in any order.
#include <cstdarg>
#include <cstdint>
#include <string>

#include "ZVPlatformExport.h"

class CZVLocale;

// A bitmap resource: six words copied as they are from the table; their
// meaning belongs to whoever defines the bitmap.
struct ZV_BITMAP {
    uint32_t m_Words[6];
};

// A data-file resource: size in bytes and the read-only bytes (not owned).
struct ZV_DATA {
    uint32_t m_Size;
    uint8_t const* m_pData;
};

class ZVPLATFORM_API CZVModule {
public:
    struct ResourceString {
        uint32_t m_Id;
        char const* m_pText;   // NUL-terminated UTF-8
    };

    struct ResourceBitmap {
        uint32_t m_Id;
        uint32_t m_Words[6];
    };

    struct ResourceDataFile {
        uint32_t m_Id;
        uint32_t m_Size;
        uint8_t const* m_pData;
    };

    // One language; each entry array sorted by ascending id.
    struct ZVPLATFORM_API ResourceLanguage {
        int32_t m_LanguageId;
        uint32_t m_StringCount;
        ResourceString const* m_pStrings;
        uint32_t m_BitmapCount;
        ResourceBitmap const* m_pBitmaps;
        uint32_t m_DataFileCount;
        ResourceDataFile const* m_pDataFiles;

        // The entry with this id in this language, or null.
        ResourceString const* FindString(unsigned id) const;
        ResourceBitmap const* FindBitmap(unsigned id) const;
        ResourceDataFile const* FindDataFile(unsigned id) const;
    };

    // All languages of a library, searched in array order.
    struct ZVPLATFORM_API ResourceData {
        int32_t m_LanguageCount;
        ResourceLanguage const* m_pLanguages;

        // The language with exactly this id, or null.
        ResourceLanguage const* FindResourceLanguage(int id) const;
    };

    // A module without data finds nothing.
    constexpr CZVModule() : m_pResourceData(nullptr) {}
    constexpr explicit CZVModule(ResourceData const* data) : m_pResourceData(data) {}

    ResourceData const* GetResourceData() const { return m_pResourceData; }

    // The language with exactly this id, or null.
    ResourceLanguage const* FindResourceLanguage(int id) const;

    // The entry found with the language fall-back: the locale's exact id, then
    // its primary language with the default sub-language ((id & 0x3FF) | 0x400),
    // then 1033. A language that lacks the entry does not stop the search.
    ResourceString const* FindResourceString(CZVLocale const& locale, unsigned id) const;
    ResourceBitmap const* FindResourceBitmap(CZVLocale const& locale, unsigned id) const;
    ResourceDataFile const* FindResourceDataFile(CZVLocale const& locale, unsigned id) const;

    // Copies the text into buf (cut to size - 1 bytes, always terminated when
    // size > 0). Returns the full length of the resource text, 0 when missing.
    unsigned LoadResourceString(CZVLocale const& locale, unsigned id, char* buf, unsigned size) const;
    // Clears text, then assigns the resource text; stays empty when missing.
    // False when the string is missing (an empty string is present).
    bool LoadResourceString(CZVLocale const& locale, unsigned id, std::string& text) const;
    // The text as UTF-16 units (whole code points, no terminator) into at most
    // units entries of buf. Returns the units written, 0 when missing.
    unsigned LoadResourceStringToVMString(CZVLocale const& locale, unsigned id, uint16_t* buf, unsigned units) const;

    // Formats resource string id (cut to 255 bytes) as a printf format into
    // buf; a cut result ends in "...". A missing or empty string gives
    // "Resource string %u not found!" with the id. Returns the result of the
    // ellipsis formatter (the length, or 0x7ffffffe on an encoding error).
    unsigned FormatResourceString(CZVLocale const& locale, char* buf, unsigned size, unsigned id, ...) const;
    unsigned FormatResourceStringVA(CZVLocale const& locale, char* buf, unsigned size, unsigned id, va_list args) const;
    // The same through a 256-byte buffer; out = the result.
    void FormatResourceString(CZVLocale const& locale, std::string& out, unsigned id, ...) const;

    // Copy the entry's fields out; false when missing.
    bool LoadResourceBitmap(CZVLocale const& locale, unsigned id, ZV_BITMAP& bitmap) const;
    bool LoadResourceDataFile(CZVLocale const& locale, unsigned id, ZV_DATA& data) const;

private:
    ResourceData const* m_pResourceData;
};
