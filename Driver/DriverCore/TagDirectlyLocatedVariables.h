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
// A host whose property host also takes writes together (a
// TagReferenceWriteBatcher, as the tag database's is) and that posts its
// writes per run (SetWritesPostedPerRun) keeps the stores of a run: each is
// checked at once (884, 885 as above), its write command is kept, and a read
// of that place later in the run sees the value stored; PostRunWrites, at
// the end of the run, posts the run's commands as one batch, in the order
// of the stores.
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
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class ClientTagPropertyHost;

// A property host that takes the writes of a run together.
class TagReferenceWriteBatcher {
public:
    // Checks a write as the host's WriteValueToClientTagPropertyLocation
    // does (logging 884 or 885 and false when it refuses); true with the
    // tag's write command appended to commands.
    virtual bool PrepareWrite(ClientTagPropertyLocation const* location, CValue const& value,
                              std::vector<TagCommandRequest>& commands, CErrorLog& log) const = 0;
    // Posts the commands together in who's access context.
    virtual void PostWrites(std::shared_ptr<CClientAccessContext const> const& who,
                            std::vector<TagCommandRequest> commands) const = 0;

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
    // Only Tag-area addresses of a block the last compile resolved: out is a
    // view of that block. Reading through it fails once the tag is gone; a
    // write goes to the property host (884 where no writable property was
    // resolved at that place, 885 once the tag is gone).
    bool DeReferenceDirectlyLocatedVariableAddress(PointerValue const* address, unsigned size,
                                                   CMemoryRef& out) const override;
    // Forgets what the last compile resolved; call before each compile and
    // whenever the resolved addresses may have lost their meaning.
    // Stores kept since the last PostRunWrites stay kept.
    void ClearCompiledState();

    // Keep the stores of a run and post them with PostRunWrites (nothing
    // when the property host cannot take writes together); off: each store
    // goes to the property host at once.
    void SetWritesPostedPerRun(bool perRun);
    // The start of a run: until PostRunWrites each block the run reads is
    // looked up once (the caller holds the configuration lock throughout,
    // so no tag goes meanwhile).
    void BeginRun() { m_bInRun = true; }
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
    // One tag block the code may reach: reads go to the database's block,
    // writes to the property host at the locations resolved in it.
    class Block final : public CVMMemoryInterface {
    public:
        Block(TagDirectlyLocatedVariables const& owner, uint32_t key);

        void AddWritableLocation(unsigned offset, ClientTagPropertyLocation const& location);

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

        // Forgets the values stored in this run.
        void ForgetStores() const { m_Stored.clear(); }
        // Forgets the block found in this run.
        void ForgetFound() const { m_bFound = false; }
        // Keeps a value stored at the offset for reads in this run.
        void NoteStore(unsigned offset, CValue const& value) const;

    private:
        // The database's block at offset 0; false once the tag is gone.
        bool Current(CMemoryRef& out) const;

        TagDirectlyLocatedVariables const& m_Owner;
        ClientTagPropertyHost const* m_pHost;
        PointerValue m_Base;
        // The writable property resolved at each byte offset of the block.
        std::map<unsigned, ClientTagPropertyLocation> m_Locations;
        // The values stored in this run whose commands are still kept, by
        // offset; a read of the same type there sees them.
        // (Few per block; the list keeps its room from run to run.)
        mutable std::vector<std::pair<unsigned, CValue>> m_Stored;
        // The database's block as found in this run (m_bFound), or nothing
        // when the tag was gone.
        mutable bool m_bFound = false;
        mutable bool m_bFoundBlock = false;
        mutable CMemoryRef m_Found;
    };

    // A store kept for the end of the run: false (logged) when refused.
    bool KeepStore(Block const& block, CClientAccessContext const& who, ClientTagPropertyLocation const* location,
                   CValue const& value, CErrorLog& log) const;

    ClientTagPropertyHost const* m_pHost;
    TagReferenceWriteBatcher const* m_pBatcher = nullptr;
    bool m_bPerRun = false;
    // The run's kept commands, who stored them, and the blocks holding
    // their values. A host's logic always stores in its own context, which
    // does not change while the host lives: the copy made at its first
    // store serves every run.
    mutable std::vector<TagCommandRequest> m_Kept;
    mutable CClientAccessContext const* m_pKeptFor = nullptr;
    mutable std::shared_ptr<CClientAccessContext const> m_pKeptBy;
    mutable std::vector<Block const*> m_StoredBlocks;
    // Between BeginRun and PostRunWrites; the blocks found in the run.
    bool m_bInRun = false;
    mutable std::vector<Block const*> m_FoundBlocks;
    // By the 32-bit part of each resolved address: the tag and which block.
    std::unordered_map<uint32_t, Block> m_Blocks;
};
