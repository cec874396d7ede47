/*
 * Holds alarms in a sorted map and passes on only what changed. AddAlarm and AddDeletedAlarm work
 * out an alarm's change mask against the stored record before they overwrite it. SaveAlarms writes
 * the records with a non-zero mask; on the reading side LoadAlarms fills a cache that
 * MergeAlarmUpdates folds into another one. Deleted alarms stay in the map so that they can still
 * be written, which is why RemoveDeletedAlarms belongs after SaveAlarms.
 */
#include "AlarmCache.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "StringFromAlarmState.h"
#include "TextOutput.h"
#include "VMStringHelpers.h"
#include "ZVString.h"
#include "InputBytesLeft.h"

#include <cstdint>
#include <stdexcept>

namespace {

// The fewest bytes of one record: the fixed fields and empty strings.
uint64_t MinAlarmRecordBytes(unsigned short version)
{
    // The terms follow the order of SaveAlarm, with one byte for each empty string and the
    // attribute count last: 41 bytes below version 17, 45 from there on. A field added to the
    // record needs its term here.
    return 8 + 1 + 4 + 2 + 1 + 1 + 2 + 2 + 2 + 1 + 8 + 4 + 1 + (version >= CAlarmCache::ColourVersion ? 4 : 0) + 4;
}

// Indexed by bit number, so the order has to follow ChangeMaskBits: bit 4 (0x10) is "Severity".
char const* const g_ChangeNames[8] = {"Active", "Ack", "Enable", "Quality", "Severity", "SubCond", "Message",
                                      "Attribute"};

// The states shown in alarm lists: enabled and cleared, active or acknowledged.
bool IsVisibleState(unsigned state)
{
    // State 5, acknowledged and no longer active, is not in the set, so MergeAlarmUpdates erases
    // such an alarm.
    return state == 1 || state == 3 || state == 7;
}

} // namespace

bool CAlarmCache::CompareAlarmKey::operator()(AlarmKey const& a, AlarmKey const& b) const
{
    int const byTag = a.m_TagName.compare(b.m_TagName);
    if (byTag != 0)
        return byTag < 0;
    // Equal keys give false in both directions, which is how std::map recognises a duplicate.
    return a.m_ConditionName.compare(b.m_ConditionName) < 0;
}

// --- AlarmData ---------------------------------------------------------------

void CAlarmCache::AlarmData::SaveAlarm(unsigned short version, CBinaryOutput& out) const
{
    // LoadAlarm reads the fields in exactly this order, so the two change together. m_Deleted is
    // not written; a reader sees a deletion as state 4.
    out << m_UpdateTime << m_Message << m_EventCategory << m_Severity << m_SubConditionIndex << m_SubConditionName
        << m_ChangeMask << m_State << m_Quality << m_AcknowledgeRequired << m_ActiveTime << m_Cookie << m_Actor;
    if (version >= ColourVersion)
        out << m_Colour;
    out << static_cast<unsigned int>(m_AttributeValues.size());
    for (CValue const& value : m_AttributeValues)
        value.SaveValue(version, out);
}

void CAlarmCache::AlarmData::LoadAlarm(unsigned short version, CBinaryInput& in)
{
    in >> m_UpdateTime >> m_Message >> m_EventCategory >> m_Severity >> m_SubConditionIndex >> m_SubConditionName >>
        m_ChangeMask >> m_State >> m_Quality >> m_AcknowledgeRequired >> m_ActiveTime >> m_Cookie >> m_Actor;
    if (version >= ColourVersion)
        in >> m_Colour;
    else
        m_Colour = ZVColourRGB();
    ClearAttributes();
    unsigned int count = 0;
    in >> count;
    // Reckons with at least one byte per value, so that a corrupt count is refused before resize
    // allocates memory for it.
    if (count > InputBytesLeft(in))
        throw std::length_error("too many attributes");
    m_AttributeValues.resize(count);
    for (CValue& value : m_AttributeValues)
        value.LoadValue(version, in);
}

void CAlarmCache::AlarmData::PrintAlarm(CTextOutput& out) const
{
    // All eight names with the spaces between them take 60 characters, so the buffer holds any
    // mask. Mask 0x11 gives "Active Severity".
    char names[256] = "";
    for (unsigned bit = 0; bit < 8; ++bit) {
        if ((m_ChangeMask & (1u << bit)) == 0)
            continue;
        if (names[0] != '\0')
            zv_strcat(names, sizeof names, " ");
        zv_strcat(names, sizeof names, g_ChangeNames[bit]);
    }
    // The CStringFromAlarmState temporary lives until the end of this statement, so a text it owns
    // stays valid during Print.
    out.Print("State %hu (%s), Change 0x%hX (%s), Attributes [", m_State, CStringFromAlarmState(m_State).GetAsFlags(),
              m_ChangeMask, names);
    for (size_t i = 0; i < m_AttributeValues.size(); ++i) {
        if (i > 0)
            out.Print(" ");
        m_AttributeValues[i].GetDeclaration(out);
    }
    out.Print("]");
}

