/*
 * Collects labelled, coloured status lines, and saves, loads and prints them. The Add methods
 * append through AddLine, or through a helper that calls it, and then fill the new line's value
 * directly or by printing into the line, which is itself a text output. SetTagName alone inserts
 * at the front. Saving and loading must keep the same field order and the same version test for
 * the hint.
 */
#include "TagStatusReport.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "DataFormatSettings.h"
#include "StringFromQuality.h"
#include "VMStringHelpers.h"
#include "Value.h"
#include "ZVString.h"
#include "ZVTimeInterval.h"
#include "ZVTimerStatus.h"
#include "ZVTimestamp.h"
#include "ZVUtf8.h"
#include "InputBytesLeft.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <stdexcept>

ZVColourRGB const CTagStatusReport::StatusColour_Normal;
ZVColourRGB const CTagStatusReport::StatusColour_Error(192, 0, 0);

namespace {

// The settings of a caller that passes none: the host's zone and locale and
// the default formats.
CDataFormatSettings const& Settings(CDataFormatSettings const* settings)
{
    if (settings != nullptr)
        return *settings;
    // Built on the first call without settings and reused from then on, so later changes to the
    // host's settings don't show here. The returned reference stays valid until the program ends.
    static CDataFormatSettings const host = [] {
        CDataFormatSettings s;
        s.InitialiseForCurrentUser();
        return s;
    }();
    return host;
}

// Shared by both AddTimerStatus overloads, so the next run looks the same with and without an
// interval.
void PrintNextTime(CDataFormatSettings const& settings, ZVTimerStatus const& timer, CTextOutput& out)
{
    CZVTimestamp next;
    next.SetVMTimeMS(timer.NextEventTime);
    settings.FormatDateAndTime(next, out);
}

} // namespace

// --- StatusLine ---------------------------------------------------------------

CTagStatusReport::StatusLine::StatusLine(std::string label, ZVColourRGB colour, std::string value,
                                         StatusLineHint hint)
    : m_Label(std::move(label)), m_Colour(colour), m_Value(std::move(value)), m_Hint(hint)
{
}

// The print calls on a line end up here, one code point at a time, so text is added after whatever
// the value already holds.
bool CTagStatusReport::StatusLine::WriteCodePoint(int cp)
{
    zv_append_codepoint_to_zvstring(cp, m_Value);
    return true;
}

void CTagStatusReport::StatusLine::FormatStatusLine(unsigned int width, std::string& out) const
{
    out = m_Label;
    out += ':';
    // Width 8 with the label "Quality" (7 bytes) gives 2 blanks, and a label of 8 bytes gives 1,
    // so both values start at the same column. A label longer than the width gets one blank; the
    // comparison keeps the unsigned subtraction from wrapping.
    size_t const blanks = width >= m_Label.size() ? width - m_Label.size() + 1 : 1;
    out.append(blanks, ' ');
    out += m_Value;
}

// --- CTagStatusReport ----------------------------------------------------------

CTagStatusReport::StatusLine& CTagStatusReport::AddLine(char const* label, ZVColourRGB colour, StatusLineHint hint)
{
    // A null label becomes an empty one, since a std::string can't be built from a null pointer.
    // The returned reference stays valid when more lines are added, because a std::list doesn't
    // move its elements.
    return m_Lines.emplace_back(label != nullptr ? label : "", colour, std::string(), hint);
}

void CTagStatusReport::SetTagName(std::string const& name)
{
    // Each call inserts a further line and replaces none, so the latest name stands first.
    m_Lines.emplace_front("TagName", StatusColour_Normal, name, StatusLineHint_Normal);
}

void CTagStatusReport::AddQuality(unsigned short quality)
{
    AddLine("Quality", StatusColour_Normal, StatusLineHint_Normal).m_Value =
        CStringFromQuality(static_cast<short>(quality), false).Text();
}

void CTagStatusReport::AddTimestamp(CDataFormatSettings const* settings, long long timeMs)
{
    CDataFormatSettings const& s = Settings(settings);
    CZVTimestamp time;
    time.SetVMTimeMS(timeMs);
    StatusLine& line = AddLine("Timestamp", StatusColour_Normal, StatusLineHint_Normal);
    // The formatter writes straight into the line just added, with no buffer between and so no
    // length limit here.
    s.GetDateAndTimeFormat().FormatDateTime(s.GetLocale(), &s.GetTimeZone(), time, line);
}

