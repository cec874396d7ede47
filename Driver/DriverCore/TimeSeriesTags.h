#pragma once

// Time-series tags: tags that watch one source data point and turn the
// stream of its values into samples, one per sample interval, optionally
// stored in the historian. The counter totals the increase of a counting
// source (handling its rollover) and scales it; the run-time tag totals the
// milliseconds during which its source was on.
//
// A change of the source that spans sample boundaries is split in
// proportion to time. Each tag keeps its state in a local copy of its
// run-time data block and copies it into the tag database's block when the
// kit asks (SyncTagDatabaseFromLocalCache). Everything runs on the tag's
// task.
#include "BaseTag.h"
#include "DecimalFormat.h"
#include "DriverCoreExport.h"
#include "ElementaryType.h"

#include <array>
#include <cstdint>
#include <string>

class CBaseTagDataPoint;
class CDataFormatSettings;
class CHistoricDataIndex;
class CHistoricDataTable;
class CTagGraphicBindingOptions;
class CTextOutput;
class CValue;
class CZVLocale;
class MetadataTagType;
struct TagFunctionConfiguration;

// The abstract base "DataPointExt" and the common run-time data type.
DRIVER_CORE_API MetadataTagType& MetadataTagTimeSeriesTag();
DRIVER_CORE_API MetadataTagType& MetadataTagTimeSeriesTagData();

class DRIVER_CORE_API TimeSeriesTag : public CBaseTag {
public:
    enum TimeSeriesState : uint8_t {
        StateNormal = 0,
        StateSourceNotDataPoint = 1,
        StateSourceOrphan = 2,
        StateSourceIncompatible = 3,
        StateConversionError = 4,
    };
    // The common part of every data block: time (ms) at 0, quality at 8,
    // the state at 10.
    static constexpr unsigned StateOffset = 10;
    static constexpr unsigned CommonDataSize = 11;
    static constexpr int64_t DefaultSampleInterval = 3600000;
    // The first message of the state texts (message = this + state).
    static constexpr unsigned StateMessageBase = 256;

    TimeSeriesTag(TagCreationContext& context, ElementaryType historicType);
    ~TimeSeriesTag() override;

    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
    bool AttachToParent(std::string const& name, CBaseTag* parent) override;
    void RemoveFromParent(TagConfigChangeReason reason) override;
    void OnTagRename(std::string const& newFullName) override;
    // Sets the state, quality 4 and the current time, leaving the samples.
    virtual void ReportError(unsigned char code) = 0;

    // The bytes of the common configuration fields at every version.
    static unsigned GetTimeSeriesTagConfigDataSize() { return 29; }

    // The sample bucket of a millisecond time: (t - (offset mod interval)) /
    // interval, truncating. Only for a non-zero interval.
    long long GetBucketFromTimestampMS(long long t) const;
    // The end of bucket k, where its sample is taken.
    long long GetBucketEndMS(long long bucket) const;

    // Opens the historic table when enabled and none is held, releases it
    // (and the id) when disabled; an enabled tag keeps the table it holds.
    void ChangeHistoricConfiguration(bool enable, ElementaryType type, unsigned int sampleCount);

    // "TimeSeriesState": "State %d (%s)" in the error colour unless normal.
    static void AddTimeSeriesStateToTagStatusReport(CDataFormatSettings const* settings, unsigned char state,
                                                    CTagStatusReport& report);
    // " (units)" for non-empty units.
    static void AppendUnitsInParentheses(std::string const& units, CTextOutput& out);

    std::string const& GetSourceTagName() const { return m_SourceTag; }
    CBaseTagDataPoint* GetSource() const { return m_pSource; }
    long long GetSampleInterval() const { return m_SampleInterval; }
    long long GetSampleOffset() const { return m_SampleOffset; }
    uint32_t GetHistoricId() const { return m_HistoricId; }
    CHistoricDataTable* GetHistoricTable() const { return m_pHistoricTable; }
    ElementaryType GetHistoricDataType() const { return m_HistoricType; }

    // The four tag functions.
    static void HistoricDataTableFunction(TagFunctionConfiguration const& configuration, unsigned char const* data,
                                          CValue& value);
    static void LatestCompleteSampleDisplayValueFunction(TagFunctionConfiguration const& configuration,
                                                         unsigned char const* data, CValue& value);
    static void CurrentSampleDisplayValueFunction(TagFunctionConfiguration const& configuration,
                                                  unsigned char const* data, CValue& value);
    static void DisplayUnitsFunction(TagFunctionConfiguration const& configuration, unsigned char const* data,
                                     CValue& value);

protected:
    // The source's current value (as a 64-bit unsigned number), quality and
    // time, which also go into the local block with state 0; false, after
    // reporting the error, when the source is missing (state 1), an orphan
    // (2) or its value does not convert (4).
    bool TakeSourceUpdate(uint8_t* block, uint64_t& value, uint16_t& quality, int64_t& timeMS);
    // Queues the historic record of a sample while a table is held.
    void WriteSampleRecord(int64_t timeMS, uint16_t quality, CValue const& value);
    // When dirty, copies a local block into the tag database's block and
    // clears dirty.
    void CopyToTagDatabase(uint8_t const* bytes, unsigned size, bool& dirty);
    // The state, quality 4 and the current time in a local block.
    static void MarkError(uint8_t* block, unsigned char code);

private:
    ElementaryType m_HistoricType;
    std::string m_SourceTag;
    CBaseTagDataPoint* m_pSource = nullptr;
    long long m_SampleInterval = DefaultSampleInterval;
    long long m_SampleOffset = 0;
    CHistoricDataIndex* m_pHistoricDataIndex;
    CTagDataMemoryBlock* m_pData;
    uint32_t m_HistoricId = 0;
    CHistoricDataTable* m_pHistoricTable = nullptr;
};

