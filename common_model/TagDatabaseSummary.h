#pragma once

// A short report of a running server: named values (counters, samples,
// comments, errors) and the time from which its up time counts. The tag
// database and the server add their figures; clients print it.
#include "CommonModelExport.h"
#include "ZVTimestamp.h"

#include <string>
#include <vector>

class CBinaryInput;
class CBinaryOutput;
class CDataFormatSettings;
class CTextOutput;

class COMMON_MODEL_API TagDatabaseSummary {
public:
    struct SampleValue {
        std::string m_Name;
        bool m_IsError = false;
        std::string m_Value;
    };

    // Link version from which a sample carries its error flag.
    static constexpr unsigned short ErrorFlagVersion = 69;
    // Most characters of a sample value's text.
    static constexpr unsigned int MaxSampleText = 63;

    // Removes all samples; the start time stays.
    void ClearSummary();
    void AddComment(char const* name, char const* text);
    void AddErrorComment(char const* name, std::string&& text);
    void AddCounterValue(char const* name, unsigned int value);
    // The value rounded to 3 significant digits, then " (units)" when units
    // are given.
    void AddSampleValue(char const* name, double value, char const* units);

    // Start time, u32 count, then per sample name, the error flag (from
    // version 69; below it the reader sets false) and the value text.
    // Loading appends; a count the bytes left cannot hold throws
    // std::length_error("too many samples") before anything is read.
    void SaveTagDatabaseSummary(unsigned short version, CBinaryOutput& out) const;
    void LoadTagDatabaseSummary(unsigned short version, CBinaryInput& in);
    // "Up Time" and the time since the start, then each sample ("*** "
    // before an error), labels padded to the longest name (at least 7).
    void PrintDisplaySummary(CDataFormatSettings const* settings, CTextOutput& out) const;

    // "label:" and blanks up to one column after `width`.
    static void PrintPaddedLabel(std::string const& label, unsigned int width, CTextOutput& out);
    static void PrintPaddedLabel(char const* label, unsigned int width, CTextOutput& out);
    static void PrintPaddedLabel(char const* label, unsigned int length, unsigned int width, CTextOutput& out);

    CZVTimestamp const& GetStartTime() const { return m_StartTime; }
    void SetStartTime(CZVTimestamp const& time) { m_StartTime = time; }
    std::vector<SampleValue> const& GetSamples() const { return m_Samples; }

private:
    void Add(char const* name, bool isError, std::string&& text);

    CZVTimestamp m_StartTime;
    std::vector<SampleValue> m_Samples;
};
