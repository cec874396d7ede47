#pragma once

// The Core alarm tags. Each watches one data point, its "SourceTag", which
// the collection attaches as the tag's parent: every change of the source
// reaches the alarm on the alarm's own task (DependantParentHasChangedState)
// and re-evaluates it. A missing source (901), a source that is not active
// (904) or a value that does not convert (903) raises the condition's
// "ConfigError" sub-condition with quality 4; a source quality of 0 changes
// nothing.
//
// The analog level alarm ("AlarmTagAnalogLevel") compares the value, as
// LREAL, with four limits and keeps a level: 0 normal, 1 high, 2 low,
// 3 high-high, 4 low-low. A limit whose severity is 0 is off. A value moving
// back to a lower level keeps the higher one until it is past the limit by
// the deadband; a move up takes effect at the limit. Each change of level
// raises its sub-condition with its severity and message, or clears the
// condition at the normal severity. A NaN counts as a value that does not
// convert, and while "ConfigError" stands the next usable value applies its
// level even when the stored level is the same, so the error never outlives
// its cause.
//
// The digital alarm ("AlarmTagDigital") is active exactly while the source,
// as BOOL, equals "AlarmState"; its configuration errors keep the
// configured severity.
#include "BaseTagAlarm.h"
#include "BaseTagDataPoint.h"
#include "DriverCoreExport.h"

#include <cstdarg>
#include <cstdint>
#include <span>
#include <string>

class CMetadataTagAlarm;
class CTagGraphicBindingOptions;
class CZVLocale;
class MetadataTagType;
struct PointerValue;

extern DRIVER_CORE_API MetadataTagType g_AlarmTagAnalogLevelData;
extern DRIVER_CORE_API MetadataTagType g_AlarmTagAnalogLevel;
extern DRIVER_CORE_API MetadataTagType g_AlarmTagDigitalData;
extern DRIVER_CORE_API MetadataTagType g_AlarmTagDigital;
extern DRIVER_CORE_API CMetadataTagAlarm g_AlarmAnalogLevel;
extern DRIVER_CORE_API CMetadataTagAlarm g_AlarmChangeFromNormal;

class DRIVER_CORE_API CAlarmTag : public CBaseTagAlarm {
public:
    // The quality of an alarm raised for a configuration error.
    static constexpr uint16_t QualityConfigError = 4;

    explicit CAlarmTag(TagCreationContext& context);

    // The alarm base configuration, then the source's name from its text.
    void ChangeAlarmTagConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration,
                                     PointerValue const& sourceTagReference);
    // Takes the tag as source when it is a data point.
    bool AttachToParent(std::string const& name, CBaseTag* parent) override;
    // The source is gone: evaluates (error 901 unless a source is attached
    // again first), on the tag's task when it runs, else at once.
    void RemoveFromParent(TagConfigChangeReason reason) override;
    // Evaluates again, except at start-up (reason 0).
    void OnParentChange(TagConfigChangeReason reason) override;
    // The root configuration's colour of the severity's band.
    uint32_t GetAlarmColour(uint16_t severity, bool active) const override;

    // Message id of the Core module formatted in the server's locale (at
    // most 256 bytes), raised through ReportErrorMessage.
    void ReportError(unsigned int id, ...);
    virtual void ReportErrorMessage(char const* text, int length) = 0;

    std::string const& GetSourceTagName() const { return m_SourceTagName; }
    CBaseTagDataPoint* GetSource() const { return m_pSource; }

protected:
    // The source to evaluate: null after reporting 901 (none) or 904 (not
    // active).
    CBaseTagDataPoint* CheckSource();
    // "DataSource" and "DataSourceValue" (value), then the conditions'
    // lines.
    void AddSourceAndConditionStatus(CTagStatusReport& report, std::string const& value) const;
    // Writes the header and hands the block to the tag database.
    void WriteDataBlock(uint8_t* block, unsigned int size, int64_t timeMS, uint16_t quality);
    // The block's header and alarm record around the type's own fields,
    // written by ownFields, as the record LoadTagState reads; false when
    // the block is not of size bytes.
    template <typename OwnFields>
    bool LoadTagStateFromBlock(uint16_t version, std::span<uint8_t const> block, unsigned int size,
                               unsigned int alarmDataOffset, OwnFields ownFields);

private:
    std::string m_SourceTagName;
    CBaseTagDataPoint* m_pSource = nullptr;
    CTagDataMemoryBlock* m_pData;
};

