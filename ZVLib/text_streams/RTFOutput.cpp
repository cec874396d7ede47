/*
 * Builds an RTF document from text and formatting calls. Printed text is broken down into UTF-16
 * units and escaped into a body string, and the setters add control words to the same string.
 * Fonts and colours are collected in order of first use, and the body refers to them by position.
 * GenerateRTF writes these tables ahead of the body and changes nothing in the object, so it can
 * be called repeatedly and between prints.
 */
#include "RTFOutput.h"

#include "BinaryOutputBuffer.h"
#include "ClipboardInterface.h"

#include "ZVString.h"
#include "ZVUtf8.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

// Colour -1 matches no table index, so the first SetColour always writes. 12 points is RTF's own
// default size, so setting it first needs no control word.
CRTFOutput::CRTFOutput()
    : m_CurrentColour(-1), m_bUnderline(false), m_bStrikeout(false), m_FontSize(12.0f)
{
}

CRTFOutput::~CRTFOutput() = default;

// The length is in bytes and a zero byte does not end the text. The decoder moves p forward; the
// loop relies on that to finish.
void CRTFOutput::Print(char const* utf8, unsigned int length)
{
    if (utf8 == nullptr)
        return;
    char const* p = utf8;
    char const* const end = utf8 + length;
    while (p < end)
        AppendUtf32(static_cast<char32_t>(zv_codepoint_from_zvchar(p, end)));
}

void CRTFOutput::Print(char32_t const* codePoints, unsigned int count)
{
    if (codePoints == nullptr)
        return;
    for (unsigned int i = 0; i < count; ++i)
        AppendUtf32(codePoints[i]);
}

// The position in m_Fonts is written into the body, so entries must never be removed or reordered.
// The space after the number ends the control word and is not printed.
void CRTFOutput::SetFont(std::string const& name)
{
    auto found = std::find(m_Fonts.begin(), m_Fonts.end(), name);
    if (found == m_Fonts.end()) {
        m_Fonts.push_back(name);
        found = std::prev(m_Fonts.end());
    }
    char escape[32];
    zv_sprintf(escape, sizeof escape, "\\f%u ", static_cast<unsigned>(found - m_Fonts.begin()));
    m_Body += escape;
}

void CRTFOutput::SetFontSize(float points)
{
    if (points == m_FontSize)
        return;
    m_FontSize = points;
    // Half points, rounded; sizes outside what RTF can express are clamped.
    double halfPoints = static_cast<double>(points) * 2.0 + 0.5;
    // Written as a negation so that NaN is caught too; converting NaN to unsigned would be
    // undefined.
    if (!(halfPoints >= 0.0))
        halfPoints = 0.0;
    if (halfPoints > 65535.0)
        halfPoints = 65535.0;
    char escape[32];
    zv_sprintf(escape, sizeof escape, "\\fs%u ", static_cast<unsigned>(halfPoints));
    m_Body += escape;
}

void CRTFOutput::SetColour(ZVColourRGB colour)
{
    auto found = std::find(m_Colours.begin(), m_Colours.end(), colour);
    if (found == m_Colours.end()) {
        m_Colours.push_back(colour);
        found = std::prev(m_Colours.end());
    }
    int const index = static_cast<int>(found - m_Colours.begin());
    if (index == m_CurrentColour)
        return;
    m_CurrentColour = index;
    // Entry 0 of the document's colour table is the default colour.
    char escape[32];
    // The first colour is therefore \cf1. GenerateRTF keeps the numbers in step by starting the
    // table with a lone ";", the empty entry 0.
    zv_sprintf(escape, sizeof escape, "\\cf%u ", static_cast<unsigned>(index) + 1);
    m_Body += escape;
}

void CRTFOutput::SetUnderline(bool on)
{
    if (on == m_bUnderline)
        return;
    m_bUnderline = on;
    m_Body += on ? "\\ul " : "\\ul0 ";
}

void CRTFOutput::SetStrikeout(bool on)
{
    if (on == m_bStrikeout)
        return;
    m_bStrikeout = on;
    m_Body += on ? "\\strike " : "\\strike0 ";
}

void CRTFOutput::GenerateRTF(std::string& out) const
{
    out = "{\\rtf1\\ansi\\ansicpg1252\r\n";
    char escape[32];
    if (!m_Fonts.empty()) {
        out += "{\\fonttbl;";
        for (std::size_t i = 0; i < m_Fonts.size(); ++i) {
            zv_sprintf(escape, sizeof escape, "\\f%u\\fmodern ", static_cast<unsigned>(i));
            out += escape;
            out += m_Fonts[i];
            out += ';';
        }
        out += "}\r\n";
    }
    if (!m_Colours.empty()) {
        out += "{\\colortbl;";
        for (ZVColourRGB const& colour : m_Colours) {
            zv_sprintf(escape, sizeof escape, "\\red%u\\green%u\\blue%u;", static_cast<unsigned>(colour.GetRed()),
                       static_cast<unsigned>(colour.GetGreen()), static_cast<unsigned>(colour.GetBlue()));
            out += escape;
        }
        out += "}\r\n";
    }
    out += "\\pard\r\n";
    out += m_Body;
    out += '}';
}

bool CRTFOutput::TransferToClipboardInterface(ClipboardInterface* clipboard) const
{
    if (clipboard == nullptr)
        return false;
    std::string document;
    GenerateRTF(document);
    BinaryOutputBuffer buffer(BinaryStringLengthNotAllowed);
    buffer.Write(document.data(), static_cast<unsigned>(document.size()));
    return clipboard->ClipboardStoreData("application/rtf", buffer);
}

void CRTFOutput::AppendUtf32(char32_t codePoint)
{
    if (codePoint > 0x10FFFF)
        codePoint = 0xFFFD;
    if (codePoint >= 0x10000) {
        // Example: U+1F600 minus 0x10000 is 0xF600, whose upper bits 0x3D give 0xD83D. The low ten
        // bits, 0x200, give 0xDE00; subtracting 0x10000 does not change them, so the second line
        // can leave that out.
        AppendUtf16(static_cast<unsigned short>(0xD800 | ((codePoint - 0x10000) >> 10)));
        AppendUtf16(static_cast<unsigned short>(0xDC00 | (codePoint & 0x3FF)));
    } else {
        AppendUtf16(static_cast<unsigned short>(codePoint));
    }
}

void CRTFOutput::AppendUtf16(unsigned short unit)
{
    switch (unit) {
    case '{':
        m_Body += "\\{";
        return;
    case '}':
        m_Body += "\\}";
        return;
    case '\\':
        m_Body += "\\\\";
        return;
    case '\t':
        m_Body += "\\tab ";
        return;
    case '\n':
        m_Body += "\\par\r\n";
        return;
    default:
        break;
    }
    if (unit >= 128) {
        // RTF writes a UTF-16 unit as a signed 16-bit number, followed by the
        // substitute character for readers without Unicode.
        char escape[16];
        zv_sprintf(escape, sizeof escape, "\\u%hd?", static_cast<short>(static_cast<int16_t>(unit)));
        m_Body += escape;
        return;
    }
    m_Body += static_cast<char>(unit);
}
