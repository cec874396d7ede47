/*
 * Gives compiled code access to tag values by address. At compile time FindLocatedVariableAddress
 * registers a Block for each address key and notes which offsets are writable; at run time loads
 * and stores find the block again through a hash index. With per-run posting on and a batching
 * host, stores collect in m_Kept, reads of the same place and type see them, and PostRunWrites
 * sends them as one batch. BeginRun fixes the tag generation, so a block is resolved at most once
 * in a run. Without a batcher, reads and writes go straight to the host.
 */
#include "TagDirectlyLocatedVariables.h"

#include "ClientTagPropertyHost.h"
#include "ErrorLocation.h"
#include "MemoryRef.h"
#include "PointerValue.h"
#include "TagDataMemoryBlock.h"
#include "Value.h"
#include "ValueType.h"

#include <algorithm>
#include <cstring>

void TagReferenceWriteBatcher::AddWrite(TagWriteBatch& batch, uint32_t tagId, std::string const& command,
                                        CValue const& value)
{
    // A run writes tags of one type or a few: the command is usually the
    // one before.
    size_t index = batch.m_Commands.size();
    // Each command text is held once and writes refer to it by index. The commands A, A, B, A give
    // the indexes 0, 0, 1, 0: B is appended, and the last A is found again by the search.
    if (index == 0 || batch.m_Commands.back() != command) {
        index = 0;
        while (index < batch.m_Commands.size() && batch.m_Commands[index] != command)
            ++index;
        if (index == batch.m_Commands.size())
            batch.m_Commands.push_back(command);
    } else {
        --index;
    }
    batch.m_Writes.push_back({tagId, static_cast<uint32_t>(index), value});
}

// The cast gives null for a host that cannot batch; the code then takes the direct paths.
TagDirectlyLocatedVariables::TagDirectlyLocatedVariables(ClientTagPropertyHost const* host)
    : m_pHost(host), m_pBatcher(dynamic_cast<TagReferenceWriteBatcher const*>(host))
{
}

// The stored lists and m_pLastBlock point at blocks, so they are cleared together with m_Blocks.
void TagDirectlyLocatedVariables::ClearCompiledState()
{
    m_StoredBlocks.clear();
    m_MoreStored.clear();
    m_pLastBlock = nullptr;
    m_Blocks.clear();
    m_BlockIndex.clear();
    m_Writable.clear();
}

void TagDirectlyLocatedVariables::SetWritesPostedPerRun(bool perRun)
{
    // Kept writes go out before the mode changes; otherwise later stores, which then go directly
    // to the host, would overtake them.
    if (!perRun)
        PostRunWrites();
    m_bPerRun = perRun;
}

void TagDirectlyLocatedVariables::BeginRun()
{
    m_bInRun = true;
    if (m_pBatcher != nullptr)
        m_RunGeneration = m_pBatcher->GetTagGeneration();
}

// Within a run the answer is fixed. Outside one the batcher is asked each time, so a batcher must
// be there.
uint64_t TagDirectlyLocatedVariables::CurrentGeneration() const
{
    return m_bInRun ? m_RunGeneration : m_pBatcher->GetTagGeneration();
}

void TagDirectlyLocatedVariables::EndRun()
{
    m_bInRun = false;
    // The blocks remember positions in m_Kept, which mean nothing once that list is posted or
    // dropped. That is why EndRun comes first in both callers.
    for (Block const* block : m_StoredBlocks)
        block->ForgetStores();
    m_StoredBlocks.clear();
    m_MoreStored.clear();
}

void TagDirectlyLocatedVariables::PostRunWrites()
{
    EndRun();
    // Stores are kept only when there is a batcher, so a list with entries implies that m_pBatcher
    // is set.
    if (m_Kept.empty())
        return;
    TagWriteBatch writes;
    // The swap leaves this reserved space in m_Kept, so a next run with as many writes need not
    // grow the list. It also empties m_Kept before the post, so nothing is sent twice if the post
    // throws.
    writes.m_Writes.reserve(m_Kept.m_Writes.size());
    std::swap(writes, m_Kept);
    m_pBatcher->PostWrites(m_pKeptBy, std::move(writes), m_pWriteCompletion);
}

