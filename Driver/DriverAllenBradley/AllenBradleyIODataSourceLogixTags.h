#pragma once

// The data source of a Logix PLC: each data point names a Logix tag address
// ("Tank[1].Level"), which the controller's symbol listing resolves to a
// symbol read as a whole (Read Tag), a byte offset in it, a type and, for a
// BOOL member, a bit. Data points that share a symbol share its read; a
// value is decoded from the symbol's bytes. Writes go to the data point's
// own address with Write Tag. A structure the controller refuses to read as
// a whole (a member without external access) is split into one symbol per
// member that has data points.
//
// Everything runs on the device's task; the maps are guarded by the
// source's lock for the report and validation threads.
#include "AllenBradleyLogixTagMetadata.h"
#include "AllenBradleyProtocolParameters.h"
#include "BaseTag.h"
#include "DataAddressABLogixTag.h"
#include "IODataSource.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CAllenBradleyTNS;
class CChannelTrans;
class AllenBradleyTransLogixListTags;
class TransactionHost;

// What the data source needs of its device.
class AllenBradleyLogixTagHost {
public:
    virtual ~AllenBradleyLogixTagHost() = default;
    virtual TransactionHost& GetLogixTransactionHost() = 0;
    virtual TagIdentification const& GetLogixDeviceIdentification() const = 0;
    virtual AllenBradleyProtocolParameters const& GetLogixProtocolParameters() const = 0;
    // Null when the device has no channel.
    virtual CAllenBradleyTNS* GetLogixTNS() = 0;
    virtual void QueueLogixTransaction(CChannelTrans* transaction, int priority) = 0;
    // False after logging why into the request.
    virtual bool CanProcessLogixCommand(TaskQueueReqTagCommand* request) = 0;
    virtual void LogixLog(int level, std::string const& text) = 0;
};

class AllenBradleyIODataSourceLogixTags : public IODataSourceVMValue {
public:
    // Configuration error codes besides the resolution's (22-28).
    static constexpr int ErrorTagMissing = 20;
    static constexpr int ErrorNoMetadata = 21;
    static constexpr int ErrorNotLogixAddress = ReadNoAddress;
    static constexpr int ReadDecodeFailed = 3;
    static constexpr unsigned int StringBits = 672;

    class LogixSymbol {
    public:
        LogixSymbol(DataAddressABLogixTag const& address, uint32_t instanceId, AllenBradleyLogixTypeInfo const& type);

        DataAddressABLogixTag m_Address;
        uint32_t m_InstanceId;
        AllenBradleyLogixTypeInfo m_Type;
        std::vector<uint8_t> m_Path;
        std::vector<uint8_t> m_Data;
        CChannelTrans* m_pPendingRead = nullptr;
        IOQualityTimestampStatus m_Status;
        uint32_t m_ReadStatus = 0;
        std::string m_ErrorText;
        std::vector<CBaseTagDataPoint*> m_DataPoints;

        std::string PrintAddress() const;
        void RemoveDataPoint(CBaseTagDataPoint* dataPoint);
    };

    struct LogixTag {
        TagIdentification m_Tag;
        uint8_t m_ConfigError = 0;
        LogixSymbol* m_pSymbol = nullptr;
        AllenBradleyLogixTypeInfo m_Type;
        uint32_t m_ByteOffset = 0;
        int m_Bit = -1;
    };

    explicit AllenBradleyIODataSourceLogixTags(AllenBradleyLogixTagHost& host);
    ~AllenBradleyIODataSourceLogixTags() override;

    void OnAddIODataTag(CBaseTagDataPoint* dataPoint) override;
    void OnRemoveIODataTag(CBaseTagDataPoint* dataPoint) override;
    void OnIODataTagIOItemNameChange(CBaseTagDataPoint* dataPoint) override;
    DataAddress* ParseDataAddress(CBaseTagDataPoint* dataPoint, std::string const& text) override;
    char const* TranslateTagConfigurationErrorCode(int code) const override;
    int GetTagConfigErrorCode(CBaseTagDataPoint const* dataPoint) const override;
    bool GetIOItemNameEnum(int browseType, std::string const& position, TagIcon icon,
                           CTagPropertyEnumeration& entries) override;
    int GetIOItemNameValidationType(CBaseTagDataPoint const* dataPoint) const override;
    unsigned int GetStringIODataSizeInBits(CBaseTagDataPoint const* dataPoint) const override;