class DRIVER_CORE_API CAlarmTagAnalogLevel : public CAlarmTag {
public:
    enum Level : uint8_t { LevelNormal = 0, LevelHigh = 1, LevelLow = 2, LevelHighHigh = 3, LevelLowLow = 4 };
    // The sub-condition of a configuration error.
    static constexpr unsigned int SubConditionConfigError = 4;
    static constexpr unsigned int DataSize = 443;
    static constexpr unsigned int AlarmDataOffset = 19;

    explicit CAlarmTagAnalogLevel(TagCreationContext& context);

    static CBaseTag* Create(TagCreationContext& context);
    static void GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize);
    static void BindingOptions(CZVLocale const& locale, unsigned int linkVersion, std::string const& fullName,
                               std::string const& relativeName, CBaseTag const* tag,
                               CTagGraphicBindingOptions& options);

    MetadataTagType const& GetMetadataTagType() const override;
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
    void DependantParentHasChangedState() override;
    void GetTagStatusReport(CTagStatusReport& report) const override;
    void SaveTagState(uint16_t version, CBinaryOutput& out) override;
    void LoadTagState(uint16_t version, CBinaryInput& in) override;
    bool LoadTagStateFromDataBlock(uint16_t version, std::span<uint8_t const> block) override;
    void SyncTagDatabaseFromLocalCache() override;
    void ReportErrorMessage(char const* text, int length) override;

    uint8_t GetLevel() const { return m_Level; }
    double GetSourceValue() const { return m_SourceValue; }
    CAlarmCondition const& GetCondition() const { return m_Condition; }
    // The level of value before the deadband (limits with severity 0 off).
    uint8_t LevelFromValue(double value) const;
    // The level a value at level `level` (from LevelFromValue) moves to from
    // the stored level, with the deadband.
    uint8_t ApplyDeadband(uint8_t level, double value) const;

private:
    ZVAlarmData m_AlarmData;
    bool m_bDataChanged = true;
    CAlarmCondition m_Condition;
    double m_Deadband = 1.0;
    double m_HighHighLimit = 90.0;
    std::string m_HighHighMessage = "High-High";
    uint16_t m_HighHighSeverity = 0;
    double m_HighLimit = 80.0;
    std::string m_HighMessage = "High";
    uint16_t m_HighSeverity = 500;
    double m_LowLimit = 20.0;
    std::string m_LowMessage = "Low";
    uint16_t m_LowSeverity = 500;
    double m_LowLowLimit = 10.0;
    std::string m_LowLowMessage = "Low-Low";
    uint16_t m_LowLowSeverity = 0;
    uint16_t m_NormalSeverity = 500;
    int64_t m_TimeMS = 0;
    uint16_t m_Quality = 0;
    double m_SourceValue = 0.0;
    uint8_t m_Level = LevelNormal;
};

class DRIVER_CORE_API CAlarmTagDigital : public CAlarmTag {
public:
    static constexpr unsigned int SubConditionConfigError = 1;
    static constexpr unsigned int DataSize = 435;
    static constexpr unsigned int AlarmDataOffset = 11;

    explicit CAlarmTagDigital(TagCreationContext& context);

    static CBaseTag* Create(TagCreationContext& context);
    static void GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize);
    static void BindingOptions(CZVLocale const& locale, unsigned int linkVersion, std::string const& fullName,
                               std::string const& relativeName, CBaseTag const* tag,
                               CTagGraphicBindingOptions& options);

    MetadataTagType const& GetMetadataTagType() const override;
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
    void DependantParentHasChangedState() override;
    void GetTagStatusReport(CTagStatusReport& report) const override;
    void SaveTagState(uint16_t version, CBinaryOutput& out) override;
    void LoadTagState(uint16_t version, CBinaryInput& in) override;
    bool LoadTagStateFromDataBlock(uint16_t version, std::span<uint8_t const> block) override;
    void SyncTagDatabaseFromLocalCache() override;
    void ReportErrorMessage(char const* text, int length) override;

    bool GetSourceValue() const { return m_SourceValue; }
    CAlarmCondition const& GetCondition() const { return m_Condition; }

private:
    // Sets or clears the condition from the source; force: also when value
    // and quality are unchanged.
    void UpdateAlarmState(bool force);

    ZVAlarmData m_AlarmData;
    bool m_bDataChanged = true;
    CAlarmCondition m_Condition;
    bool m_AlarmState = true;
    uint16_t m_Severity = 500;
    std::string m_Message;
    int64_t m_TimeMS = 0;
    uint16_t m_Quality = 0;
    bool m_SourceValue = false;
};
