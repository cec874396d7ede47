/*
 * Stores tag references by id and serves their latest values to logic through a second numbering,
 * the slots. A pointer's id is looked up in the map and yields a slot, and the slot then indexes a
 * table of pointers to the map entries. The slots exist only after AllocateTagData, which loading
 * calls itself; code that adds entries by hand must call it afterwards. Value updates go by id and
 * need no slots.
 */
#include "TagReferenceList.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "CommonModelModule.h"
#include "DataSubscriptionClient.h"
#include "ErrorLog.h"
#include "MemoryRef.h"
#include "TagName.h"
#include "TagReferenceIndex.h"
#include "InputBytesLeft.h"

#include <cstring>

namespace {

char const OpenMarker[] = "TagRefList{\x02";   // 12 bytes
char const CloseMarker[] = "\x03}";            // 2 bytes
// Subtracting 1 leaves out the terminating null, which is not part of the stream.
constexpr unsigned OpenMarkerSize = sizeof OpenMarker - 1;
constexpr unsigned CloseMarkerSize = sizeof CloseMarker - 1;
// An id and an empty name.
constexpr unsigned MinEntryBytes = 5;

} // namespace

CTagReferenceList::CTagReferenceList(std::string const& hostTagName) : m_HostTagName(hostTagName) {}

CTagReferenceList::~CTagReferenceList() = default;

CTagReferenceList::TagReference const* CTagReferenceList::FindTagReference(unsigned int id) const
{
    auto found = m_References.find(id);
    return found == m_References.end() ? nullptr : &found->second;
}

void CTagReferenceList::Clear()
{
    m_References.clear();
    // The slots point into the map entries just destroyed, so both containers have to be emptied
    // together.
    m_Slots.clear();
    m_Slots.shrink_to_fit();
}

void CTagReferenceList::AddTagReference(std::string const& name, unsigned int id)
{
    // An existing id keeps its value and slot and only gets the new name. A new entry has slot 0
    // until the slots are numbered again.
    TagReference& entry = m_References[id];
    entry.m_Id = id;
    entry.m_Name = name;
}

void CTagReferenceList::AllocateTagData()
{
    m_Slots.clear();
    m_Slots.reserve(m_References.size());
    // Map iteration gives ascending ids, so ids 7, 3 and 12 get slots 1, 0 and 2. The stored
    // pointers survive later additions because map nodes do not move.
    for (auto& entry : m_References) {
        entry.second.m_Slot = static_cast<unsigned>(m_Slots.size());
        m_Slots.push_back(&entry.second);
    }
}

void CTagReferenceList::SaveTagReferenceList(bool withMarkers, CBinaryOutput& out) const
{
    out.WriteComment("TagReferenceList");
    if (withMarkers)
        out.Write(OpenMarker, OpenMarkerSize);
    out << static_cast<unsigned>(m_References.size());
    for (auto const& entry : m_References)
        out << entry.first << entry.second.m_Name;
    if (withMarkers)
        out.Write(CloseMarker, CloseMarkerSize);
}

void CTagReferenceList::LoadTagReferenceList(bool withMarkers, CBinaryInput& in)
{
    Clear();
    // Sized for the longer opening marker and used again for the closing one; the content is not
    // compared.
    char marker[OpenMarkerSize];
    if (withMarkers)
        in.Read(marker, OpenMarkerSize);
    unsigned count = 0;
    in >> count;
    RequireInputBytes(in, static_cast<uint64_t>(count) * MinEntryBytes);
    for (unsigned i = 0; i < count; ++i) {
        unsigned int id = 0;
        std::string name;
        in >> id >> name;
        // A repeated id overwrites the earlier name, so the list can end up with fewer entries
        // than count.
        AddTagReference(name, id);
    }
    if (withMarkers)
        in.Read(marker, CloseMarkerSize);
    // Has to follow the last addition, since clearing at the start left the slot table empty.
    AllocateTagData();
}

