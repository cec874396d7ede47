#pragma once

// The start of a graphic page file ("zvgrp") as far as the tag database
// reads it to find the other files a page needs: the page format's version,
// two format words from version 20 on, and the page's references to files of
// other tags. The rest of the file is the graphic tag's.
//
// Page files come from clients, so the reader trusts nothing in them: a
// count is checked against the bytes left before anything is kept for it.
#include "ZVTagDatabaseExport.h"

#include "BinaryStringLength.h"

#include <cstdint>
#include <string>
#include <vector>

class CBinaryInput;

class TAG_DATABASE_API GraphicPageFile {
public:
    // A file of another tag the page shows.
    struct Reference {
        std::string m_TagName;   // absolute, or relative to the page's tag
        std::string m_Extension; // the file's extension
    };

    // The strings of a page file are in this form.
    static constexpr BinaryStringLength kStringLengthMode = BinaryStringLength7Bit;
    // Versions up to this one have no format words.
    static constexpr uint16_t kLastVersionWithoutFormatWords = 19;

    // u16 version, above version 19 two u16 format words, u32 reference
    // count and per reference the tag name and the extension. The references
    // are replaced. Throws the stream's end-of-data exception for a short
    // file and std::length_error for a count the bytes left cannot hold.
    void Load(CBinaryInput& in);

    uint16_t GetVersion() const { return m_Version; }
    std::vector<Reference> const& GetReferences() const { return m_References; }

private:
    uint16_t m_Version = 0;
    uint16_t m_FormatWords[2] = {0, 0};
    std::vector<Reference> m_References;
};