void TagDirectlyLocatedVariables::AbandonRun()
{
    EndRun();
    m_Kept.clear();
}

TagDirectlyLocatedVariables::Run::~Run()
{
    // An exception leaving a destructor would end the program, so it is caught here.
    try {
        m_References.PostRunWrites();
    } catch (...) {
        // Leaving by an exception: the run's writes are dropped.
        m_References.AbandonRun();
    }
}

// On success the new write is the last one in m_Kept, which SetValueAtOffset relies on to note its
// position. False means that the host refused the value.
bool TagDirectlyLocatedVariables::KeepStore(Block const& block, CClientAccessContext const& who,
                                            ClientTagPropertyLocation const* location,
                                            std::string const* plainCommand, CValue const& value,
                                            CErrorLog& log) const
{
    // A data field of the tag's own, the tag there with a write command,
    // needs no other check; anything else goes to the host, which refuses
    // it with its message.
    if (plainCommand != nullptr)
        TagReferenceWriteBatcher::AddWrite(m_Kept, block.Key() / 4, *plainCommand, value);
    else if (!m_pBatcher->PrepareWrite(location, value, m_Kept, log))
        return false;
    if (m_pKeptFor != &who) {
        m_pKeptBy = std::make_shared<CClientAccessContext const>(who);
        m_pKeptFor = &who;
    }
    return true;
}

// Enters a block in an open-addressing table. A slot holds the block's index plus one, so 0 marks
// a free slot.
void TagDirectlyLocatedVariables::IndexBlock(uint32_t key, uint32_t index)
{
    // The size starts at 16 and doubles, so it stays a power of two. Index 7 still fits in 16
    // slots (8 * 2 = 16); index 8 needs 18 and makes the table 32.
    if ((index + 1) * 2 > m_BlockIndex.size()) {
        // Half full at most: a look-up ends after a probe or two.
        std::vector<std::pair<uint32_t, uint32_t>> entries(std::max<size_t>(16, m_BlockIndex.size() * 2));
        // The slots depend on the table size, so the earlier blocks are entered again. These
        // nested calls cannot grow the table, as their indexes are lower.
        m_BlockIndex.swap(entries);
        for (uint32_t i = 0; i < index; ++i)
            IndexBlock(m_Blocks[i].Key(), i);
    }
    // Size minus one works as a mask only for a power of two. The probing ends because at least
    // half of the slots were free before this entry.
    size_t const mask = m_BlockIndex.size() - 1;
    for (size_t slot = (key * 0x9E3779B1u) & mask;; slot = (slot + 1) & mask)
        if (m_BlockIndex[slot].second == 0) {
            m_BlockIndex[slot] = {key, index + 1};
            return;
        }
}

unsigned TagDirectlyLocatedVariables::FindLocatedVariableAddress(std::string const& absoluteTagName,
                                                                  PointerValue& address, DirectlyLocatedType& type)
{
    if (m_pHost == nullptr)
        return 0;
    ClientTagPropertyLocation location;
    PointerValue found;
    found.SetNull();
    DirectlyLocatedType described;
    if (!m_pHost->FindClientTagPropertyLocation(absoluteTagName, &location, &found, &described))
        return 0;
    // A tag function or a property without a place in a block has no
    // address the machine could read.
    if (found.m_Area != PointerValue::Tag)
        return 0;
    uint32_t const key = found.m_Offset;
    // Several properties of one tag can share a key; they then share one block and differ in their
    // offset, m_Frame.
    Block const* block = FindBlock(found);
    if (block == nullptr) {
        m_Blocks.emplace_back(*this, key);
        IndexBlock(key, static_cast<uint32_t>(m_Blocks.size() - 1));
        block = &m_Blocks.back();
    }
    // Only a property the database lets a client write takes writes: the
    // write command sets a tag's canonical value, whatever field is named.
    if (!described.m_Reference) {
        unsigned const offset = found.m_Frame;
        // Looking the same property up again refreshes its location, so a key and offset have one
        // entry.
        auto held = std::find_if(m_Writable.begin(), m_Writable.end(),
                                 [&](Writable const& w) { return w.m_Key == key && w.m_Offset == offset; });
        if (held != m_Writable.end())
            held->m_Location = location;
        else
            m_Writable.push_back({key, offset, location});
        // Key / 4 is the tag id: keys 40 to 43 belong to tag 10, and 41 is excluded here by its
        // low bits. An offset marked this way can be stored without asking the host to prepare the
        // write.
        if (location.m_Kind == ClientTagPropertyLocation::KindData && location.m_Tag == key / 4 && (key & 3) != 1)
            const_cast<Block*>(block)->SetPlainWritableOffset(offset);
    }
    address = found;
    type = described;
    return 1;
}

