#pragma once

// A tag's run-time data block as the tag database holds it: the bytes the
// tag copies in after each change (layout: MetadataTagDataLayout), the write
// command clients use on the tag, and whether the block belongs to a standby
// server's copy. Logic programs read it through a memory reference
// (TagBytesMemory); the block object stays for the tag's life, so a
// reference to it stays valid while the tag exists.
#include "DriverKitExport.h"
#include "TagBytesMemory.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class DRIVERKIT_API CTagDataMemoryBlock : public TagBytesMemory {
public:
    explicit CTagDataMemoryBlock(unsigned int size) : m_Bytes(size, 0) {}

    unsigned int GetSize() const;
    // Gives the block size zero bytes. The block object itself stays: the
    // run-time tag writes through a pointer to it while the database
    // rebuilds the tag's configuration.
    void Reset(unsigned int size);
    // Copies the whole block out (under the block's lock).
    std::vector<uint8_t> GetData() const;
    // Runs read(bytes, length) under the block's lock and answers what it
    // answers: values read together come from the same update, uncopied.
    template <class Read>
    auto ReadBytes(Read&& read) const
    {
        std::lock_guard<std::mutex> const lock(m_Lock);
        return read(static_cast<uint8_t const*>(m_Bytes.data()), m_Bytes.size());
    }

    // Copies size bytes from the start; bytes past the block are dropped.
    void UpdateData(uint8_t const* bytes, unsigned int size);
    // Copies n bytes to offset; a part past the block is dropped.
    void UpdateData(unsigned int offset, uint8_t const* bytes, unsigned int n);

    std::string const& GetWriteTagCommand() const { return m_WriteTagCommand; }
    void SetWriteTagCommand(std::string const& command) { m_WriteTagCommand = command; }
    // True when the bytes changed since the last call: a main server sends
    // the block to its standby again. Clears the mark.
    bool TakeChangedForTransfer();

    bool IsStandby() const { return m_bStandby; }
    void SetStandby(bool standby) { m_bStandby = standby; }

protected:
    // Logic reads the bytes under the block's lock: the tag's task changes
    // them at any time.
    std::unique_lock<std::mutex> LockBytes() const override { return std::unique_lock<std::mutex>(m_Lock); }
    uint8_t const* GetBytes(size_t& length) const override;

private:
    mutable std::mutex m_Lock;
    std::vector<uint8_t> m_Bytes;
    std::string m_WriteTagCommand;
    bool m_bStandby = false;
    bool m_bChangedForTransfer = false;
};