void CTagStatusReport::AddTimerStatus(CDataFormatSettings const* settings, char const* label,
                                      CZVTimeInterval const& interval, CZVTimeInterval const& offset,
                                      ZVTimerStatus const* timer)
{
    // Wrapping the interval in a CValue serves twice: as a number for the zero test and as text
    // for the line.
    CValue const time(interval);
    // Tested before AddLine, because AddStatus adds its own line; otherwise a disabled timer would
    // show two. The offset and the timer are not looked at in this case.
    if (time.GetLINT() == 0) {
        AddStatus(label, "Disabled");
        return;
    }
    CDataFormatSettings const& s = Settings(settings);
    StatusLine& line = AddLine(label, StatusColour_Normal, StatusLineHint_Normal);
    line.Print("Interval ");
    time.GetAsText(&s.GetTimeZone(), line);
    if (offset.GetValue() != 0) {
        line.Print(", Offset ");
        CValue(offset).GetAsText(&s.GetTimeZone(), line);
    }
    // Without a timer status the line ends after the interval and any offset.
    if (timer == nullptr)
        return;
    line.Print(", NextTime ");
    PrintNextTime(s, *timer, line);
    if (timer->MissedEvents != 0)
        line.Print(", DroppedCount %u", timer->MissedEvents);
}

void CTagStatusReport::AddTimerStatus(CDataFormatSettings const* settings, char const* label,
                                      ZVTimerStatus const* timer)
{
    // The null test comes first so that the timer is not read through a null pointer. The "never"
    // time is converted to milliseconds to be comparable with NextEventTime.
    if (timer == nullptr || timer->NextEventTime == CZVTimestamp(CZVTimestamp::Never).GetVMTimeMS()) {
        AddStatus(label, "Disabled");
        return;
    }
    StatusLine& line = AddLine(label, StatusColour_Normal, StatusLineHint_Normal);
    line.Print("NextTime ");
    PrintNextTime(Settings(settings), *timer, line);
    if (timer->MissedEvents != 0)
        line.Print(", DroppedCount %u", timer->MissedEvents);
}

void CTagStatusReport::AddVMStringLine(char const* label, ZVColourRGB colour, StatusLineHint hint, char quote,
                                       unsigned short length, unsigned char const* text)
{
    // One byte more than the text limit, for the terminating zero.
    char buffer[MaxVMStringBytes + 1];
    // For a null text n is 0 and the length is ignored, so the append below reads nothing from the
    // unfilled buffer. A quoted null text therefore shows as two quotes with nothing between.
    unsigned const n = text != nullptr ? GetNullTerminatedWStringFromVMString(buffer, sizeof buffer, text, length) : 0;
    StatusLine& line = AddLine(label, colour, hint);
    if (quote != '\0')
        line.m_Value += quote;
    line.m_Value.append(buffer, n);
    if (quote != '\0')
        line.m_Value += quote;
}

// Same course as AddVMStringLine, but the input is counted in 16-bit units while the limit applies
// to the bytes of the converted text.
void CTagStatusReport::AddVMWStringLine(char const* label, ZVColourRGB colour, char quote, unsigned short count,
                                        unsigned short const* text)
{
    char buffer[MaxVMStringBytes + 1];
    unsigned const n = text != nullptr ? GetNullTerminatedWStringFromVMWString(buffer, sizeof buffer, text, count) : 0;
    StatusLine& line = AddLine(label, colour, StatusLineHint_Normal);
    if (quote != '\0')
        line.m_Value += quote;
    line.m_Value.append(buffer, n);
    if (quote != '\0')
        line.m_Value += quote;
}

void CTagStatusReport::AddVMString(char const* label, bool quoted, unsigned short length, unsigned char const* text)
{
    AddVMStringLine(label, StatusColour_Normal, StatusLineHint_Normal, quoted ? '\'' : '\0', length, text);
}

void CTagStatusReport::AddVMString(char const* label, ZVColourRGB colour, bool quoted, unsigned short length,
                                   unsigned char const* text)
{
    AddVMStringLine(label, colour, StatusLineHint_Normal, quoted ? '\'' : '\0', length, text);
}

void CTagStatusReport::AddVMString(char const* label, ZVColourRGB colour, StatusLineHint hint, unsigned short length,
                                   unsigned char const* text)
{
    // The zero character means no quotes; it is tested in AddVMStringLine and never written.
    AddVMStringLine(label, colour, hint, '\0', length, text);
}

void CTagStatusReport::AddVMWString(char const* label, bool quoted, unsigned short count, unsigned short const* text)
{
    AddVMWStringLine(label, StatusColour_Normal, quoted ? '"' : '\0', count, text);
}