ClientTagPropertyLocation const* TagDirectlyLocatedVariables::WritableLocation(uint32_t key, unsigned offset) const
{
    for (Writable const& writable : m_Writable)
        if (writable.m_Key == key && writable.m_Offset == offset)
            return &writable.m_Location;
    return nullptr;
}

TagDirectlyLocatedVariables::Block const* TagDirectlyLocatedVariables::FindBlock(PointerValue const& address) const
{
    if (address.m_Area != PointerValue::Tag)
        return nullptr;
    uint32_t const key = address.m_Offset;
    // Repeated access to the same block skips the hash look-up.
    if (m_pLastBlock != nullptr && m_pLastBlock->Key() == key)
        return m_pLastBlock;
    // An empty table has no slot to probe, and its size minus one would wrap round.
    if (m_BlockIndex.empty())
        return nullptr;
    size_t const mask = m_BlockIndex.size() - 1;
    for (size_t slot = (key * 0x9E3779B1u) & mask;; slot = (slot + 1) & mask) {
        auto const& [held, index] = m_BlockIndex[slot];
        // A free slot proves that the key is absent: insertion takes the first free slot on this
        // path, and entries are not removed singly.
        if (index == 0)
            return nullptr;
        if (held == key) {
            m_pLastBlock = &m_Blocks[index - 1];
            return m_pLastBlock;
        }
    }
}

bool TagDirectlyLocatedVariables::DeReferenceDirectlyLocatedVariableAddress(PointerValue const* address, unsigned,
                                                                            CMemoryRef& out) const
{
    if (address == nullptr)
        return false;
    Block const* const block = FindBlock(*address);
    if (block == nullptr || !block->IsThere())
        return false;
    // The reference points to the Block, not to the tag's memory, so later accesses resolve the
    // tag again when the generation has changed.
    out = CMemoryRef(static_cast<CVMMemoryInterface const*>(block), address->m_Frame);
    return true;
}

// True means that a message was logged. An unknown address, or one whose tag is there, returns
// false and logs nothing.
bool TagDirectlyLocatedVariables::LogRefusedAddress(PointerValue const& address, CErrorLog& log) const
{
    Block const* const block = FindBlock(address);
    if (m_pBatcher == nullptr || block == nullptr || block->IsThere())
        return false;
    m_pBatcher->LogTagGone(block->Key() / 4, log);
    return true;
}

bool TagDirectlyLocatedVariables::LoadLocatedValue(PointerValue const& address, ElementaryType type, unsigned,
                                                   CValue& out) const
{
    if (m_pBatcher == nullptr)
        return false;
    Block const* const block = FindBlock(address);
    return block != nullptr && block->LoadNumber(address.m_Frame, type, out);
}

// The result tells whether the address belongs to a known block, not whether the store worked: a
// refused store returns true with status 2, an accepted one true with status 0.
bool TagDirectlyLocatedVariables::StoreLocatedValue(CClientAccessContext const& who, PointerValue const& address,
                                                    unsigned size, CValue const& value, CErrorLog& log,
                                                    unsigned& status) const
{
    Block const* const block = FindBlock(address);
    if (block == nullptr)
        return false;
    static ErrorLocationNull const nowhere;
    status = block->SetValueAtOffset(who, address.m_Frame, size, value, nowhere, log);
    return true;
}

