/*
 * Bundles time zone, locale and three time patterns, fills them from the host or from a peer's
 * message, and formats timestamps with them. Formatting uses only the combined pattern, which is
 * built from the date and time patterns or loaded beside them. Saving and loading test the same
 * version limits in the same order, since the data carries no marks of its own.
 */
#include "DataFormatSettings.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"

#include "ZVTimestamp.h"

namespace {

constexpr char kDefaultTimeZone[] = "Etc/UTC";

} // namespace

CDataFormatSettings::CDataFormatSettings()
{
    // The three formats stay empty, and an empty format writes nothing, so FormatDateAndTime has
    // no output until formats are set or loaded.
    m_TimeZone.UseSpecifiedTimeZone(kDefaultTimeZone);
}

CDataFormatSettings::CDataFormatSettings(CDataFormatSettings const& other) = default;
CDataFormatSettings& CDataFormatSettings::operator=(CDataFormatSettings const& other) = default;
CDataFormatSettings::~CDataFormatSettings() = default;

void CDataFormatSettings::InitialiseForCurrentUser()
{
    // Two empty patterns select both defaults.
    InitialiseForCurrentUser(std::string(), std::string());
}

void CDataFormatSettings::InitialiseForCurrentUser(std::string const& date, std::string const& time)
{
    m_TimeZone.UseCurrentTimeZone();
    m_Locale.SetFromCurrentUser();
    if (date.empty())
        m_DateFormat.ParseDateTimeFormat(DefaultDateFormat, DefaultDateFormatLength);
    else
        m_DateFormat.ParseDateTimeFormat(date);
    if (time.empty())
        m_TimeFormat.ParseDateTimeFormat(DefaultTimeFormat, DefaultTimeFormatLength);
    else
        m_TimeFormat.ParseDateTimeFormat(time);
    // Has to follow both parses, because it copies their results; the defaults give "yyyy-MM-dd
    // HH:mm:ss.SSS".
    m_DateAndTimeFormat.SetFromDateAndTimeFormat(m_DateFormat, m_TimeFormat);
}

void CDataFormatSettings::FormatDateAndTime(CZVTimestamp const& time, CTextOutput& out) const
{
    FormatDateAndTime(time.GetValue(), out);
}

void CDataFormatSettings::FormatDateAndTime(long long time, CTextOutput& out) const
{
    m_DateAndTimeFormat.FormatDateTime(m_Locale, &m_TimeZone, time, out);
}

void CDataFormatSettings::SaveDataFormatSettings(uint16_t protocolVersion, CBinaryOutput& out) const
{
    // A link of version 30, for example, carries the zone and locale names but no formats.
    if (protocolVersion >= TimeZoneVersion)
        out << m_TimeZone.GetIANATimeZoneName();
    if (protocolVersion >= LocaleVersion)
        out << m_Locale.GetLocaleName();
    if (protocolVersion >= FormatsVersion) {
        m_DateFormat.SaveDateTimeFormat(out);
        m_TimeFormat.SaveDateTimeFormat(out);
        m_DateAndTimeFormat.SaveDateTimeFormat(out);
    }
}

void CDataFormatSettings::LoadDataFormatSettings(uint16_t protocolVersion, CBinaryInput& in)
{
    // Everything is read before anything changes, so that a message cut
    // short leaves the settings as they were.
    std::string zoneName;
    std::string localeName;
    // Started as copies of the members and loaded in place of them, so a throw in the second or
    // third load discards the first as well.
    DateTimeFormat date = m_DateFormat;
    DateTimeFormat time = m_TimeFormat;
    DateTimeFormat dateAndTime = m_DateAndTimeFormat;
    if (protocolVersion >= TimeZoneVersion)
        in >> zoneName;
    if (protocolVersion >= LocaleVersion)
        in >> localeName;
    if (protocolVersion >= FormatsVersion) {
        date.LoadDateTimeFormat(in);
        time.LoadDateTimeFormat(in);
        dateAndTime.LoadDateTimeFormat(in);
    }

    // From here on the input is no longer read; the values are only applied.
    if (protocolVersion >= TimeZoneVersion) {
        // The peer's name becomes a file name under the zone database: only
        // names of the database's own form are looked up. An empty name is
        // what a host whose zone has no name sends: the host's zone it is.
        if (zoneName.empty() || CZVTimeZone::IsValidTimeZoneName(zoneName))
            m_TimeZone.UseSpecifiedTimeZone(zoneName);
        else
            m_TimeZone.Clear();
    }
    if (protocolVersion >= LocaleVersion)
        m_Locale.SetFromLocaleName(localeName);
    if (protocolVersion >= FormatsVersion) {
        m_DateFormat = std::move(date);
        m_TimeFormat = std::move(time);
        m_DateAndTimeFormat = std::move(dateAndTime);
    }
}
