#pragma once

// I/O data tags: the Core driver's data points that take their value from a
// data source tag (a logic program's variables, a device, a data file). The
// tag names the source in "IODataSource" and the item in "IOItemName"; the
// instance collection attaches it to the source, which parses the item name
// and tells the tag when new data is there. The tag reads the item through
// the source's typed reads and publishes value, quality and time; the
// command "WriteValue" writes a value back when "AllowControls" is set.
//
// The analog tag reads a raw item of a configured format (IOItemType) and
// scales it to its engineering range (RawScaleConversion: none, linear or
// square root, over RawScaleMin..RawScaleMax); a write goes the other way,
// and a raw value the format cannot hold (a fraction written to a whole
// number format unscaled, a number outside the format's range) is refused.
// The digital tag may invert the raw state (RawValueInvert).
//
// Reads, writes and attachment run on the tag's task.
#include "BaseTagDataPoint.h"
#include "DriverCoreExport.h"

#include <cstdint>
#include <string>

class CTextOutput;
class CValue;
class CZVObject;
class MetadataTagDataLayout;
class MetadataTagType;

extern DRIVER_CORE_API MetadataTagType g_IODataTagAnalog;
extern DRIVER_CORE_API MetadataTagType g_IODataTagDigital;
extern DRIVER_CORE_API MetadataTagType g_IODataTagDword;
extern DRIVER_CORE_API MetadataTagType g_IODataTagLword;
extern DRIVER_CORE_API MetadataTagType g_IODataTagString;
extern DRIVER_CORE_API MetadataTagType g_IODataTagWord;

// The formats of the analog tag's raw item.
enum IOItemType : uint32_t {
    IOItemUnsigned16 = 0,
    IOItemSigned16 = 1,
    IOItemBCD16 = 2,
    IOItemUnsigned32 = 3,
    IOItemSigned32 = 4,
    IOItemBCD32 = 5,
    IOItemReal32 = 6,
    IOItemReal64 = 7,
};

enum RawScaleConversion : uint32_t {
    RawScaleNone = 0,
    RawScaleLinear = 1,
    RawScaleSquareRoot = 2,
};

// The configuration errors the tags report themselves.
constexpr int IOTagErrorNoDataSource = 1;
constexpr int IOTagErrorNotConvertible = 5;
constexpr int IOTagErrorRawScale = 7;
// A pushed value is a number the tag's type cannot hold.
constexpr int IOTagErrorOutOfRange = 8;

// The raw number codings of the analog tag, exposed for their tests.
struct DRIVER_CORE_API IORawCoding {
    // BCD digits from the most significant nibble down; a nibble above 9
    // counts at its face value.
    static uint32_t DecodeBCD(uint32_t code, unsigned int digits);
    // 4 digits: n / 1000 (all of it) in the top nibble, then hundreds, tens
    // and units, keeping the low 16 bits.
    static uint16_t EncodeBCD16(uint32_t n);
    // 8 digits: the decimal digits of n from ten millions down (higher
    // digits are lost).
    static uint32_t EncodeBCD32(uint32_t n);
};

// What every I/O tag adds to its data point base. Value is the kind's value
// as the base's SetVQT takes it.
template <class Base, typename Value>
class DRIVER_CORE_API CIODataTag : public Base {
public:
    explicit CIODataTag(TagCreationContext& context) : Base(context, 2) {}
    // A tag still attached leaves its source's list.
    ~CIODataTag() override { this->RemoveTagDataPointFromIODataSource(); }

    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
    bool AttachToParent(std::string const& name, CBaseTag* parent) override;
    void RemoveFromParent(TagConfigChangeReason reason) override;
    bool ExecuteTagCommand(TaskQueueReqTagCommand* request) override;
    bool GetPropertyEnum(TaskQueueReqTagGetPropertyEnum* request) override;
    unsigned int GetIODataSizeInBits() const override;
    void UpdateValueFromDataSource(bool parseItemName) override;
    void UpdateConfigErrorFromDataSource() override;
    void PushVQT(bool writerTime, CValue const& value, uint16_t quality, CZVTimestamp const& time) override;
    std::string TranslateTagConfigurationErrorCode(int code) const override;

