#pragma once

// Internal tags: the memory data points of the Core driver. Their value is
// not read from a device; operators, logic and other tags write it with the
// commands "WriteValue", "WriteValueQuality" and "WriteValueQualityTimestamp".
// A tag may start from a configured initial value or keep its last value
// across restarts (its local data copy in the run-time data file).
#include "BaseTagDataPoint.h"
#include "DriverCoreExport.h"

#include <cstdint>
#include <string>

class CTextOutput;
class CValue;
class CZVObject;
class MetadataTagDataLayout;
class MetadataTagType;

extern DRIVER_CORE_API MetadataTagType g_InternalAnalog;
extern DRIVER_CORE_API MetadataTagType g_InternalDigital;
extern DRIVER_CORE_API MetadataTagType g_InternalDword;
extern DRIVER_CORE_API MetadataTagType g_InternalLword;
extern DRIVER_CORE_API MetadataTagType g_InternalString;
extern DRIVER_CORE_API MetadataTagType g_InternalWord;

// When a tag takes its configured initial value ("ApplyInitialValue").
enum InternalApplyInitialValue : uint8_t {
    ApplyInitialValueNever = 0,
    ApplyInitialValueIfNoValueWritten = 1,
    ApplyInitialValueOnServerStart = 2,
};

// Tag writes are tracking events of the "Tag Command" category.
constexpr uint8_t InternalTagWriteEventCategory = 17;
constexpr uint16_t InternalTagWriteEventSeverity = 500;

// What every internal tag adds to its data point base: the initial-value
// rules, the retained state and the three write commands. Value is the
// kind's value as the base's SetVQT takes it.
template <class Base, typename Value>
class DRIVER_CORE_API CInternalTag : public Base {
public:
    explicit CInternalTag(TagCreationContext& context) : Base(context, 0) {}

    // The kind's configuration, then the own fields the version has. A change
    // after start-up (reason not 0) of a tag whose state was not loaded
    // applies the initial value at once when ApplyInitialValue is set; at
    // start-up InitialiseTagsAfterLoadState does.
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
    // The three write commands complete here; others go to the base.
    bool ExecuteTagCommand(TaskQueueReqTagCommand* request) override;
    void SaveTagState(uint16_t version, CBinaryOutput& out) override;
    // A tag that applies its initial value on every start reads nothing.
    void LoadTagState(uint16_t version, CBinaryInput& in) override;
    void InitialiseTagsAfterLoadState() override;

    uint8_t GetApplyInitialValue() const { return m_ApplyInitialValue; }
    Value const& GetInitialValue() const { return m_InitialValue; }
    bool GetLimitValueToScale() const { return m_LimitValueToScale != 0; }

private:
    enum class Write { Plain, WithQuality, WithQualityTimestamp };
    void RunWrite(TaskQueueReqTagCommand* request, Write write);
    void LogWriteEvent(TaskQueueReqTagCommand* request, Value const& value, bool withQuality, uint16_t quality);
    void ApplyInitialValue();
    // The loaded value of the local copy (a string: all of its text).
    Value LoadedValue() const;

    uint8_t m_ApplyInitialValue = ApplyInitialValueNever;
    Value m_InitialValue{};
    uint8_t m_ShowWriteValue = 1;
    uint8_t m_ShowWriteValueQuality = 1;
    uint8_t m_LimitValueToScale = 0;
};

extern template class CInternalTag<CBaseTagDataPointAnalog, double>;
extern template class CInternalTag<CBaseTagDataPointDigital, bool>;
extern template class CInternalTag<CBaseTagDataPointDword, uint32_t>;
extern template class CInternalTag<CBaseTagDataPointLword, uint64_t>;
extern template class CInternalTag<CBaseTagDataPointString, std::string>;
extern template class CInternalTag<CBaseTagDataPointWord, uint16_t>;

// The six types. GetSizes gives the own configuration size at a version and
// the kind's data block size; Create is the factory.
class DRIVER_CORE_API CInternalTagAnalog : public CInternalTag<CBaseTagDataPointAnalog, double> {
public:
    explicit CInternalTagAnalog(TagCreationContext& context) : CInternalTag(context) {}
    MetadataTagType const& GetMetadataTagType() const override;
    static CBaseTag* Create(TagCreationContext& context);
    static void GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize);
};

class DRIVER_CORE_API CInternalTagDigital : public CInternalTag<CBaseTagDataPointDigital, bool> {
public:
    explicit CInternalTagDigital(TagCreationContext& context) : CInternalTag(context) {}
    MetadataTagType const& GetMetadataTagType() const override;
    static CBaseTag* Create(TagCreationContext& context);
    static void GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize);
};

class DRIVER_CORE_API CInternalTagDword : public CInternalTag<CBaseTagDataPointDword, uint32_t> {
public:
    explicit CInternalTagDword(TagCreationContext& context) : CInternalTag(context) {}
    MetadataTagType const& GetMetadataTagType() const override;
    static CBaseTag* Create(TagCreationContext& context);
    static void GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize);
};

class DRIVER_CORE_API CInternalTagLword : public CInternalTag<CBaseTagDataPointLword, uint64_t> {
public:
    explicit CInternalTagLword(TagCreationContext& context) : CInternalTag(context) {}
    MetadataTagType const& GetMetadataTagType() const override;
    static CBaseTag* Create(TagCreationContext& context);
    static void GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize);
};

class DRIVER_CORE_API CInternalTagString : public CInternalTag<CBaseTagDataPointString, std::string> {
public:
    explicit CInternalTagString(TagCreationContext& context) : CInternalTag(context) {}
    MetadataTagType const& GetMetadataTagType() const override;
    static CBaseTag* Create(TagCreationContext& context);
    static void GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize);
};

class DRIVER_CORE_API CInternalTagWord : public CInternalTag<CBaseTagDataPointWord, uint16_t> {
public:
    explicit CInternalTagWord(TagCreationContext& context) : CInternalTag(context) {}
    MetadataTagType const& GetMetadataTagType() const override;
    static CBaseTag* Create(TagCreationContext& context);
    static void GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize);
};

// Registration callbacks of the internal types.
struct DRIVER_CORE_API InternalTagCallbacks {
    // Whether the menu offers "WriteValue" / "WriteValueQuality": the
    // configuration's "ShowWriteValue" (true when absent) and
    // "ShowWriteValueQuality" (false when absent).
    static bool ShowWriteValue(unsigned int version, CZVObject* configuration, MetadataTagDataLayout const* layout,
                               unsigned char const* data);
    static bool ShowWriteValueQuality(unsigned int version, CZVObject* configuration,
                                      MetadataTagDataLayout const* layout, unsigned char const* data);
    // Analog write commands: argument 0 defaults to the current value
    // rounded to the tag's "DisplayDigits" (3 when absent); no other
    // argument has a default.
    // The data source of every internal tag: "Internal".
    static void PrintDataSource(TagConfiguration const* configuration, CTextOutput& out);
    static bool AnalogDefaultArgument(unsigned int version, CZVObject* configuration,
                                      MetadataTagDataLayout const* layout, unsigned char const* data,
                                      unsigned char argumentIndex, CValue& value);
};
