#pragma once

// The client-side store of the tag values that compiled logic reads. Each
// entry is a tag or property reference of the host tag with its latest value;
// logic reaches an entry through a tag-area pointer whose id is the entry's
// id, dereferenced to the entry's slot. The live-data subscription fills and
// refreshes the entries.
#include "CommonModelExport.h"
#include "DirectlyLocatedVariables.h"
#include "ValueQualityStatus.h"
#include "VMMemoryInterface.h"

#include <map>
#include <string>
#include <vector>

class CBinaryInput;
class CBinaryOutput;
class CDataSubscriptionClient;
class CTagName;
class CTagReferenceIndex;

class COMMON_MODEL_API CTagReferenceList : public CDirectlyLocatedVariables, public CVMMemoryInterface {
public:
    struct TagReference {
        unsigned int m_Id = 0;
        std::string m_Name;          // absolute, or relative to the host tag
        unsigned int m_Slot = 0;     // position in ascending id order
        CValueQualityStatus m_VQS;
    };

    explicit CTagReferenceList(std::string const& hostTagName);
    CTagReferenceList(CTagReferenceList const&) = delete;
    CTagReferenceList& operator=(CTagReferenceList const&) = delete;
    ~CTagReferenceList() override;

    void SetHostTagName(std::string const& name) { m_HostTagName = name; }
    std::string const& GetHostTagName() const { return m_HostTagName; }
    unsigned GetCount() const { return static_cast<unsigned>(m_References.size()); }
    // The entry with that id, or null.
    TagReference const* FindTagReference(unsigned int id) const;

    void Clear();
    // A new entry for the id, or a new name for an existing one.
    void AddTagReference(std::string const& name, unsigned int id);
    // Numbers the entries 0.. in ascending id order and builds the slot
    // table the memory operations index.
    void AllocateTagData();

    // "TagRefList{" 0x02 (with markers), u32 count, per entry u32 id and the
    // name, 0x03 "}" (with markers).
    void SaveTagReferenceList(bool withMarkers, CBinaryOutput& out) const;
    // Clears first; the markers are skipped unread.
    void LoadTagReferenceList(bool withMarkers, CBinaryInput& in);

    // Registers every named entry as a listener of a relative property of
    // the subscription; an unnamed entry gets quality 0 instead.
    void AddToDataSubscription(CDataSubscriptionClient* subscription);
    // Copies the value into the entry with that id; an unknown id is ignored.
    void SetTagReferenceVQS(unsigned int id, CValueQualityStatus const& vqs);
    // Quality 0 everywhere, values and statuses kept.
    void SetServerDisconnectedQuality();
    // Adds (absolute name, location) to the index for every entry.
    void GetAbsoluteTagReferences(std::string const& location, CTagReferenceIndex& index) const;
    // Rewrites the names that designate the renamed tag or a tag below it.
    void RefactorTagReferences(CTagName const& renamedTag, std::string const& newBase, std::string const& newName);

    // --- CDirectlyLocatedVariables -----------------------------------------
    // Tag addresses do not come from this list: never found.
    unsigned FindLocatedVariableAddress(std::string const& absoluteTagName, PointerValue& address,
                                        DirectlyLocatedType& type) override;
    // out = this list's memory at the slot of the entry whose id is the
    // pointer's id; false for an unknown id.
    bool DeReferenceDirectlyLocatedVariableAddress(PointerValue const* address, unsigned size,
                                                   CMemoryRef& out) const override;

    // --- CVMMemoryInterface: offsets are slots ------------------------------
    bool IsDataWithinBlock(unsigned offset, unsigned size) const override;
    // The slot's value as it is, whatever the requested type.
    bool GetValueAtOffset(unsigned offset, ElementaryType type, unsigned size, CValue& out) const override;
    bool GetCompositeValueAtOffset(unsigned offset, ElementaryType elementType, unsigned count,
                                   CValue& out) const override;
    // Never writes: logs 1100 (bad slot) or 1101 (the entry's name), answers 2.
    unsigned SetValueAtOffset(CClientAccessContext const& who, unsigned offset, unsigned size, CValue const& value,
                              ErrorLocation const& where, CErrorLog& log) const override;
    unsigned GetOffset() const override;
    unsigned char* GetVMData() const override;
    bool CopyDataFrom(unsigned offset, CMemoryRef const& source, unsigned size) const override;

private:
    std::string m_HostTagName;
    std::map<unsigned int, TagReference> m_References;
    std::vector<TagReference*> m_Slots;
};