    unsigned int StartIODataSourceReadTransactions(TaskQueueReqTagCommand* request) override;
    bool ProcessIODataSourceCompletedTransaction(CChannelTrans* transaction) override;
    void CancelIODataSourceReadTransactions() override;

    int IOReadVMValue(CBaseTagDataPoint* dataPoint, CValue& value, CValueQualityTimestampStatus& vqts) override;
    bool IOWriteVMValue(CBaseTagDataPoint* dataPoint, CValue const& value, TaskQueueReqTagCommand* request) override;
    bool IOWriteWSTRING(CBaseTagDataPoint* dataPoint, std::string const& value,
                        TaskQueueReqTagCommand* request) override;

    bool ValidateIODataSource(COutputLog& log) override;
    void GetIODataSourceTagStatusReport(CTagStatusReport& report) override;

    // A complete listing: the symbols are made again from its metadata.
    void ProcessCompletedLogixListTagsTransaction(AllenBradleyTransLogixListTags& listing);
    void SetLogixTagMetadata(std::unique_ptr<AllenBradleyLogixTagMetadata> metadata);
    bool HasLogixTagMetadata() const { return m_pMetadata != nullptr; }
    AllenBradleyLogixTagMetadata const* GetLogixTagMetadata() const { return m_pMetadata.get(); }
    // Every symbol takes the quality (the device went off line).
    void UpdateSymbolQuality(uint16_t quality);

    // Decodes a value of the type at offset (and bit) of the data; false
    // when the type has no decoding or the value is not inside the data.
    static bool DecodeValue(std::vector<uint8_t> const& data, AllenBradleyLogixTypeInfo const& type,
                            bool isString, uint32_t offset, int bit, CValue& value);

    std::vector<std::unique_ptr<LogixSymbol>> const& GetLogixSymbols() const { return m_Symbols; }
    LogixTag const* FindLogixTag(CBaseTagDataPoint const* dataPoint) const;

private:
    void AddLogixTag(CBaseTagDataPoint* dataPoint);
    // The data point's address with the names as listed; false when it has
    // no Logix address.
    bool GetPointAddress(CBaseTagDataPoint const* dataPoint, DataAddressABLogixTag& address) const;
    void RemoveLogixTag(CBaseTagDataPoint* dataPoint);
    void RemoveUnusedLogixSymbols();
    void ClearSymbols();
    CChannelTrans* QueueRead(LogixSymbol& symbol, TaskQueueReqTagCommand* request);
    bool SplitLogixSymbol(LogixSymbol* symbol);
    void RefreshDataPoints(std::vector<CBaseTagDataPoint*> const& dataPoints);
    bool IsStringType(AllenBradleyLogixTypeInfo const& type) const;
    bool RefuseWith(TaskQueueReqTagCommand* request, unsigned int message, ...);
    bool WriteBytes(CBaseTagDataPoint* dataPoint, AllenBradleyLogixTypeInfo const& type, std::vector<uint8_t> bytes,
                    TaskQueueReqTagCommand* request);
    // The tag of a write, or null after refusing the request (812, 813).
    LogixTag const* WritableTag(CBaseTagDataPoint* dataPoint, TaskQueueReqTagCommand* request);
    void Log(int level, char const* format, ...) __attribute__((format(printf, 3, 4)));

    AllenBradleyLogixTagHost& m_Host;
    std::unique_ptr<AllenBradleyLogixTagMetadata> m_pMetadata;
    std::vector<std::unique_ptr<LogixSymbol>> m_Symbols;
    std::map<CBaseTagDataPoint const*, LogixTag> m_Tags;
    // The attached data points in the order they came.
    std::vector<CBaseTagDataPoint*> m_DataPoints;
};