void CTagReferenceList::AddToDataSubscription(CDataSubscriptionClient* subscription)
{
    for (auto& entry : m_References) {
        if (entry.second.m_Name.empty()) {
            entry.second.m_VQS.m_Quality = 0;
            continue;
        }
        // The id passed along is the key by which SetTagReferenceVQS finds the entry.
        subscription->AddRelativeProperty(m_HostTagName, entry.second.m_Name, this, entry.first);
    }
}

void CTagReferenceList::SetTagReferenceVQS(unsigned int id, CValueQualityStatus const& vqs)
{
    auto found = m_References.find(id);
    if (found != m_References.end())
        found->second.m_VQS = vqs;
}

void CTagReferenceList::SetServerDisconnectedQuality()
{
    for (auto& entry : m_References)
        entry.second.m_VQS.m_Quality = 0;
}

void CTagReferenceList::GetAbsoluteTagReferences(std::string const& location, CTagReferenceIndex& index) const
{
    for (auto const& entry : m_References) {
        // Works on a copy, so the stored name can stay relative to the host tag.
        CTagName name(entry.second.m_Name);
        name.ToAbsolute(m_HostTagName);
        index.AddTagReference(name.TagName(), location);
    }
}

void CTagReferenceList::RefactorTagReferences(CTagName const& renamedTag, std::string const& newBase,
                                              std::string const& newName)
{
    // Entries are keyed by id, so a new name disturbs neither their order nor their slots.
    for (auto& entry : m_References) {
        CTagName name(entry.second.m_Name);
        name.RefactorTagName(m_HostTagName, renamedTag, newBase, newName);
        entry.second.m_Name = name.TagName();
    }
}

unsigned CTagReferenceList::FindLocatedVariableAddress(std::string const&, PointerValue&, DirectlyLocatedType&)
{
    return 0;
}

bool CTagReferenceList::DeReferenceDirectlyLocatedVariableAddress(PointerValue const* address, unsigned,
                                                                  CMemoryRef& out) const
{
    // For these pointers the offset field carries the entry's id, not a position in memory.
    auto found = m_References.find(address->m_Offset);
    if (found == m_References.end())
        return false;
    // The cast picks the memory interface of the two base classes, the one whose methods take the
    // slot as offset. The slot must have been numbered before this point.
    out = CMemoryRef(static_cast<CVMMemoryInterface const*>(this), found->second.m_Slot);
    return true;
}

bool CTagReferenceList::IsDataWithinBlock(unsigned offset, unsigned) const
{
    // One slot stands for one whole value, so the size plays no part. Before the slots are built
    // every offset is refused.
    return offset < m_Slots.size();
}

bool CTagReferenceList::GetValueAtOffset(unsigned offset, ElementaryType, unsigned, CValue& out) const
{
    if (offset >= m_Slots.size())
        return false;
    // The quality is not consulted: after a disconnect the last value is still returned.
    out = m_Slots[offset]->m_VQS.m_Value;
    return true;
}

bool CTagReferenceList::GetCompositeValueAtOffset(unsigned, ElementaryType, unsigned, CValue&) const
{
    return false;
}

unsigned CTagReferenceList::SetValueAtOffset(CClientAccessContext const&, unsigned offset, unsigned, CValue const&,
                                             ErrorLocation const& where, CErrorLog& log) const
{
    // The offset is tested first because the other message reads the entry's name through the slot
    // table.
    if (offset >= m_Slots.size())
        log.LogError(where, g_CommonModelModule, CM_MSG_TAG_REFERENCE_OFFSET_INVALID, static_cast<int>(offset));
    else
        log.LogError(where, g_CommonModelModule, CM_MSG_TAG_REFERENCE_WRITE_NOT_SUPPORTED,
                     m_Slots[offset]->m_Name.c_str());
    return 2;
}

unsigned CTagReferenceList::GetOffset() const
{
    return 0;
}

unsigned char* CTagReferenceList::GetVMData() const
{
    // The values sit in separate map entries, so there is no contiguous block to point to.
    return nullptr;
}

bool CTagReferenceList::CopyDataFrom(unsigned, CMemoryRef const&, unsigned) const
{
    return false;
}