bool CAlarmCache::AlarmData::IsAlarmVisible() const
{
    return IsVisibleState(m_State);
}

unsigned int CAlarmCache::AlarmData::GetDisplayOrder() const
{
    // Enabled states rank 4 to 7 and disabled ones 0 to 3. The highest is state 3 (active,
    // unacknowledged) with 7, then state 1 with 6 and state 7 with 5. The & 7 below keeps the
    // index inside the table if higher bits are set.
    static unsigned char const order[8] = {2, 6, 3, 7, 0, 4, 1, 5};
    return order[m_State & 7];
}

void CAlarmCache::AlarmData::ClearAttributes()
{
    // clear alone keeps the capacity; shrink_to_fit asks for the memory to be given back.
    m_AttributeValues.clear();
    m_AttributeValues.shrink_to_fit();
}

// --- CAlarmCache --------------------------------------------------------------

CAlarmCache::~CAlarmCache()
{
    Clear();
}

void CAlarmCache::AddAlarm(std::string const& tagName, std::string const& conditionName, unsigned int eventCategory,
                           unsigned char state, unsigned short severity, bool acknowledgeRequired,
                           unsigned char subConditionIndex, std::string const& subConditionName,
                           unsigned short messageLength, unsigned short const* message, unsigned short quality,
                           ZVColourRGB colour, long long updateTimeMs, long long activeTimeMs, unsigned int cookie,
                           unsigned short actorLength, unsigned short const* actor, unsigned int attributeCount,
                           CValue const* attributeValues)
{
    AlarmKey key{tagName, conditionName};
    auto found = m_Alarms.find(key);
    unsigned short mask = 0;
    if (found == m_Alarms.end()) {
        mask = IsVisibleState(state) ? ChangeActive : 0;
        // The key is moved from here on; `found` now points to the new, still default record,
        // which the common code below fills.
        found = m_Alarms.emplace(std::move(key), AlarmData()).first;
    } else {
        // A reference into the stored record, so every comparison has to come before the
        // assignments further down.
        AlarmData const& old = found->second;
        // XOR leaves the bits that differ: from state 3 to 7 it is 4, which gives ChangeAck; from
        // 3 to 1 it is 2, which gives ChangeActive.
        unsigned const flipped = old.m_State ^ state;
        if (flipped & StateActive)
            mask |= ChangeActive;
        if (flipped & StateAcknowledged)
            mask |= ChangeAck;
        if (flipped & StateEnabled)
            mask |= ChangeEnable;
        if (old.m_Severity != severity)
            mask |= ChangeSeverity;
        if (old.m_SubConditionIndex != subConditionIndex)
            mask |= ChangeSubCond;
        // A null message counts as empty, both here and where it is stored below.
        if (CompareWStringWithVMWString(old.m_Message.data(), static_cast<unsigned>(old.m_Message.size()),
                                        message, message != nullptr ? messageLength : 0) != 0)
            mask |= ChangeMessage;
        if (old.m_Quality != quality)
            mask |= ChangeQuality;
    }

    AlarmData& data = found->second;
    // The old values are destroyed before the new ones are copied, so `attributeValues` must not
    // point into this record.
    data.ClearAttributes();
    if (attributeCount > 0 && attributeValues != nullptr)
        data.m_AttributeValues.assign(attributeValues, attributeValues + attributeCount);
    data.m_UpdateTime.SetVMTimeMS(updateTimeMs);
    GetWStringFromVMWString(message, message != nullptr ? messageLength : 0, data.m_Message);
    data.m_EventCategory = eventCategory;
    data.m_Severity = severity;
    data.m_SubConditionIndex = subConditionIndex;
    data.m_SubConditionName = subConditionName;
    // Replaces the earlier mask instead of adding to it: it describes the step from the previous
    // record only.
    data.m_ChangeMask = mask;
    data.m_State = state;
    data.m_Quality = quality;
    data.m_AcknowledgeRequired = acknowledgeRequired;
    data.m_ActiveTime.SetVMTimeMS(activeTimeMs);
    data.m_Cookie = cookie;
    GetWStringFromVMWString(actor, actor != nullptr ? actorLength : 0, data.m_Actor);
    data.m_Colour = colour;
}

