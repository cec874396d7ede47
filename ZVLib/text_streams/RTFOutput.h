#pragma once

// Builds a Rich Text Format document from text runs and changes of font,
// size, colour, underline and strike-out, for copying styled text (a code
// listing) to a clipboard as "application/rtf". Characters from 128 up are
// written as \u escapes, so the document itself is ASCII.
#include "ZVColourRGB.h"
#include "ZVLibExport.h"

#include <string>
#include <vector>

class ClipboardInterface;

class ZVLIB_API CRTFOutput {
public:
    CRTFOutput();
    ~CRTFOutput();

    // Writes the code points of UTF-8 text (malformed bytes as U+FFFD).
    void Print(char const* utf8, unsigned int length);
    // Writes each code point.
    void Print(char32_t const* codePoints, unsigned int count);

    // Selects a font by name (added to the font table on first use); always
    // writes the font escape.
    void SetFont(std::string const& name);
    // Font size in points; written only when it changes.
    void SetFontSize(float points);
    // Selects a colour (added to the colour table on first use); written only
    // when it changes.
    void SetColour(ZVColourRGB colour);
    // Written only when they change.
    void SetUnderline(bool on);
    void SetStrikeout(bool on);

    // The whole document: header, font and colour tables, the body.
    void GenerateRTF(std::string& out) const;
    // Stores the document in the clipboard as "application/rtf"; the caller
    // opens and closes the clipboard around it. False when it was not stored
    // (or clipboard is null).
    bool TransferToClipboardInterface(ClipboardInterface* clipboard) const;

    // One code point: from U+10000 up as a UTF-16 surrogate pair; a value
    // beyond U+10FFFF as U+FFFD.
    void AppendUtf32(char32_t codePoint);
    // One UTF-16 unit, escaped as RTF needs.
    void AppendUtf16(unsigned short unit);

private:
    std::vector<std::string> m_Fonts;
    std::vector<ZVColourRGB> m_Colours;
    std::string m_Body;
    int m_CurrentColour;
    bool m_bUnderline;
    bool m_bStrikeout;
    float m_FontSize;
};
