#pragma once

// A data source tag for tests of the data points that read from one. Items
// are named by any non-empty text (an item name that is empty or starts with
// '!' does not parse); each item holds one raw value that the test sets and
// that every typed read returns in the read's type (a text read gives the
// number's text). Every read and write is recorded in order as text
// ("read WORD Pump.Speed", "write WORD Pump.Speed 32767"); writes also store
// the written value as the item's raw value.
//
// The test chooses what a read returns (SetReadResult: code, quality and
// time), whether writes finish at once or later (SetWritesFinishAtOnce), the
// configuration error code the source gives an attached point and the text
// of its own codes.
//
// Reach it through FakeIODataSourceTag::Create (a test that calls it takes
// this object file in).
#include "BaseTag.h"
#include "DataAddress.h"
#include "IODataSource.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class MetadataTagType;

// The address of an item: its name.
class FakeItemAddress : public DataAddress {
public:
    bool ParseAddress(CTextInput& in) override;
    void PrintAddressUsingDefaultPrecision(CTextOutput& out) const override;
    std::string m_Name;
};

class FakeIODataSourceTag : public CBaseTag, public IODataSource {
public:
    explicit FakeIODataSourceTag(TagCreationContext& context);
    // A source tag named fullName of the fake plug-in's type.
    static std::unique_ptr<FakeIODataSourceTag> Create(CDriverInstanceCollection& collection,
                                                       std::string const& fullName);

    MetadataTagType const& GetMetadataTagType() const override;
    IODataSource* GetIODataSource() override { return this; }

    DataAddress* ParseDataAddress(CBaseTagDataPoint* dataPoint, std::string const& text) override;
    char const* TranslateTagConfigurationErrorCode(int code) const override;
    int GetTagConfigErrorCode(CBaseTagDataPoint const* dataPoint) const override;
    unsigned int GetStringIODataSizeInBits(CBaseTagDataPoint const* dataPoint) const override;

    int IOReadBOOL(CBaseTagDataPoint* dataPoint, bool& value, IOQualityTimestampStatus& status) override;
    int IOReadWORD(CBaseTagDataPoint* dataPoint, uint16_t& value, IOQualityTimestampStatus& status) override;
    int IOReadDWORD(CBaseTagDataPoint* dataPoint, uint32_t& value, IOQualityTimestampStatus& status) override;
    int IOReadLWORD(CBaseTagDataPoint* dataPoint, uint64_t& value, IOQualityTimestampStatus& status) override;
    int IOReadREAL(CBaseTagDataPoint* dataPoint, float& value, IOQualityTimestampStatus& status) override;
    int IOReadLREAL(CBaseTagDataPoint* dataPoint, double& value, IOQualityTimestampStatus& status) override;
    int IOReadWSTRING(CBaseTagDataPoint* dataPoint, std::string& value, IOQualityTimestampStatus& status) override;

    bool IOWriteBOOL(CBaseTagDataPoint* dataPoint, bool value, TaskQueueReqTagCommand* request) override;
    bool IOWriteWORD(CBaseTagDataPoint* dataPoint, uint16_t value, TaskQueueReqTagCommand* request) override;
    bool IOWriteDWORD(CBaseTagDataPoint* dataPoint, uint32_t value, TaskQueueReqTagCommand* request) override;
    bool IOWriteLWORD(CBaseTagDataPoint* dataPoint, uint64_t value, TaskQueueReqTagCommand* request) override;
    bool IOWriteREAL(CBaseTagDataPoint* dataPoint, float value, TaskQueueReqTagCommand* request) override;
    bool IOWriteLREAL(CBaseTagDataPoint* dataPoint, double value, TaskQueueReqTagCommand* request) override;
    bool IOWriteWSTRING(CBaseTagDataPoint* dataPoint, std::string const& value,
                        TaskQueueReqTagCommand* request) override;
    void OnWriteTransactionComplete(CBaseTagDataPoint* dataPoint, DataAddress const* address,
                                    CChannelTrans* transaction) override;

    // The raw value of an item: a number (integers up to 64 bits exactly) or
    // a text.
    void SetItem(std::string const& name, double value);
    void SetItemBits(std::string const& name, uint64_t bits);
    void SetItemText(std::string const& name, std::string const& text);
    // What the next reads give: code (0 reads the item), quality and time.
    void SetReadResult(int code, uint16_t quality, CZVTimestamp const& time);
    void SetWritesFinishAtOnce(bool atOnce) { m_bWritesAtOnce = atOnce; }
    void SetConfigErrorCode(int code) { m_ConfigErrorCode = code; }
    void SetStringBits(unsigned int bits) { m_StringBits = bits; }

    // The record of reads, writes and notifications, in order; taking it
    // clears it.
    std::vector<std::string> TakeCalls();
    // The item name a data point is attached with ("" when none parsed).
    std::string ItemOf(CBaseTagDataPoint const* dataPoint) const;

    void OnAddIODataTag(CBaseTagDataPoint* dataPoint) override;
    void OnRemoveIODataTag(CBaseTagDataPoint* dataPoint) override;
    void OnIODataTagIOItemNameChange(CBaseTagDataPoint* dataPoint) override;

private:
    struct Item {
        uint64_t m_Bits = 0;
        double m_Number = 0;
        bool m_bText = false;
        std::string m_Text;
    };
    // The item of a point when the read may proceed (code 0); else the code.
    int Begin(char const* type, CBaseTagDataPoint* dataPoint, Item*& item, IOQualityTimestampStatus& status);
    template <typename T>
    int Read(char const* type, CBaseTagDataPoint* dataPoint, T& value, IOQualityTimestampStatus& status);
    // Records the write and stores the value as the item's raw value; true
    // when writes finish at once.
    template <typename T>
    bool Write(char const* type, CBaseTagDataPoint* dataPoint, T const& value);

    std::map<std::string, Item> m_Items;
    std::vector<std::string> m_Calls;
    int m_ReadCode = 0;
    uint16_t m_ReadQuality = 192;
    CZVTimestamp m_ReadTime;
    bool m_bWritesAtOnce = true;
    int m_ConfigErrorCode = 0;
    unsigned int m_StringBits = 256;
};
