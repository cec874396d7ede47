// The readable listing of a time zone, written to a text output (kept apart
// from the zone's loader and conversions, which need no text output).
#include "TextOutput.h"
#include "ZVTimeZone.h"
#include "ZVTimestamp.h"

void CZVTimeZone::DumpTimeZone(CTextOutput& out) const
{
    Rules const& rules = GetRules();
    out.PrintLine("IANAName: %s", rules.m_IANAName.c_str());
    out.PrintLine("%u Transitions:", unsigned(rules.m_TransitionTimes.size()));
    for (size_t i = 0; i < rules.m_TransitionTimes.size(); ++i) {
        char when[32];
        CZVTimestamp(rules.m_TransitionTimes[i]).ToText(when, ' ');
        // A transition with no entry in the type array is listed as type 0. A type index with no
        // entry prints offset 0, IsDST 0 and an empty abbreviation, so uneven arrays still give
        // one line per transition.
        unsigned const typeIndex = i < rules.m_TransitionTypes.size() ? rules.m_TransitionTypes[i] : 0;
        int offset = 0;
        int isDst = 0;
        if (typeIndex < rules.m_Types.size()) {
            offset = rules.m_Types[typeIndex].UtcOffset;
            isDst = rules.m_Types[typeIndex].IsDst;
        }
        out.PrintLine("%s Offset %d IsDST %d Tz %s", when, offset, isDst,
                      GetAbbreviation(typeIndex).c_str());
    }
    out.PrintLine("Leap Seconds: %d", int(rules.m_LeapRecords.size()));
    PrintByteArray("Standard/Wall", unsigned(rules.m_StandardWall.size()), rules.m_StandardWall.data(), out);
    PrintByteArray("UT/Local", unsigned(rules.m_UTLocal.size()), rules.m_UTLocal.data(), out);
}

// Print adds the pieces to one line and the empty PrintLine ends it. The values 1 and 0 under the
// title "UT/Local" give "UT/Local [ 1 0 ]". With n 0 the loop never reads values, so the data() of
// an empty vector may be passed.
void CZVTimeZone::PrintByteArray(char const* title, unsigned n, uint8_t const* values, CTextOutput& out)
{
    out.Print("%s [ ", title);
    for (unsigned i = 0; i < n; ++i)
        out.Print(i == 0 ? "%d" : " %d", int(values[i]));
    out.Print(" ]");
    out.PrintLine();
}