class DRIVER_CORE_API TimeSeriesTagCounter : public TimeSeriesTag {
public:
    // Offsets of "TimeSeriesTagCounterData".
    enum Offset : unsigned {
        SourceTagValue = 11,
        PreviousSourceValueValid = 19,
        PreviousSourceValue = 20,
        PreviousSourceValueQuality = 28,
        PreviousSourceValueTimestamp = 30,
        LatestCompleteSampleValid = 38,
        LatestCompleteSampleRawValue = 39,
        LatestCompleteSampleValue = 47,
        LatestCompleteSampleQuality = 55,
        LatestCompleteSampleTimestamp = 57,
        CurrentSampleSize = 65,
        CurrentSampleRawValue = 69,
        CurrentSampleValue = 77,
        CurrentSampleQuality = 85,
        DisplayFormatError = 87,
    };
    static constexpr unsigned DataSize = 88;

    explicit TimeSeriesTagCounter(TagCreationContext& context);

    MetadataTagType const& GetMetadataTagType() const override;
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
    void OnParentChange(TagConfigChangeReason reason) override;
    void GetTagStatusReport(CTagStatusReport& report) const override;
    void DependantParentHasChangedState() override;
    void SyncTagDatabaseFromLocalCache() override;
    void ReportError(unsigned char code) override;

    // With a defined format the format's text, else the plain number.
    static void FormatValueForDisplay(DecimalFormat const& format, double value, CTextOutput& out);

    std::array<uint8_t, DataSize> const& GetLocalData() const { return m_Data; }
    uint64_t GetRollover() const { return m_Rollover; }
    double GetScaleFactor() const { return m_ScaleFactor; }
    std::string const& GetUnits() const { return m_Units; }
    std::string const& GetDisplayFormatText() const { return m_DisplayFormatText; }

    static CBaseTag* Create(TagCreationContext& context);
    static void GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize);
    static void BindingOptions(CZVLocale const& locale, unsigned int linkVersion, std::string const& fullName,
                               std::string const& relativeName, CBaseTag const* tag,
                               CTagGraphicBindingOptions& options);

private:
    void AddDeltaToCurrentTotal(int64_t delta, uint16_t quality);
    void SampleCounterAndReset(int64_t timeMS);

    uint64_t m_Rollover = UINT64_MAX;
    double m_ScaleFactor = 1.0;
    std::string m_Units;
    std::string m_DisplayFormatText;
    DecimalFormat m_DisplayFormat;
    int m_DisplayFormatParseResult = 0;
    std::array<uint8_t, DataSize> m_Data{};
    bool m_bDirty = false;
};

class DRIVER_CORE_API TimeSeriesTagRuntime : public TimeSeriesTag {
public:
    // Offsets of "TimeSeriesTagRuntimeData".
    enum Offset : unsigned {
        SourceTagValue = 11,
        PreviousSourceValueValid = 12,
        PreviousSourceValue = 13,
        PreviousSourceValueQuality = 14,
        PreviousSourceValueTimestamp = 16,
        LatestCompleteSampleValid = 24,
        LatestCompleteSampleValue = 25,
        LatestCompleteSampleQuality = 33,
        LatestCompleteSampleTimestamp = 35,
        CurrentSampleSize = 43,
        CurrentSampleValue = 47,
        CurrentSampleQuality = 55,
    };
    static constexpr unsigned DataSize = 57;

    explicit TimeSeriesTagRuntime(TagCreationContext& context);

    MetadataTagType const& GetMetadataTagType() const override;
    void GetTagStatusReport(CTagStatusReport& report) const override;
    void DependantParentHasChangedState() override;
    void SyncTagDatabaseFromLocalCache() override;
    void ReportError(unsigned char code) override;

    // The milliseconds as a TIME literal.
    static void FormatValueForDisplay(unsigned long long milliseconds, CTextOutput& out);

    std::array<uint8_t, DataSize> const& GetLocalData() const { return m_Data; }

    static CBaseTag* Create(TagCreationContext& context);
    static void GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize);
    static void BindingOptions(CZVLocale const& locale, unsigned int linkVersion, std::string const& fullName,
                               std::string const& relativeName, CBaseTag const* tag,
                               CTagGraphicBindingOptions& options);

private:
    void AddIntervalToCurrentTotal(int64_t interval, uint16_t quality);
    void SampleRuntimeAndReset(int64_t timeMS);

    std::array<uint8_t, DataSize> m_Data{};
    bool m_bDirty = false;
};

DRIVER_CORE_API MetadataTagType& MetadataTagTimeSeriesCounterTag();
DRIVER_CORE_API MetadataTagType& MetadataTagTimeSeriesRuntimeTag();

// The run-time data types of the two tags.
extern DRIVER_CORE_API MetadataTagType g_TimeSeriesTagCounterData;
extern DRIVER_CORE_API MetadataTagType g_TimeSeriesTagRuntimeData;
