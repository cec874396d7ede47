#pragma once

// The Allen-Bradley register block "AllenBradleyRegisterBlock": WordCount
// words of a data-file PLC from DataAddress on, read on the block's timer
// and served to the I/O tags that name the block, Allen-Bradley strings
// included. A block whose DataAddress does not parse never scans.
#include "BaseTagRegisterBlock.h"
#include "DataAddressRegsAllenBradley.h"

class CAllenBradleyTagPLC;

class CAllenBradleyTagRegisterBlock : public CBaseTagRegisterBlockWord {
public:
    explicit CAllenBradleyTagRegisterBlock(TagCreationContext& context);
    ~CAllenBradleyTagRegisterBlock() override;

    static CBaseTag* Create(TagCreationContext& context);

    MetadataTagType const& GetMetadataTagType() const override;
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
    bool AttachToParent(std::string const& name, CBaseTag* parent) override;
    void RemoveFromParent(TagConfigChangeReason reason) override;
    DataAddress* ParseDataAddress(CBaseTagDataPoint* dataPoint, std::string const& text) override;
    int IOReadWSTRING(CBaseTagDataPoint* dataPoint, std::string& value, IOQualityTimestampStatus& status) override;
    bool IOWriteWSTRING(CBaseTagDataPoint* dataPoint, std::string const& value,
                        TaskQueueReqTagCommand* request) override;

    DataAddressRegsAllenBradley const& GetBlockAddress() const { return m_Address; }

private:
    CAllenBradleyTagPLC* m_pPLC = nullptr;
    DataAddressRegsAllenBradley m_Address;
};