void CTagStatusReport::AddVMWString(char const* label, ZVColourRGB colour, bool quoted, unsigned short count,
                                    unsigned short const* text)
{
    AddVMWStringLine(label, colour, quoted ? '"' : '\0', count, text);
}

void CTagStatusReport::AddZVString(char const* label, std::string const& value)
{
    AddLine(label, StatusColour_Normal, StatusLineHint_Normal).m_Value = value;
}

void CTagStatusReport::AddZVString(char const* label, ZVColourRGB colour, StatusLineHint hint,
                                   std::string const& value)
{
    AddLine(label, colour, hint).m_Value = value;
}

void CTagStatusReport::AddZVMovedString(char const* label, std::string&& value)
{
    AddLine(label, StatusColour_Normal, StatusLineHint_Normal).m_Value = std::move(value);
}

// The value is moved into the line, so the caller should not rely on what its string holds
// afterwards.
void CTagStatusReport::AddZVMovedString(char const* label, ZVColourRGB colour, std::string&& value)
{
    AddLine(label, colour, StatusLineHint_Normal).m_Value = std::move(value);
}

// Common part of both AddStatus overloads. It uses up args, but va_start and va_end stay with the
// caller, as a function with "..." must do them itself.
void CTagStatusReport::AddFormatted(char const* label, ZVColourRGB colour, char const* format, va_list args)
{
    char buffer[StatusBufferSize];
    buffer[0] = '\0';
    unsigned const n = zv_vsprintf_with_elipsis(buffer, sizeof buffer, format, args);
    StatusLine& line = AddLine(label, colour, StatusLineHint_Normal);
    // On an encoding error the line is still added, with its label and an empty value, so the
    // client sees that the entry exists.
    if (n != ZV_SPRINTF_ENCODING_ERROR)
        line.m_Value = buffer;
}

void CTagStatusReport::AddStatus(char const* label, char const* format, ...)
{
    va_list args;
    va_start(args, format);
    AddFormatted(label, StatusColour_Normal, format, args);
    va_end(args);
}

void CTagStatusReport::AddStatus(char const* label, ZVColourRGB colour, char const* format, ...)
{
    va_list args;
    va_start(args, format);
    AddFormatted(label, colour, format, args);
    va_end(args);
}

void CTagStatusReport::SaveTagStatusReport(unsigned short version, CBinaryOutput& out) const
{
    out << static_cast<unsigned int>(m_Lines.size());
    for (StatusLine const& line : m_Lines) {
        out << line.m_Label << line.m_Colour << line.m_Value;
        // An older reader doesn't expect the hint byte and would take it for the start of the next
        // label.
        if (version >= HintVersion)
            out << static_cast<unsigned char>(line.m_Hint);
    }
}

void CTagStatusReport::LoadTagStatusReport(unsigned short version, CBinaryInput& in)
{
    m_Lines.clear();
    unsigned int count = 0;
    in >> count;
    uint64_t const left = InputBytesLeft(in);
    // The least a line can take: one byte for each of the two texts, four for the colour and, from
    // version 45, one for the hint. That makes 6 or 7 bytes, so a count of 100 at version 45 needs
    // at least 700 bytes left.
    uint64_t const minLine = 1 + 4 + 1 + (version >= HintVersion ? 1 : 0);
    // Multiplied in 64 bits so that a large count can't wrap to a small product and pass.
    if (static_cast<uint64_t>(count) * minLine > left)
        throw std::length_error("too many lines");
    for (unsigned int i = 0; i < count; ++i) {
        StatusLine& line = m_Lines.emplace_back(std::string(), StatusColour_Normal, std::string(),
                                                StatusLineHint_Normal);
        in >> line.m_Label >> line.m_Colour >> line.m_Value;
        if (version >= HintVersion) {
            unsigned char hint = 0;
            in >> hint;
            // The byte is stored unchecked; the enum's underlying type is unsigned char, so values
            // without a name are kept and saved again unchanged.
            line.m_Hint = static_cast<StatusLineHint>(hint);
        }
    }
}

// Labels are not padded here; aligned columns come from FormatStatusLine.
void CTagStatusReport::PrintTagStatusReport(CTextOutput& out) const
{
    for (StatusLine const& line : m_Lines)
        out.PrintLine("%s : %s", line.m_Label.c_str(), line.m_Value.c_str());
}

// Measured in bytes, as FormatStatusLine does, so the result can be passed there as the width to
// line up all values.
unsigned int CTagStatusReport::GetPropertyNameColumnWidth() const
{
    size_t width = 0;
    for (StatusLine const& line : m_Lines)
        width = std::max(width, line.m_Label.size());
    return static_cast<unsigned int>(width);
}
