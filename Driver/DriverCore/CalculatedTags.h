#pragma once

// Calculated tags: data points whose value is an IEC 61131-3 expression held
// in the tag's file "Calculation". The expression is compiled whenever the
// file arrives or changes, and evaluated on the tag's "UpdateTimer" and on
// the command "Run"; a good result becomes the value with quality 192 at the
// timer's time, a failure leaves the value and sets quality 4. The outcome
// of the last compile or evaluation is in the calculation data at the end of
// the data block ("ExecErrorCode", "ExecErrorLocation",
// "ExecInstructionCount", "ErrorMessage", the timer record).
//
// Compiles, evaluations and commands run on the tag's task.
#include "BaseTagDataPoint.h"
#include "Core61131VM.h"
#include "DriverCoreExport.h"
#include "TimerEntry.h"

#include <cstdint>
#include <string>
#include <vector>

class CTagStatusReport;
class CTextOutput;
class MetadataTagType;
class TagFileCollection;

extern DRIVER_CORE_API MetadataTagType g_TagCalculatedAnalogData;
extern DRIVER_CORE_API MetadataTagType g_CalculatedAnalog;
extern DRIVER_CORE_API MetadataTagType g_TagCalculatedDigitalData;
extern DRIVER_CORE_API MetadataTagType g_CalculatedDigital;
extern DRIVER_CORE_API MetadataTagType g_TagCalculatedDwordData;
extern DRIVER_CORE_API MetadataTagType g_CalculatedDword;
extern DRIVER_CORE_API MetadataTagType g_TagCalculatedLwordData;
extern DRIVER_CORE_API MetadataTagType g_CalculatedLword;
extern DRIVER_CORE_API MetadataTagType g_TagCalculatedStringData;
extern DRIVER_CORE_API MetadataTagType g_CalculatedString;
extern DRIVER_CORE_API MetadataTagType g_TagCalculatedWordData;
extern DRIVER_CORE_API MetadataTagType g_CalculatedWord;

// The calculation engine every calculated type shares: a logic host that
// compiles the expression of its host tag and evaluates it.
class DRIVER_CORE_API CCalculatedTag : public CCore61131VM {
public:
    static constexpr uint32_t DefaultInstructionLimit = 100000;
    // The calculation data and its fields.
    static constexpr unsigned int CalculationDataSize = 404;
    static constexpr unsigned int ErrorCodeOffset = 0;
    static constexpr unsigned int ErrorLocationOffset = 4;
    static constexpr unsigned int InstructionCountOffset = 262;
    static constexpr unsigned int ErrorMessageOffset = 266;
    static constexpr unsigned int TimerOffset = 388;
    static constexpr unsigned int MaxErrorLocationBytes = 256;
    static constexpr unsigned int MaxErrorMessageBytes = 120;

    // host: the data point that shows the value; dataOffset: where the
    // calculation data sits in its data block.
    CCalculatedTag(TagCreationContext& context, CBaseTag* host, unsigned int dataOffset);
    ~CCalculatedTag() override;

    // The "Calculation" file changed: compile it. True when ready.
    bool ChangeCalculation();
    // Compiles when the file changed since the last compile; true when an
    // image with the expression is loaded.
    bool CompileCalculation();
    // Evaluates the expression when ready and converts the result to type;
    // true when the calculation succeeded. Not ready: false, the compile's
    // error stays.
    bool GetCalculatedValue(ElementaryType type, CValue& value);
    // Copies the calculation data into the host's data block when it changed.
    void UpdateCalculationTagData();
    // The "Error" and "Error Location" lines when they have text.
    void AddCalculationStatus(CTagStatusReport& report) const;
    std::string GetHostFullTagName() const override;
    // "<host full name>?File=Calculation".
    std::string GetModuleName() const;

    bool IsReady() const { return m_bReady; }
    bool IsDataChanged() const { return m_bDataChanged; }
    unsigned int GetDataOffset() const { return m_DataOffset; }
    uint32_t GetInstructionLimit() const { return m_InstructionLimit; }
    std::vector<uint8_t> const& GetCalculationData() const { return m_Data; }
    int32_t GetExecErrorCode() const;
    uint32_t GetExecInstructionCount() const;
    std::string GetExecErrorLocation() const;
    std::string GetErrorMessage() const;

protected:
    void SetInstructionLimit(uint32_t limit) { m_InstructionLimit = limit; }
    void MarkDataChanged() { m_bDataChanged = true; }
    void StoreTimerState(ZVTimerStatus const& timer);

private:
    void WriteListing(class CVMTagLogicModuleMap const* map, COutputLogToRawList const* errors);
    // "ExecErrorCode" and "ErrorMessage" from the first message (0 and
    // empty for none).
    void UpdateExecutionState(COutputLogToRawList const& messages);
    void SetText(unsigned int offset, unsigned int limit, std::string const& text);
    std::string GetText(unsigned int offset, unsigned int limit) const;

