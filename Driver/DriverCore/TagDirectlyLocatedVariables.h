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
// Lookups, reads and writes run while the caller holds the configuration
// lock (the tag's task callbacks and the database's changes of the tag do).
#include "ClientTagPropertyLocation.h"
#include "DirectlyLocatedVariables.h"
#include "DriverCoreExport.h"
#include "VMMemoryInterface.h"

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

class ClientTagPropertyHost;

class DRIVER_CORE_API TagDirectlyLocatedVariables final : public CDirectlyLocatedVariables {
public:
    explicit TagDirectlyLocatedVariables(ClientTagPropertyHost const* host) : m_pHost(host) {}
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
    void ClearCompiledState() { m_Blocks.clear(); }

    bool HasPropertyHost() const { return m_pHost != nullptr; }
    // The number of tag blocks the last compile resolved.
    size_t GetResolvedBlockCount() const { return m_Blocks.size(); }

private:
    // One tag block the code may reach: reads go to the database's block,
    // writes to the property host at the locations resolved in it.
    class Block final : public CVMMemoryInterface {
    public:
        Block(ClientTagPropertyHost const* host, uint32_t key);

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

    private:
        // The database's block at offset 0; false once the tag is gone.
        bool Current(CMemoryRef& out) const;

        ClientTagPropertyHost const* m_pHost;
        PointerValue m_Base;
        // The writable property resolved at each byte offset of the block.
        std::map<unsigned, ClientTagPropertyLocation> m_Locations;
    };

    ClientTagPropertyHost const* m_pHost;
    // By the 32-bit part of each resolved address: the tag and which block.
    std::unordered_map<uint32_t, Block> m_Blocks;
};
