/*
 * Keeps one id list per category in an ordered map, which makes the saved order ascending by
 * category. The changed flag is set by selecting and otherwise left to the caller, so neither
 * loading nor resetting touches it.
 */
#include "AlarmSelectedAttributes.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "InputBytesLeft.h"

#include <cstdint>
#include <stdexcept>

void CAlarmSelectedAttributes::SelectAttributes(unsigned int category, unsigned int count, unsigned int const* ids)
{
    // operator[] creates the entry on first use. The flag is set even when the new ids equal the
    // old ones.
    m_Selections[category].SetArray(count, ids);
    m_Changed = true;
}

ArrayOfUint32 const* CAlarmSelectedAttributes::LookupSelectedAttributes(unsigned int category) const
{
    auto found = m_Selections.find(category);
    // The pointer refers into the map: it survives additions of other categories but not Reset or
    // a load.
    return found != m_Selections.end() ? &found->second : nullptr;
}

void CAlarmSelectedAttributes::Reset()
{
    m_Selections.clear();
}

void CAlarmSelectedAttributes::SaveSelectedAttributes(CBinaryOutput& out) const
{
    out << static_cast<unsigned int>(m_Selections.size());
    for (auto const& [category, ids] : m_Selections) {
        out << category;
        ids.Save(out);
    }
}

void CAlarmSelectedAttributes::LoadSelectedAttributes(CBinaryInput& in)
{
    // The map is emptied before the count is checked, so a load that throws does not bring back
    // the old selection.
    m_Selections.clear();
    unsigned int count = 0;
    in >> count;
    uint64_t const left = InputBytesLeft(in);
    // Each entry takes at least its id and an empty list's count.
    if (static_cast<uint64_t>(count) * 8 > left)
        throw std::length_error("too many categories");
    for (unsigned int i = 0; i < count; ++i) {
        unsigned int category = 0;
        in >> category;
        m_Selections[category].Load(in);
    }
}