    bool GetAllowControls() const { return m_AllowControls != 0; }
    // Analog: the raw format and scaling as configured.
    uint32_t GetIOItemType() const { return m_IOItemType; }
    uint32_t GetRawScaleConversion() const { return m_RawScaleConversion; }
    double GetRawScaleMin() const { return m_RawScaleMin; }
    double GetRawScaleMax() const { return m_RawScaleMax; }
    bool GetRawValueInvert() const { return m_RawValueInvert != 0; }

    // Analog: a raw value scaled to the engineering range and set with the
    // quality and time; equal raw ends with scaling report error 7 instead.
    void WriteRawValueQualityTimestamp(bool writerTime, double raw, uint16_t quality, CZVTimestamp const& time);

protected:
    // The tag icon the item list shows.
    virtual TagIcon GetItemIcon() const = 0;

private:
    // Reads the item; 0 with the value, else the read's code.
    int ReadItem(Value& value, IOQualityTimestampStatus& status);
    // Writes the checked value (analog: its raw value); the write
    // operation's result.
    bool WriteItem(Value const& value, double raw, TaskQueueReqTagCommand* request);
    // Analog: the raw value of an engineering value; false after refusing
    // the write in the request.
    bool EngineeringToRaw(double value, TaskQueueReqTagCommand* request, double& raw) const;
    // Analog: the raw value as the item type holds it (a scaled value's
    // whole part); false after refusing the write in the request when the
    // type cannot hold it.
    bool CheckRawValueForItem(double& raw, TaskQueueReqTagCommand* request) const;

    uint8_t m_AllowControls = 0;
    uint32_t m_IOItemType = IOItemUnsigned16;
    uint32_t m_RawScaleConversion = RawScaleNone;
    double m_RawScaleMin = 0.0;
    double m_RawScaleMax = 65535.0;
    uint8_t m_RawValueInvert = 0;
};

extern template class CIODataTag<CBaseTagDataPointAnalog, double>;
extern template class CIODataTag<CBaseTagDataPointDigital, bool>;
extern template class CIODataTag<CBaseTagDataPointDword, uint32_t>;
extern template class CIODataTag<CBaseTagDataPointLword, uint64_t>;
extern template class CIODataTag<CBaseTagDataPointString, std::string>;
extern template class CIODataTag<CBaseTagDataPointWord, uint16_t>;

// The six types. GetSizes gives the own configuration size and the kind's
// data block size; Create is the factory; PrintDataSource the data-source
// text ("<item>, '<source>'", or "Invalid IOItemName").
#define ZV_IO_DATA_TAG_CLASS(Name, Base, Value)                                                                    \
    class DRIVER_CORE_API Name : public CIODataTag<Base, Value> {                                                 \
    public:                                                                                                       \
        explicit Name(TagCreationContext& context) : CIODataTag(context) {}                                       \
        MetadataTagType const& GetMetadataTagType() const override;                                               \
        static CBaseTag* Create(TagCreationContext& context);                                                     \
        static void GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize);      \
        static void PrintDataSource(TagConfiguration const* configuration, CTextOutput& out);                     \
                                                                                                                  \
    protected:                                                                                                    \
        TagIcon GetItemIcon() const override;                                                                     \
    };
ZV_IO_DATA_TAG_CLASS(CIODataTagAnalog, CBaseTagDataPointAnalog, double)
ZV_IO_DATA_TAG_CLASS(CIODataTagDigital, CBaseTagDataPointDigital, bool)
ZV_IO_DATA_TAG_CLASS(CIODataTagDword, CBaseTagDataPointDword, uint32_t)
ZV_IO_DATA_TAG_CLASS(CIODataTagLword, CBaseTagDataPointLword, uint64_t)
ZV_IO_DATA_TAG_CLASS(CIODataTagString, CBaseTagDataPointString, std::string)
ZV_IO_DATA_TAG_CLASS(CIODataTagWord, CBaseTagDataPointWord, uint16_t)
#undef ZV_IO_DATA_TAG_CLASS

// Registration callbacks of the I/O types.
struct DRIVER_CORE_API IODataTagCallbacks {
    // "WriteValue" is offered when the configuration's "AllowControls" is set.
    static bool AllowControls(unsigned int version, CZVObject* configuration, MetadataTagDataLayout const* layout,
                              unsigned char const* data);
};
