#include "TagDirectlyLocatedVariables.h"

#include "ClientTagPropertyHost.h"
#include "MemoryRef.h"
#include "PointerValue.h"

TagDirectlyLocatedVariables::TagDirectlyLocatedVariables(ClientTagPropertyHost const* host)
    : m_pHost(host), m_pBatcher(dynamic_cast<TagReferenceWriteBatcher const*>(host))
{
}

void TagDirectlyLocatedVariables::ClearCompiledState()
{
    m_StoredBlocks.clear();
    m_FoundBlocks.clear();
    m_Blocks.clear();
}

void TagDirectlyLocatedVariables::SetWritesPostedPerRun(bool perRun)
{
    if (!perRun)
        PostRunWrites();
    m_bPerRun = perRun;
}

void TagDirectlyLocatedVariables::PostRunWrites()
{
    m_bInRun = false;
    for (Block const* block : m_FoundBlocks)
        block->ForgetFound();
    m_FoundBlocks.clear();
    for (Block const* block : m_StoredBlocks)
        block->ForgetStores();
    m_StoredBlocks.clear();
    if (m_Kept.empty())
        return;
    std::vector<TagCommandRequest> commands;
    commands.swap(m_Kept);
    m_Kept.reserve(commands.size());
    m_pBatcher->PostWrites(m_pKeptBy, std::move(commands));
}

TagDirectlyLocatedVariables::Run::~Run()
{
    try {
        m_References.PostRunWrites();
    } catch (...) {
        // Leaving by an exception: the run's writes are dropped, but the
        // blocks it found are forgotten all the same.
        m_References.m_bInRun = false;
        for (Block const* block : m_References.m_FoundBlocks)
            block->ForgetFound();
        m_References.m_FoundBlocks.clear();
        m_References.m_Kept.clear();
    }
}

bool TagDirectlyLocatedVariables::KeepStore(Block const& block, CClientAccessContext const& who,
                                            ClientTagPropertyLocation const* location, CValue const& value,
                                            CErrorLog& log) const
{
    if (!m_pBatcher->PrepareWrite(location, value, m_Kept, log))
        return false;
    if (m_pKeptFor != &who) {
        m_pKeptBy = std::make_shared<CClientAccessContext const>(who);
        m_pKeptFor = &who;
    }
    if (m_StoredBlocks.empty() || m_StoredBlocks.back() != &block)
        m_StoredBlocks.push_back(&block);
    return true;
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
    Block& block = m_Blocks.try_emplace(found.m_Offset, *this, found.m_Offset).first->second;
    // Only a property the database lets a client write takes writes: the
    // write command sets a tag's canonical value, whatever field is named.
    if (!described.m_Reference)
        block.AddWritableLocation(found.m_Frame, location);
    address = found;
    type = described;
    return 1;
}

bool TagDirectlyLocatedVariables::DeReferenceDirectlyLocatedVariableAddress(PointerValue const* address, unsigned,
                                                                            CMemoryRef& out) const
{
    if (address == nullptr || address->m_Area != PointerValue::Tag)
        return false;
    auto const found = m_Blocks.find(address->m_Offset);
    if (found == m_Blocks.end())
        return false;
    out = CMemoryRef(static_cast<CVMMemoryInterface const*>(&found->second), address->m_Frame);
    return true;
}

TagDirectlyLocatedVariables::Block::Block(TagDirectlyLocatedVariables const& owner, uint32_t key)
    : m_Owner(owner), m_pHost(owner.m_pHost)
{
    m_Base.SetNull();
    m_Base.m_Area = PointerValue::Tag;
    m_Base.m_Offset = key;
}

void TagDirectlyLocatedVariables::Block::AddWritableLocation(unsigned offset, ClientTagPropertyLocation const& location)
{
    m_Locations[offset] = location;
}

void TagDirectlyLocatedVariables::Block::NoteStore(unsigned offset, CValue const& value) const
{
    for (auto& [at, stored] : m_Stored)
        if (at == offset) {
            stored = value;
            return;
        }
    m_Stored.emplace_back(offset, value);
}

bool TagDirectlyLocatedVariables::Block::Current(CMemoryRef& out) const
{
    if (!m_Owner.m_bInRun)
        return m_pHost->DeReferenceDirectlyLocatedAddress(&m_Base, out);
    if (!m_bFound) {
        m_bFoundBlock = m_pHost->DeReferenceDirectlyLocatedAddress(&m_Base, m_Found);
        m_bFound = true;
        m_Owner.m_FoundBlocks.push_back(this);
    }
    out = m_Found;
    return m_bFoundBlock;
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
    if (!Current(block))
        return false;
    for (auto const& [at, value] : m_Stored)
        if (at == offset && value.GetType() == type) {
            out = value;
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

unsigned TagDirectlyLocatedVariables::Block::SetValueAtOffset(CClientAccessContext const& who, unsigned offset,
                                                              unsigned, CValue const& value, ErrorLocation const&,
                                                              CErrorLog& log) const
{
    // Only a writable property the compile resolved takes the value;
    // anywhere else the host refuses the write as not writable.
    auto const found = m_Locations.find(offset);
    ClientTagPropertyLocation const* location = found != m_Locations.end() ? &found->second : nullptr;
    if (m_Owner.m_bPerRun && m_Owner.m_pBatcher != nullptr) {
        if (!m_Owner.KeepStore(*this, who, location, value, log))
            return 2;
        NoteStore(offset, value);
        return 0;
    }
    return m_pHost->WriteValueToClientTagPropertyLocation(who, location, value, log) ? 0 : 2;
}

bool TagDirectlyLocatedVariables::Block::CopyDataFrom(unsigned, CMemoryRef const&, unsigned) const
{
    return false;
}
