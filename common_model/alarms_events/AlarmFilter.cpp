/*
 * Decides which events pass a set of criteria and moves those criteria between streams and
 * filters. The setters, Reset and assignment raise m_Changed; nothing here lowers it by itself, so
 * whoever acts on a change calls SetChanged(false) afterwards. EventMatchesFilter runs the cheap
 * number tests before the name patterns. ExtractSubFilter derives a narrower filter for the names
 * below a prefix.
 */
#include "AlarmFilter.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "TextOutput.h"

CAlarmFilter& CAlarmFilter::operator=(CAlarmFilter const& other)
{
    if (this != &other) {
        m_MinimumSeverity = other.m_MinimumSeverity;
        m_MaximumSeverity = other.m_MaximumSeverity;
        m_EventCategories = other.m_EventCategories;
        m_SourceNames = other.m_SourceNames;
        m_AreaNames = other.m_AreaNames;
        m_EventTypeMask = other.m_EventTypeMask;
    }
    // Raised even on self-assignment, and not taken from `other`; the copy constructor, by
    // contrast, copies the flag.
    m_Changed = true;
    return *this;
}

void CAlarmFilter::Reset()
{
    m_MinimumSeverity = DefaultMinimumSeverity;
    m_MaximumSeverity = DefaultMaximumSeverity;
    m_EventCategories.Clear();
    m_SourceNames.Clear();
    m_AreaNames.Clear();
    m_EventTypeMask = DefaultEventTypeMask;
    m_Changed = true;
}

void CAlarmFilter::SetSeverityRange(unsigned short minimum, unsigned short maximum)
{
    m_MinimumSeverity = minimum;
    m_MaximumSeverity = maximum;
    m_Changed = true;
}

void CAlarmFilter::SetEventCategories(unsigned int count, unsigned int const* categories)
{
    m_EventCategories.SetArray(count, categories);
    m_Changed = true;
}

void CAlarmFilter::SetSourceNames(unsigned int count, char const* const* names)
{
    m_SourceNames.SetArray(count, names);
    m_Changed = true;
}

void CAlarmFilter::SetAreaNames(unsigned int count, char const* const* names)
{
    m_AreaNames.SetArray(count, names);
    m_Changed = true;
}

void CAlarmFilter::SetEventTypeMask(unsigned int mask)
{
    m_EventTypeMask = mask;
    m_Changed = true;
}

bool CAlarmFilter::IncludesSimpleOrTrackingEvents() const
{
    return (m_EventTypeMask & (SimpleEvents | TrackingEvents)) != 0;
}

bool CAlarmFilter::IsAllALarms() const
{
    // The mask only has to contain the condition bit; other bits make no difference.
    return (m_EventTypeMask & ConditionEvents) != 0 && !m_SourceNames.IsNotEmpty() && !m_AreaNames.IsNotEmpty() &&
           m_MinimumSeverity == DefaultMinimumSeverity && m_MaximumSeverity == DefaultMaximumSeverity;
}

bool CAlarmFilter::EventMatchesFilter(unsigned int typeBit, std::string const& source, unsigned int category,
                                      unsigned short severity) const
{
    // Both severity limits are inclusive. `typeBit` is a mask bit and not a type number: a
    // condition event passes 4.
    if (severity < m_MinimumSeverity || severity > m_MaximumSeverity || (typeBit & m_EventTypeMask) == 0)
        return false;
    if (m_EventCategories.IsNotEmpty() && !m_EventCategories.ValueInArray(category))
        return false;
    if (m_SourceNames.IsNotEmpty() && !m_SourceNames.MatchesElementInArray(source))
        return false;
    if (!m_AreaNames.IsNotEmpty())
        return true;

    // The areas of a source are the empty root and each of its leading parts.
    if (m_AreaNames.MatchesElementInArray(std::string()))
        return true;
    // For "Plant.Line1.Tank" the dots at 5 and 11 give "Plant" and "Plant.Line1". A source without
    // a dot has only the root area tried above.
    for (size_t dot = source.find('.'); dot != std::string::npos; dot = source.find('.', dot + 1)) {
        if (m_AreaNames.MatchesElementInArray(source.substr(0, dot)))
            return true;
    }
    return false;
}

bool CAlarmFilter::ExtractSubFilter(std::string const& prefix, CAlarmFilter const& filter)
{
    // Assignment would raise the flag of this very object before it is read below, so a filter
    // extracted from itself skips it.
    if (this != &filter)
        *this = filter;
    // Has to follow the assignment, which sets the flag to true whatever the source holds.
    m_Changed = filter.m_Changed;
    // Both results are stored first because a direct && would skip the area names when no source
    // name is kept, leaving them with their prefix.
    bool const sources = m_SourceNames.ExtractElementsMatchingPrefix(prefix, filter.m_SourceNames);
    bool const areas = m_AreaNames.ExtractElementsMatchingPrefix(prefix, filter.m_AreaNames);
    return sources && areas;
}

void CAlarmFilter::SaveFilter(CBinaryOutput& out) const
{
    // LoadFilter depends on this order, which differs from that of PrintFilter: categories come
    // last here and first there.
    out << m_EventTypeMask << m_MinimumSeverity << m_MaximumSeverity;
    m_SourceNames.Save(out);
    m_AreaNames.Save(out);
    m_EventCategories.Save(out);
}

void CAlarmFilter::LoadFilter(CBinaryInput& in)
{
    in >> m_EventTypeMask >> m_MinimumSeverity >> m_MaximumSeverity;
    m_SourceNames.Load(in);
    m_AreaNames.Load(in);
    m_EventCategories.Load(in);
}

void CAlarmFilter::PrintFilter(CTextOutput& out) const
{
    out.Print("Severity %hu-%hu, EventTypeMask %u, EventCategories ", m_MinimumSeverity, m_MaximumSeverity,
              m_EventTypeMask);
    m_EventCategories.PrintArray(out);
    out.Print(", SourceNames ");
    m_SourceNames.PrintArray(out);
    out.Print(", AreaNames ");
    m_AreaNames.PrintArray(out);
}