void CAlarmCache::AddDeletedAlarm(std::string const& tagName, std::string const& conditionName, unsigned int)
{
    auto found = m_Alarms.find(AlarmKey{tagName, conditionName});
    if (found == m_Alarms.end())
        return;
    // The mask is built from the old state, so this precedes the change to state 4. An alarm in
    // state 3 gets Enable, Active and Ack (0x07), one in state 7 only Enable and Active (0x05).
    AlarmData& data = found->second;
    unsigned short mask = 0;
    if (data.m_State & StateEnabled)
        mask |= ChangeEnable;
    if (data.m_State & StateActive)
        mask |= ChangeActive;
    if ((data.m_State & StateAcknowledged) == 0)
        mask |= ChangeAck;
    // Only the acknowledged bit remains. The state is not a visible one, so MergeAlarmUpdates
    // removes the alarm from the reader's cache.
    data.m_State = 4;
    if (data.m_SubConditionIndex != 0) {
        data.m_SubConditionIndex = 0;
        data.m_SubConditionName.clear();
        mask |= ChangeSubCond;
    }
    data.m_AcknowledgeRequired = false;
    data.ClearAttributes();
    data.m_ChangeMask = mask;
    data.m_Deleted = true;
}

void CAlarmCache::RemoveDeletedAlarms()
{
    for (auto it = m_Alarms.begin(); it != m_Alarms.end();) {
        // erase invalidates the iterator, so the loop goes on from the one it returns.
        if (it->second.m_Deleted)
            it = m_Alarms.erase(it);
        else
            ++it;
    }
}

void CAlarmCache::MergeAlarmUpdates(CAlarmCache const& updates)
{
    // Merging a cache into itself would erase entries from the map the loop is walking through.
    if (&updates == this)
        return;
    for (auto const& [key, data] : updates.m_Alarms) {
        // The whole record is replaced, change mask included. An alarm missing from `updates`
        // stays as it is.
        if (data.IsAlarmVisible())
            m_Alarms.insert_or_assign(key, data);
        else
            m_Alarms.erase(key);
    }
}

void CAlarmCache::Clear()
{
    m_Alarms.clear();
}

void CAlarmCache::SaveAlarms(unsigned short version, CBinaryOutput& out) const
{
    // The count goes ahead of the records, hence two passes. Both must apply the same mask test,
    // or the reader would expect a wrong number of records.
    unsigned int changed = 0;
    for (auto const& entry : m_Alarms) {
        if (entry.second.m_ChangeMask != 0)
            ++changed;
    }
    out << changed;
    for (auto const& [key, data] : m_Alarms) {
        if (data.m_ChangeMask == 0)
            continue;
        out << key.m_TagName << key.m_ConditionName;
        data.SaveAlarm(version, out);
    }
}

void CAlarmCache::LoadAlarms(unsigned short version, CBinaryInput& in)
{
    Clear();
    unsigned int count = 0;
    in >> count;
    // The 2 stands for two empty names, so three alarms at version 17 need at least 3 * 47 = 141
    // bytes. The product is taken in 64 bits because a large count would wrap in 32.
    if (static_cast<uint64_t>(count) * (2 + MinAlarmRecordBytes(version)) > InputBytesLeft(in))
        throw std::length_error("too many alarms");
    for (unsigned int i = 0; i < count; ++i) {
        AlarmKey key;
        in >> key.m_TagName >> key.m_ConditionName;
        // A key that occurs twice keeps the later record. If LoadAlarm throws, the alarms read so
        // far stay in the cache.
        m_Alarms[std::move(key)].LoadAlarm(version, in);
    }
}

void CAlarmCache::PrintAlarms(CTextOutput& out, bool all) const
{
    for (auto const& [key, data] : m_Alarms) {
        if (!all && data.m_ChangeMask == 0)
            continue;
        out.Print("%s.%s: ", key.m_TagName.c_str(), key.m_ConditionName.c_str());
        data.PrintAlarm(out);
        out.PrintLine();
    }
}

CAlarmCache::AlarmData const* CAlarmCache::FindAlarm(std::string const& tagName,
                                                    std::string const& conditionName) const
{
    auto found = m_Alarms.find(AlarmKey{tagName, conditionName});
    // The pointer goes into the map: adding other alarms leaves it valid, but erasing this one,
    // Clear or LoadAlarms ends its life.
    return found != m_Alarms.end() ? &found->second : nullptr;
}
