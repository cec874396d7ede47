#pragma once

// A block of S7 PLC memory ("SiemensS7MemoryBlock"): "ByteCount" bytes from
// "MemoryAddress", read big-endian on the block's own timer ("ScanInterval",
// "ScanOffset") through its PLC and served to the I/O tags that name it.
// S7 strings inside it are read and written with their two header bytes.
#include "BaseTagRegisterBlock.h"
#include "DataAddressRegsSiemensS7.h"

#include <string>

class SiemensS7TagPLC;

class SiemensS7TagMemoryBlock : public CBaseTagRegisterBlockByte {
public:
    explicit SiemensS7TagMemoryBlock(TagCreationContext& context);
    ~SiemensS7TagMemoryBlock() override;

    static void GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize);
    static CBaseTag* Create(TagCreationContext& context);

    MetadataTagType const& GetMetadataTagType() const override;
    // An address that does not parse is reported on "MemoryAddress", marks
    // a configuration error and stops the scan.
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
    // Only an S7 PLC takes the block.
    bool AttachToParent(std::string const& name, CBaseTag* parent) override;
    void RemoveFromParent(TagConfigChangeReason reason) override;

    int IOReadWSTRING(CBaseTagDataPoint* dataPoint, std::string& value, IOQualityTimestampStatus& status) override;
    bool IOWriteWSTRING(CBaseTagDataPoint* dataPoint, std::string const& value,
                        TaskQueueReqTagCommand* request) override;

    SiemensS7TagPLC* GetPLC() const { return m_pPLC; }
    DataAddressRegsSiemensS7 const& GetAddress() const { return m_Address; }
    std::string const& GetInvalidAddressReport() const { return m_InvalidAddressReport; }

private:
    SiemensS7TagPLC* m_pPLC = nullptr;
    DataAddressRegsSiemensS7 m_Address;
    std::string m_InvalidAddressReport;
};
