#pragma once

// The status lines a tag shows a client that asks for its status: each a
// label, a value text, a colour and a display hint. Tag types and drivers
// fill one; the server sends it; clients show it as a two-column table.
#include "CommonModelExport.h"
#include "TextOutput.h"
#include "ZVColourRGB.h"

#include <list>
#include <string>

class CBinaryInput;
class CBinaryOutput;
class CDataFormatSettings;
class CZVTimeInterval;
struct ZVTimerStatus;

class COMMON_MODEL_API CTagStatusReport {
public:
    // How a client shows a line: 0 plain; program and calculated tags give 1
    // to their error location line.
    enum StatusLineHint : unsigned char { StatusLineHint_Normal = 0, StatusLineHint_ErrorLocation = 1 };

    static ZVColourRGB const StatusColour_Normal; // 0
    static ZVColourRGB const StatusColour_Error;  // red 192, green 0, blue 0

    // Link version from which a line carries its hint.
    static constexpr unsigned short HintVersion = 45;
    // Most bytes of a value added from a logic string.
    static constexpr unsigned int MaxVMStringBytes = 255;
    // Buffer of AddStatus: longer texts are cut to 508 bytes and "...".
    static constexpr unsigned int StatusBufferSize = 512;

    // One line. Any text printer can write into its value.
    class COMMON_MODEL_API StatusLine : public CTextOutput {
    public:
        StatusLine(std::string label, ZVColourRGB colour, std::string value, StatusLineHint hint);
        // Appends the code point to the value as UTF-8.
        bool WriteCodePoint(int cp) override;
        // The label, ":", blanks up to one column after `width`, the value.
        void FormatStatusLine(unsigned int width, std::string& out) const;

        std::string m_Label;
        ZVColourRGB m_Colour;
        std::string m_Value;
        StatusLineHint m_Hint;
    };

    CTagStatusReport() = default;
    CTagStatusReport(CTagStatusReport const&) = delete;
    CTagStatusReport& operator=(CTagStatusReport const&) = delete;
    // Moving hands the lines over without moving them in memory.
    CTagStatusReport(CTagStatusReport&&) noexcept = default;
    CTagStatusReport& operator=(CTagStatusReport&&) noexcept = default;

    // A "TagName" line, put first.
    void SetTagName(std::string const& name);
    // "Quality" with the quality's code and text.
    void AddQuality(unsigned short quality);
    // "Timestamp" with the logic time (ms) in the settings' date-and-time
    // format (the host's defaults when settings is null).
    void AddTimestamp(CDataFormatSettings const* settings, long long timeMs);
    // A timer's interval, offset, next run and dropped runs, or "Disabled"
    // for a zero interval.
    void AddTimerStatus(CDataFormatSettings const* settings, char const* label, CZVTimeInterval const& interval,
                        CZVTimeInterval const& offset, ZVTimerStatus const* timer);
    // A timer's next run and dropped runs, or "Disabled" when it never runs.
    void AddTimerStatus(CDataFormatSettings const* settings, char const* label, ZVTimerStatus const* timer);
    // A logic STRING (at most its first 255 bytes), in single quotes when
    // `quoted`.
    void AddVMString(char const* label, bool quoted, unsigned short length, unsigned char const* text);
    void AddVMString(char const* label, ZVColourRGB colour, bool quoted, unsigned short length,
                     unsigned char const* text);
    // A logic STRING without quotes, with a colour and a hint.
    void AddVMString(char const* label, ZVColourRGB colour, StatusLineHint hint, unsigned short length,
                     unsigned char const* text);
    // A logic WSTRING as UTF-8 (at most 255 bytes), in double quotes when
    // `quoted`.
    void AddVMWString(char const* label, bool quoted, unsigned short count, unsigned short const* text);
    void AddVMWString(char const* label, ZVColourRGB colour, bool quoted, unsigned short count,
                      unsigned short const* text);
    void AddZVString(char const* label, std::string const& value);
    void AddZVString(char const* label, ZVColourRGB colour, StatusLineHint hint, std::string const& value);
    void AddZVMovedString(char const* label, std::string&& value);
    void AddZVMovedString(char const* label, ZVColourRGB colour, std::string&& value);
    // printf-style text of at most 511 bytes (a longer one ends in "...").
    void AddStatus(char const* label, char const* format, ...) __attribute__((format(printf, 3, 4)));
    void AddStatus(char const* label, ZVColourRGB colour, char const* format, ...)
        __attribute__((format(printf, 4, 5)));

    // u32 line count, then per line label, colour (raw 32 bits), value and,
    // from version 45, the hint. Loading empties the report first; lines
    // read below version 45 have hint 0. A count the bytes left cannot hold
    // throws std::length_error("too many lines") before anything is read.
    void SaveTagStatusReport(unsigned short version, CBinaryOutput& out) const;
    void LoadTagStatusReport(unsigned short version, CBinaryInput& in);
    // "%s : %s" per line.
    void PrintTagStatusReport(CTextOutput& out) const;
    // The length of the longest label (0 when empty).
    unsigned int GetPropertyNameColumnWidth() const;

    std::list<StatusLine> const& GetLines() const { return m_Lines; }

private:
    StatusLine& AddLine(char const* label, ZVColourRGB colour, StatusLineHint hint);
    void AddVMStringLine(char const* label, ZVColourRGB colour, StatusLineHint hint, char quote,
                         unsigned short length, unsigned char const* text);
    void AddVMWStringLine(char const* label, ZVColourRGB colour, char quote, unsigned short count,
                          unsigned short const* text);
    void AddFormatted(char const* label, ZVColourRGB colour, char const* format, va_list args)
        __attribute__((format(printf, 4, 0)));

    std::list<StatusLine> m_Lines;
};
