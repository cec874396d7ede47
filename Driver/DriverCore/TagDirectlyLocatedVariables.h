#pragma once

// The tag-reference table of a logic host: resolves the tag references of
// the host's source (%'Plant.Tank.Level') through the tag database's
// property host, and lets the virtual machine read and write the tags it
// resolved.
//
// Compiling fills the table's compiled state: the tag blocks the source
// named, each with the property locations resolved in it. The machine
// reaches only those blocks, so a pointer into another tag that the code
// made up reads and writes nothing. Reads see the block as the database
// holds it; a write goes to the property host's location write, which runs
// the tag's write command in the logic's access context, as a client's write
// does. A host with no property host (a tag made outside a tag database)
// resolves no reference.
//
// A host whose property host also supports runs (a
// TagReferenceWriteBatcher, as the tag database's is) keeps the blocks it
// resolved from one run to the next while the host's tag generation stays
// the same: a tag deleted, renamed, moved or rebuilt changes it, and the
// next access looks the block up again (a tag gone reads nothing and takes
// no write, 885). When it also posts its writes per run
// (SetWritesPostedPerRun) it keeps the stores of a run: each is checked at
// once (884, 885 as above), kept as the tag's write command with its value,
// and a read of that place later in the run sees the value stored;
// PostRunWrites, at the end of the run, posts the run's writes together, in
// the order of the stores.
//
// Lookups, reads and writes run while the caller holds the configuration
// lock (the tag's task callbacks and the database's changes of the tag do).
#include "ClientAccessContext.h"
#include "ClientTagPropertyLocation.h"
#include "DirectlyLocatedVariables.h"
#include "DriverCoreExport.h"
#include "DriverInstanceCollection.h"
#include "MemoryRef.h"
#include "VMMemoryInterface.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class ClientTagPropertyHost;
class CTagRequestCallback;
class CTagDataMemoryBlock;

// A property host whose tag blocks logic may keep between runs and whose
// writes it may post together.
class TagReferenceWriteBatcher {
public:
    // A tag block as a run reaches it: reads go to m_pMemory (for a data
    // block m_pData is the same block, read under its lock; null for a
    // configuration block); a write is the tag's write command
    // *m_pWriteCommand (empty: none) for the tag m_TagId.
    struct ResolvedBlock {
        CVMMemoryInterface const* m_pMemory = nullptr;
        CTagDataMemoryBlock const* m_pData = nullptr;
        std::string const* m_pWriteCommand = nullptr;
        uint32_t m_TagId = 0;
    };
    // Changes whenever a block resolved before may be gone or mean another
    // thing; while it stays, what ResolveBlock gave stays valid.
    virtual uint64_t GetTagGeneration() const = 0;
    // The block the Tag-area address names now; false when there is none.
    virtual bool ResolveBlock(PointerValue const& address, ResolvedBlock& out) const = 0;
    // Checks a write as the host's WriteValueToClientTagPropertyLocation
    // does (logging 884 or 885 and false when it refuses); true with the
    // write added to batch.
    virtual bool PrepareWrite(ClientTagPropertyLocation const* location, CValue const& value, TagWriteBatch& batch,
                              CErrorLog& log) const = 0;
    // Posts the writes together in who's access context; each reports its
    // end to completion (null: to the batcher's own).
    virtual void PostWrites(std::shared_ptr<CClientAccessContext const> const& who, TagWriteBatch batch,
                            CTagRequestCallback* completion) const = 0;
    // Logs that the tag of that id is no longer there (885, as a refused
    // write of it is).
    virtual void LogTagGone(uint32_t tagId, CErrorLog& log) const = 0;

    // Adds the tag's write command with value to batch.
    static void AddWrite(TagWriteBatch& batch, uint32_t tagId, std::string const& command, CValue const& value);

protected:
    ~TagReferenceWriteBatcher() = default;
};

class DRIVER_CORE_API TagDirectlyLocatedVariables final : public CDirectlyLocatedVariables {
public:
    explicit TagDirectlyLocatedVariables(ClientTagPropertyHost const* host);
    TagDirectlyLocatedVariables(TagDirectlyLocatedVariables const&) = delete;
    TagDirectlyLocatedVariables& operator=(TagDirectlyLocatedVariables const&) = delete;

