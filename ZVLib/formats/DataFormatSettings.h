#pragma once

// One user's choices for writing times: a time zone, a locale (for month and
// day names) and three patterns (date, time of day, and date with time). A
// client sends its settings to the server, which formats the times of its
// replies, status reports and alarm texts with them.
//
// A value type; one object belongs to one thread at a time.
#include "DateTimeFormat.h"
#include "ZVLibExport.h"
#include "ZVLocale.h"
#include "ZVTimeZone.h"

#include <cstdint>
#include <string>

class CBinaryInput;
class CBinaryOutput;
class CTextOutput;
class CZVTimestamp;

class ZVLIB_API CDataFormatSettings {
public:
    static constexpr char DefaultDateFormat[] = "yyyy-MM-dd";
    static constexpr uint32_t DefaultDateFormatLength = 10;
    static constexpr char DefaultTimeFormat[] = "HH:mm:ss.SSS";
    static constexpr uint32_t DefaultTimeFormatLength = 12;

    // Link versions from which the wire form carries each part.
    static constexpr uint16_t TimeZoneVersion = 18;
    static constexpr uint16_t LocaleVersion = 28;
    static constexpr uint16_t FormatsVersion = 44;

    // Time zone "Etc/UTC", the default locale, three empty formats.
    CDataFormatSettings();
    CDataFormatSettings(CDataFormatSettings const& other);
    CDataFormatSettings& operator=(CDataFormatSettings const& other);
    ~CDataFormatSettings();

    // The host's time zone, the locale of the user's environment, the
    // default date and time formats and the date-and-time format made of
    // the two.
    void InitialiseForCurrentUser();
    // The same with the given patterns; an empty one is replaced by its
    // default.
    void InitialiseForCurrentUser(std::string const& date, std::string const& time);

    // The date-and-time format with the settings' locale and time zone.
    void FormatDateAndTime(CZVTimestamp const& time, CTextOutput& out) const;
    void FormatDateAndTime(long long time, CTextOutput& out) const;

    // Wire form by link version: from 18 the zone name, from 28 the locale
    // name, from 44 the date, time and date-and-time formats.
    void SaveDataFormatSettings(uint16_t protocolVersion, CBinaryOutput& out) const;
    // Reads what the version carries; what it does not carry keeps its
    // value. The zone name comes from a peer: an empty name selects the
    // host's zone; a name that CZVTimeZone::IsValidTimeZoneName refuses is
    // not looked up and leaves the zone empty (UTC). An unknown locale name
    // keeps the locale. Throws as the binary input does (end of data,
    // oversized strings or formats); nothing is changed when it throws.
    void LoadDataFormatSettings(uint16_t protocolVersion, CBinaryInput& in);

    CZVTimeZone const& GetTimeZone() const { return m_TimeZone; }
    CZVLocale const& GetLocale() const { return m_Locale; }
    DateTimeFormat const& GetDateFormat() const { return m_DateFormat; }
    DateTimeFormat const& GetTimeFormat() const { return m_TimeFormat; }
    DateTimeFormat const& GetDateAndTimeFormat() const { return m_DateAndTimeFormat; }
    // Writable zone and locale for the settings' owner (a client access
    // context starts its settings in the host's zone).
    CZVTimeZone& GetTimeZone() { return m_TimeZone; }
    CZVLocale& GetLocale() { return m_Locale; }

private:
    CZVTimeZone m_TimeZone;
    CZVLocale m_Locale;
    DateTimeFormat m_DateFormat;
    DateTimeFormat m_TimeFormat;
    DateTimeFormat m_DateAndTimeFormat;
};
