/*
 * Fills, resets and transfers the configuration summary of one tag. The setters build the field
 * type and trend interval from plain values; save and load then walk the same sequence of fields,
 * with the field type and the scale handling their own records. Both sides must use the same link
 * version, since it decides whether the trailing interval is present.
 */
#include "TagConfigSummary.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"

void CTagConfigSummary::Reset()
{
    m_FeatureFlags = 0;
    m_Scale.Reset();
    m_CanonicalFieldName.clear();
    m_CanonicalFieldType = CTagFieldType();
    m_TrendInterval = CZVTimeInterval(CZVTimeInterval::Hour);
}

void CTagConfigSummary::SetCanonicalField(std::string const& name, ElementaryType fieldType,
                                          ElementaryType elementType)
{
    m_CanonicalFieldName = name;
    m_CanonicalFieldType = CTagFieldType(fieldType, elementType);
}

void CTagConfigSummary::SetTemporaryTrendTimeIntervalMS(long long ms)
{
    // Scales the interval value of one millisecond, so 5000 gives five seconds without this code
    // knowing the tick length.
    m_TrendInterval = CZVTimeInterval(CZVTimeInterval::OneMillisecond().GetValue() * ms);
}

void CTagConfigSummary::SaveConfigSummary(unsigned short version, CBinaryOutput& out) const
{
    out << m_FullTagName << m_FeatureFlags << m_CanonicalFieldName;
    m_CanonicalFieldType.SaveFieldType(out);
    m_Scale.SaveTagScale(version, out);
    if (version >= TrendIntervalVersion)
        out << m_TrendInterval;
}

void CTagConfigSummary::LoadConfigSummary(unsigned short version, CBinaryInput& in)
{
    in >> m_FullTagName >> m_FeatureFlags >> m_CanonicalFieldName;
    m_CanonicalFieldType.LoadFieldType(in);
    m_Scale.LoadTagScale(version, in);
    if (version >= TrendIntervalVersion)
        in >> m_TrendInterval;
}