    // 1 when the name resolves to a tag property held in a tag block
    // (address and type filled), 0 otherwise.
    unsigned FindLocatedVariableAddress(std::string const& absoluteTagName, PointerValue& address,
                                        DirectlyLocatedType& type) override;
    // Only Tag-area addresses of a block the last compile resolved whose tag
    // is still there: out is a view of that block. A write through it goes
    // to the property host (884 where no writable property was resolved at
    // that place, 885 once the tag is gone).
    bool DeReferenceDirectlyLocatedVariableAddress(PointerValue const* address, unsigned size,
                                                   CMemoryRef& out) const override;
    // A block the last compile resolved whose tag is gone: 885 with its id,
    // as a write to it gets.
    bool LogRefusedAddress(PointerValue const& address, CErrorLog& log) const override;
    // The same read and write without a memory reference: a number read
    // from a data block the table keeps, a store kept for the run.
    bool LoadLocatedValue(PointerValue const& address, ElementaryType type, unsigned size,
                          CValue& out) const override;
    bool StoreLocatedValue(CClientAccessContext const& who, PointerValue const& address, unsigned size,
                           CValue const& value, CErrorLog& log, unsigned& status) const override;
    // Forgets what the last compile resolved; call before each compile and
    // whenever the resolved addresses may have lost their meaning.
    // Stores kept since the last PostRunWrites stay kept.
    void ClearCompiledState();

    // Where the writes PostRunWrites posts report their end (null, the
    // default: the property host's own completion). It must outlive them or
    // withdraw itself from the instance collection first.
    void SetWriteCompletion(CTagRequestCallback* completion) { m_pWriteCompletion = completion; }

    // Keep the stores of a run and post them with PostRunWrites (nothing
    // when the property host cannot take writes together); off: each store
    // goes to the property host at once.
    void SetWritesPostedPerRun(bool perRun);
    // The start of a run: the host's tag generation is read once for the
    // whole run (the caller holds the configuration lock throughout, so no
    // tag goes meanwhile).
    void BeginRun();
    // The end of a run: posts the stores kept since the last call, and
    // reads see the database's blocks again.
    void PostRunWrites();
    // A run: BeginRun, and PostRunWrites at the end of the scope, however
    // it ends.
    class Run {
    public:
        explicit Run(TagDirectlyLocatedVariables& references) : m_References(references) { references.BeginRun(); }
        ~Run();
        Run(Run const&) = delete;
        Run& operator=(Run const&) = delete;

    private:
        TagDirectlyLocatedVariables& m_References;
    };

    bool HasPropertyHost() const { return m_pHost != nullptr; }
    // The number of tag blocks the last compile resolved.
    size_t GetResolvedBlockCount() const { return m_Blocks.size(); }

private:
    using ResolvedBlock = TagReferenceWriteBatcher::ResolvedBlock;

    // One tag block the code may reach: reads go to the database's block,
    // writes to the property host at the locations resolved in it. What a
    // run needs of it fits in one cache line; a run over many tags touches
    // little else.
    class alignas(64) Block final : public CVMMemoryInterface {
    public:
        Block(TagDirectlyLocatedVariables const& owner, uint32_t key) : m_pOwner(&owner), m_Key(key) {}

        bool IsDataWithinBlock(unsigned offset, unsigned size) const override;
        bool GetValueAtOffset(unsigned offset, ElementaryType type, unsigned size, CValue& out) const override;
        bool GetCompositeValueAtOffset(unsigned offset, ElementaryType elementType, unsigned count,
                                       CValue& out) const override;
        unsigned SetValueAtOffset(CClientAccessContext const& who, unsigned offset, unsigned size,
                                  CValue const& value, ErrorLocation const& where, CErrorLog& log) const override;
        unsigned GetOffset() const override { return 0; }
        // Null: the bytes are reached only through the operations above.
        unsigned char* GetVMData() const override { return nullptr; }
        bool CopyDataFrom(unsigned offset, CMemoryRef const& source, unsigned size) const override;

        // A number of the type at offset of a data block, or a value stored
        // there in this run; false (out untouched) when that is not how it
        // can be read.
        bool LoadNumber(unsigned offset, ElementaryType type, CValue& out) const;
        // Forgets the values stored in this run.
        void ForgetStores() const { m_StoredIndex = 0; }

        uint32_t Key() const { return m_Key; }
        // False once the tag is gone.
        bool IsThere() const
        {
            CMemoryRef block;
            return Current(block);
        }
        // A data field of this tag's own at offset: its writes need no check
        // beyond the tag being there with a write command.
        void SetPlainWritableOffset(unsigned offset) { m_PlainWritable = static_cast<int32_t>(offset); }