bool TagDirectlyLocatedVariables::Block::Resolve() const
{
    uint64_t const generation = m_pOwner->CurrentGeneration();
    // A failure is remembered as well, so a missing tag is not looked up again until the
    // generation changes.
    if (!m_bResolvedOnce || m_ResolvedGeneration != generation) {
        ResolvedBlock resolved;
        PointerValue base;
        base.SetNull();
        base.m_Area = PointerValue::Tag;
        base.m_Offset = m_Key;
        m_bResolved = m_pOwner->m_pBatcher->ResolveBlock(base, resolved) && resolved.m_pMemory != nullptr;
        m_pMemory = m_bResolved ? resolved.m_pMemory : nullptr;
        // Data() casts m_pMemory back to the data block type, which is valid only when both
        // pointers name the same object.
        m_bData = m_bResolved && resolved.m_pData != nullptr &&
                  static_cast<CVMMemoryInterface const*>(resolved.m_pData) == resolved.m_pMemory;
        // The command is used only if it comes from the tag named by the key; otherwise it stays
        // null and stores take the host's checked path.
        m_pWriteCommand = m_bResolved && resolved.m_TagId == m_Key / 4 ? resolved.m_pWriteCommand : nullptr;
        m_ResolvedGeneration = generation;
        m_bResolvedOnce = true;
    }
    return m_bResolved;
}

CTagDataMemoryBlock const* TagDirectlyLocatedVariables::Block::Data() const
{
    return m_bData ? static_cast<CTagDataMemoryBlock const*>(m_pMemory) : nullptr;
}

bool TagDirectlyLocatedVariables::Block::Current(CMemoryRef& out) const
{
    // Without a batcher there is no generation to compare, so the host is asked on each access.
    if (m_pOwner->m_pBatcher == nullptr) {
        PointerValue base;
        base.SetNull();
        base.m_Area = PointerValue::Tag;
        base.m_Offset = m_Key;
        return m_pOwner->m_pHost->DeReferenceDirectlyLocatedAddress(&base, out);
    }
    if (!Resolve())
        return false;
    out = CMemoryRef(m_pMemory, 0);
    return true;
}

CValue const* TagDirectlyLocatedVariables::Block::StoredAt(unsigned offset) const
{
    // The index is stored plus one, so 0 means that this run has stored nothing in the block.
    if (m_StoredIndex == 0)
        return nullptr;
    if (m_StoredOffset == offset)
        return &m_pOwner->m_Kept.m_Writes[m_StoredIndex - 1].m_Value;
    // The block itself remembers one offset; further ones are in the owner's list, which is
    // searched only if this block has entries there.
    if (m_bMoreStored)
        for (MoreStored const& more : m_pOwner->m_MoreStored)
            if (more.m_pBlock == this && more.m_Offset == offset)
                return &m_pOwner->m_Kept.m_Writes[more.m_Index].m_Value;
    return nullptr;
}

// Stores at offsets 8, 12 and 8 become writes 0, 1 and 2. The block first notes 8 with index 1,
// the owner's list takes 12 with write 1, and the third store raises the block's index to 3, so a
// read at 8 sees write 2. Positions are kept instead of pointers because the list may move as it
// grows.
void TagDirectlyLocatedVariables::Block::NoteStore(unsigned offset, size_t index) const
{
    // A later store at the same place in this run replaces the value a
    // read sees; both writes go out, in order.
    if (m_StoredIndex == 0) {
        m_StoredIndex = static_cast<uint32_t>(index + 1);
        m_StoredOffset = offset;
        m_bMoreStored = false;
        // Only the block's first store in a run gets here, so EndRun finds each block once.
        m_pOwner->m_StoredBlocks.push_back(this);
        return;
    }
    if (m_StoredOffset == offset) {
        m_StoredIndex = static_cast<uint32_t>(index + 1);
        return;
    }
    for (MoreStored& more : m_pOwner->m_MoreStored)
        if (more.m_pBlock == this && more.m_Offset == offset) {
            more.m_Index = index;
            return;
        }
    m_pOwner->m_MoreStored.push_back({this, offset, index});
    m_bMoreStored = true;
}