    CDriverInstanceCollection* m_pCollection;
    CBaseTag* m_pHost;
    TagFileCollection* m_pFiles;
    CTagDataMemoryBlock* m_pDataBlock;
    unsigned int m_DataOffset;
    std::vector<uint8_t> m_Data;
    bool m_bDataChanged = false;
    uint32_t m_InstructionLimit = DefaultInstructionLimit;
    bool m_bSourceChanged = false;
    bool m_bReady = false;
    uint32_t m_Entry = 0;
};

// A calculated type: the data point base of its kind, the timer and the
// engine. Value is the kind's value as the base's SetVQT takes it.
template <class Base, typename Value>
class DRIVER_CORE_API CCalculatedTagOf : public Base, public CTimerBase, public CCalculatedTag {
public:
    CCalculatedTagOf(TagCreationContext& context, unsigned int dataOffset);
    ~CCalculatedTagOf() override;

    // The kind's configuration, then the timer, the instruction limit; the
    // calculation data is marked changed.
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
    // "Calculation" compiles; other files are not taken up.
    bool ChangeTagFile(char const* extension) override;
    void GetTagStatusReport(CTagStatusReport& report) const override;
    // "Run" evaluates at once; others go to the data point base.
    bool ExecuteTagCommand(TaskQueueReqTagCommand* request) override;
    void SyncTagDatabaseFromLocalCache() override;
    void OnTimeout(CTimerEntry* entry, CZVTimestamp const& slotTime, int reason) override;

    CTimerEntry& GetUpdateTimer() { return m_Timer; }

private:
    CTimerEntry m_Timer;
    int64_t m_IntervalMs = 1000;
    int64_t m_OffsetMs = 0;
};

extern template class CCalculatedTagOf<CBaseTagDataPointAnalog, double>;
extern template class CCalculatedTagOf<CBaseTagDataPointDigital, bool>;
extern template class CCalculatedTagOf<CBaseTagDataPointDword, uint32_t>;
extern template class CCalculatedTagOf<CBaseTagDataPointLword, uint64_t>;
extern template class CCalculatedTagOf<CBaseTagDataPointString, std::string>;
extern template class CCalculatedTagOf<CBaseTagDataPointWord, uint16_t>;

// The six types. GetSizes gives the own configuration size (the kind's part
// and 20 bytes) and the data block size; Create is the factory.
#define ZV_CALCULATED_TAG_CLASS(Name, Base, Value)                                                                \
    class DRIVER_CORE_API Name : public CCalculatedTagOf<Base, Value> {                                           \
    public:                                                                                                       \
        explicit Name(TagCreationContext& context);                                                               \
        MetadataTagType const& GetMetadataTagType() const override;                                               \
        static CBaseTag* Create(TagCreationContext& context);                                                     \
        static void GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize);      \
        static unsigned int DataOffset();                                                                         \
    };
ZV_CALCULATED_TAG_CLASS(CCalculatedTagAnalog, CBaseTagDataPointAnalog, double)
ZV_CALCULATED_TAG_CLASS(CCalculatedTagDigital, CBaseTagDataPointDigital, bool)
ZV_CALCULATED_TAG_CLASS(CCalculatedTagDword, CBaseTagDataPointDword, uint32_t)
ZV_CALCULATED_TAG_CLASS(CCalculatedTagLword, CBaseTagDataPointLword, uint64_t)
ZV_CALCULATED_TAG_CLASS(CCalculatedTagString, CBaseTagDataPointString, std::string)
ZV_CALCULATED_TAG_CLASS(CCalculatedTagWord, CBaseTagDataPointWord, uint16_t)
#undef ZV_CALCULATED_TAG_CLASS

struct DRIVER_CORE_API CalculatedTagCallbacks {
    // The data source of every calculated tag: "Calculated".
    static void PrintDataSource(TagConfiguration const* configuration, CTextOutput& out);
};