    private:
        // The block as the host gives it now (m_pMemory, m_pWriteCommand);
        // false once the tag is gone. Looked up again only when the host's
        // tag generation changed.
        bool Resolve() const;
        // The data block m_pMemory is, or null (a configuration block).
        CTagDataMemoryBlock const* Data() const;
        // The database's block at offset 0; false once the tag is gone.
        bool Current(CMemoryRef& out) const;
        // The value stored at offset in this run, or null.
        CValue const* StoredAt(unsigned offset) const;
        // Notes a store at offset: the index of its write in the kept batch.
        void NoteStore(unsigned offset, size_t index) const;

        TagDirectlyLocatedVariables const* m_pOwner;
        uint32_t m_Key;
        // The offset SetPlainWritableOffset gave, or -1.
        int32_t m_PlainWritable = -1;
        mutable CVMMemoryInterface const* m_pMemory = nullptr;
        mutable std::string const* m_pWriteCommand = nullptr;
        mutable uint64_t m_ResolvedGeneration = 0;
        // The first store of this run (index + 1 of its write in the kept
        // batch, 0: none) and where; stores at other places of the block go
        // to the owner's m_MoreStored.
        mutable uint32_t m_StoredIndex = 0;
        mutable uint32_t m_StoredOffset = 0;
        mutable bool m_bResolvedOnce = false;
        mutable bool m_bResolved = false;
        // m_pMemory is the tag's data block (ResolvedBlock::m_pData).
        mutable bool m_bData = false;
        mutable bool m_bMoreStored = false;
    };

    // The block a Tag-area address names, or null.
    Block const* FindBlock(PointerValue const& address) const;
    // Enters a block in the index of m_BlockIndex.
    void IndexBlock(uint32_t key, uint32_t index);
    // The writable location resolved at offset of the block, or null.
    ClientTagPropertyLocation const* WritableLocation(uint32_t key, unsigned offset) const;
    // The generation blocks are checked against: the run's, or the host's.
    uint64_t CurrentGeneration() const;
    // A store kept for the end of the run: false (logged) when refused.
    bool KeepStore(Block const& block, CClientAccessContext const& who, ClientTagPropertyLocation const* location,
                   std::string const* plainCommand, CValue const& value, CErrorLog& log) const;
    // Ends a run: reads see the blocks' own values again.
    void EndRun();
    // Drops what a run kept, when it ends without posting.
    void AbandonRun();

    ClientTagPropertyHost const* m_pHost;
    TagReferenceWriteBatcher const* m_pBatcher = nullptr;
    CTagRequestCallback* m_pWriteCompletion = nullptr;
    bool m_bPerRun = false;
    // The run's kept writes, who stored them, and the blocks holding their
    // values. A host's logic always stores in its own context, which does
    // not change while the host lives: the copy made at its first store
    // serves every run.
    mutable TagWriteBatch m_Kept;
    mutable CClientAccessContext const* m_pKeptFor = nullptr;
    mutable std::shared_ptr<CClientAccessContext const> m_pKeptBy;
    mutable std::vector<Block const*> m_StoredBlocks;
    // Stores of this run at a second place of a block: (block, offset,
    // index of the write in the kept batch).
    struct MoreStored {
        Block const* m_pBlock;
        unsigned m_Offset;
        size_t m_Index;
    };
    mutable std::vector<MoreStored> m_MoreStored;
    // Between BeginRun and PostRunWrites, and the generation read at
    // BeginRun.
    bool m_bInRun = false;
    uint64_t m_RunGeneration = 0;
    // The blocks the last compile resolved (a deque: their addresses stay),
    // an open-addressed index of them by the 32-bit part of their addresses
    // (entries: key and block number + 1, 0 free; a power of two long), and
    // the writable locations resolved in them: (key, offset, location).
    std::deque<Block> m_Blocks;
    std::vector<std::pair<uint32_t, uint32_t>> m_BlockIndex;
    struct Writable {
        uint32_t m_Key;
        unsigned m_Offset;
        ClientTagPropertyLocation m_Location;
    };
    std::vector<Writable> m_Writable;
    // The block found last (most statements reach one tag twice in a row).
    mutable Block const* m_pLastBlock = nullptr;
};
