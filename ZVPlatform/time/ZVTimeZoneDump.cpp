// The readable listing of a time zone, written to a text output (kept apart
// from the zone's loader and conversions, which need no text output).
#include "TextOutput.h"
#include "ZVTimeZone.h"
#include "ZVTimestamp.h"

void CZVTimeZone::DumpTimeZone(CTextOutput& out) const
{
    out.PrintLine("IANAName: %s", m_IANAName.c_str());
    out.PrintLine("%u Transitions:", unsigned(m_TransitionTimes.size()));
    for (size_t i = 0; i < m_TransitionTimes.size(); ++i) {
        char when[32];
        CZVTimestamp(m_TransitionTimes[i]).ToText(when, ' ');
        unsigned const typeIndex = i < m_TransitionTypes.size() ? m_TransitionTypes[i] : 0;
        int offset = 0;
        int isDst = 0;
        if (typeIndex < m_Types.size()) {
            offset = m_Types[typeIndex].UtcOffset;
            isDst = m_Types[typeIndex].IsDst;
        }
        out.PrintLine("%s Offset %d IsDST %d Tz %s", when, offset, isDst,
                      GetAbbreviation(typeIndex).c_str());
    }
    out.PrintLine("Leap Seconds: %d", int(m_LeapRecords.size()));
    PrintByteArray("Standard/Wall", unsigned(m_StandardWall.size()), m_StandardWall.data(), out);
    PrintByteArray("UT/Local", unsigned(m_UTLocal.size()), m_UTLocal.data(), out);
}

void CZVTimeZone::PrintByteArray(char const* title, unsigned n, uint8_t const* values, CTextOutput& out)
{
    out.Print("%s [ ", title);
    for (unsigned i = 0; i < n; ++i)
        out.Print(i == 0 ? "%d" : " %d", int(values[i]));
    out.Print(" ]");
    out.PrintLine();
}
