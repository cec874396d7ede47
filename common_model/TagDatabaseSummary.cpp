/*
 * Gathers named result texts, transfers them with the start time and prints them as an aligned
 * table. The public adders turn their input into text and end in Add, so a sample holds finished
 * text and no number. Save and load share one field order in which the version decides on the
 * error flag. Printing works out the up time at that moment from the start time and the local UTC
 * clock.
 */
#include "TagDatabaseSummary.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "TextOutput.h"
#include "ZVRoundFloat.h"
#include "ZVString.h"
#include "ZVTimeInterval.h"
#include "InputBytesLeft.h"

#include <algorithm>
#include <cstdint>
#include <climits>
#include <cstring>
#include <stdexcept>

namespace {

constexpr char UpTimeLabel[] = "Up Time";

} // namespace

// Takes over the text by move; a null name is stored as an empty one.
void TagDatabaseSummary::Add(char const* name, bool isError, std::string&& text)
{
    SampleValue sample;
    sample.m_Name = name != nullptr ? name : "";
    sample.m_IsError = isError;
    sample.m_Value = std::move(text);
    m_Samples.push_back(std::move(sample));
}

void TagDatabaseSummary::ClearSummary()
{
    m_Samples.clear();
}

void TagDatabaseSummary::AddComment(char const* name, char const* text)
{
    Add(name, false, text != nullptr ? text : "");
}

void TagDatabaseSummary::AddErrorComment(char const* name, std::string&& text)
{
    Add(name, true, std::move(text));
}

void TagDatabaseSummary::AddCounterValue(char const* name, unsigned int value)
{
    // A 32-bit value has at most 10 digits, which leaves room for the terminator.
    char text[16];
    zv_sprintf(text, sizeof text, "%u", value);
    Add(name, false, text);
}

void TagDatabaseSummary::AddSampleValue(char const* name, double value, char const* units)
{
    char text[MaxSampleText + 1];
    // Rounding comes before formatting because %g alone would show up to six digits: 12.3456 with
    // units "ms" becomes "12.3 (ms)".
    double const rounded = ZVRoundFloat::RoundDouble(value, 3, false);
    if (units != nullptr)
        zv_sprintf(text, sizeof text, "%g (%s)", rounded, units);
    else
        zv_sprintf(text, sizeof text, "%g", rounded);
    Add(name, false, text);
}

void TagDatabaseSummary::SaveTagDatabaseSummary(unsigned short version, CBinaryOutput& out) const
{
    out << m_StartTime << static_cast<unsigned int>(m_Samples.size());
    for (SampleValue const& sample : m_Samples) {
        out << sample.m_Name;
        if (version >= ErrorFlagVersion)
            out << sample.m_IsError;
        out << sample.m_Value;
    }
}

void TagDatabaseSummary::LoadTagDatabaseSummary(unsigned short version, CBinaryInput& in)
{
    unsigned int count = 0;
    in >> m_StartTime >> count;
    uint64_t const left = InputBytesLeft(in);
    // The smallest sample is one length byte for each of its two strings, plus the flag byte from
    // version 69. A count of 100 thus needs 300 bytes there and 200 below it.
    uint64_t const minSample = version >= ErrorFlagVersion ? 3 : 2;
    // Has to precede the reserve, so that an impossible count throws before memory is requested
    // for it.
    if (static_cast<uint64_t>(count) * minSample > left)
        throw std::length_error("too many samples");
    m_Samples.reserve(m_Samples.size() + count);
    for (unsigned int i = 0; i < count; ++i) {
        SampleValue sample;
        in >> sample.m_Name;
        if (version >= ErrorFlagVersion)
            in >> sample.m_IsError;
        in >> sample.m_Value;
        m_Samples.push_back(std::move(sample));
    }
}

void TagDatabaseSummary::PrintDisplaySummary(CDataFormatSettings const*, CTextOutput& out) const
{
    // The built-in label takes part in the width, so the column is at least 7 wide even without
    // samples.
    size_t width = std::strlen(UpTimeLabel);
    for (SampleValue const& sample : m_Samples)
        width = std::max(width, sample.m_Name.size());
    unsigned const w = static_cast<unsigned>(width);

    // The start time may come from a peer's reply: saturate instead of
    // overflowing when it is far from now.
    long long upTicks = 0;
    // The subtraction can exceed the upper limit only with a negative start time and the lower
    // limit only with a positive one, so the sign of the start time picks the limit.
    if (__builtin_sub_overflow(CZVTimestamp::UTCNow().GetValue(), m_StartTime.GetValue(), &upTicks))
        upTicks = m_StartTime.GetValue() < 0 ? LLONG_MAX : LLONG_MIN;
    char upTime[32];
    CZVTimeInterval(upTicks).ToText(upTime);
    PrintPaddedLabel(UpTimeLabel, w, out);
    out.PrintLine("%s", upTime);
    for (SampleValue const& sample : m_Samples) {
        PrintPaddedLabel(sample.m_Name, w, out);
        out.PrintLine("%s%s", sample.m_IsError ? "*** " : "", sample.m_Value.c_str());
    }
}

void TagDatabaseSummary::PrintPaddedLabel(std::string const& label, unsigned int width, CTextOutput& out)
{
    PrintPaddedLabel(label.data(), static_cast<unsigned>(label.size()), width, out);
}

// A null label counts as length 0 and prints as just the colon and the padding.
void TagDatabaseSummary::PrintPaddedLabel(char const* label, unsigned int width, CTextOutput& out)
{
    PrintPaddedLabel(label, label != nullptr ? static_cast<unsigned>(std::strlen(label)) : 0, width, out);
}

// Values line up at width + 2 characters: with width 7, a label of 4 gets the colon and 4 blanks,
// one of 7 gets the colon and 1 blank. A label longer than width still gets one blank, as the
// unsigned difference would otherwise wrap.
void TagDatabaseSummary::PrintPaddedLabel(char const* label, unsigned int length, unsigned int width,
                                          CTextOutput& out)
{
    // The precision limits the read to length bytes, so the label needs no terminator.
    out.Print("%.*s:", static_cast<int>(length), label != nullptr ? label : "");
    out.PrintChars(width >= length ? width - length + 1 : 1, ' ');
}