bool TagDirectlyLocatedVariables::Block::LoadNumber(unsigned offset, ElementaryType type, CValue& out) const
{
    unsigned const width = CValueType::GetNumberSize(type);
    // A width of 0 means that the type has no fixed number size; such values, and blocks that are
    // not tag data, are not read here.
    if (width == 0 || !Resolve() || !m_bData)
        return false;
    if (CValue const* stored = StoredAt(offset); stored != nullptr && stored->GetType() == type) {
        out = *stored;
        return true;
    }
    // Starting from zero keeps the upper bytes clear when fewer than eight are copied.
    uint64_t bits = 0;
    bool const read = Data()->ReadBytes([&](uint8_t const* bytes, size_t length) {
        // Subtracting avoids the overflow that offset + width could have. With length 8, offset 6
        // and width 4, only 2 bytes are left and the read is refused.
        if (offset > length || width > length - offset)
            return false;
        std::memcpy(&bits, bytes + offset, width);   // little-endian, as the block holds it
        return true;
    });
    if (!read)
        return false;
    // Any non-zero byte counts as true, so 4 is read as 1.
    if (type == ET_BOOL)
        bits = bits != 0 ? 1 : 0;
    out.SetFixedPayload(type, bits);
    return true;
}

bool TagDirectlyLocatedVariables::Block::IsDataWithinBlock(unsigned offset, unsigned size) const
{
    CMemoryRef block;
    return Current(block) && block.IsDataWithinBlock(offset, size);
}

bool TagDirectlyLocatedVariables::Block::GetValueAtOffset(unsigned offset, ElementaryType type, unsigned size,
                                                          CValue& out) const
{
    CMemoryRef block;
    // The tag must still be there even for a kept value, so a store does not hide that its tag has
    // gone.
    if (!Current(block))
        return false;
    if (CValue const* stored = StoredAt(offset); stored != nullptr && stored->GetType() == type) {
        out = *stored;
        return true;
    }
    return block.GetValueAtOffset(offset, type, size, out);
}

bool TagDirectlyLocatedVariables::Block::GetCompositeValueAtOffset(unsigned offset, ElementaryType elementType,
                                                                   unsigned count, CValue& out) const
{
    CMemoryRef block;
    return Current(block) && block.GetCompositeValueAtOffset(offset, elementType, count, out);
}

// Returns 0 when the value was kept or written and 2 when it was refused. With per-run posting, 0
// means only that the write waits for the end of the run.
unsigned TagDirectlyLocatedVariables::Block::SetValueAtOffset(CClientAccessContext const& who, unsigned offset,
                                                              unsigned, CValue const& value, ErrorLocation const&,
                                                              CErrorLog& log) const
{
    TagDirectlyLocatedVariables const& owner = *m_pOwner;
    if (owner.m_bPerRun && owner.m_pBatcher != nullptr) {
        std::string const* plainCommand = nullptr;
        ClientTagPropertyLocation const* location = nullptr;
        // The short way needs the one offset marked at compile time and a tag that still resolves
        // with a write command. If either is lacking, the location found at compile time goes to
        // the host.
        if (m_PlainWritable == static_cast<int32_t>(offset) && Resolve() && m_pWriteCommand != nullptr &&
            !m_pWriteCommand->empty())
            plainCommand = m_pWriteCommand;
        else
            location = owner.WritableLocation(m_Key, offset);
        if (!owner.KeepStore(*this, who, location, plainCommand, value, log))
            return 2;
        NoteStore(offset, owner.m_Kept.m_Writes.size() - 1);
        return 0;
    }
    // Only a writable property the compile resolved takes the value;
    // anywhere else the host refuses the write as not writable.
    return owner.m_pHost->WriteValueToClientTagPropertyLocation(who, owner.WritableLocation(m_Key, offset), value,
                                                                log)
               ? 0
               : 2;
}

// Block copies are refused, so values are stored one at a time through SetValueAtOffset.
bool TagDirectlyLocatedVariables::Block::CopyDataFrom(unsigned, CMemoryRef const&, unsigned) const
{
    return false;
}
