/*
 * Moves values between a data source's items and typed data points, in both directions. On the way
 * in, UpdateValueFromDataSource reads an item through ReadItem and PushVQT takes a value handed to
 * it; both undo the digital inversion or apply the analog scaling before SetVQT publishes the
 * result. On the way out, ExecuteTagCommand runs the permission checks, inverts the scaling, tests
 * the raw value against the item format and lets WriteItem call the source. ReadItem and WriteItem
 * use the attached source without testing it, so their callers must do that first. The
 * configuration members set by ChangeConfiguration steer both directions, so a change to one
 * direction needs its mirror in the other.
 */
#include "IODataTags.h"

#include "CoreModule.h"
#include "DataPointKinds.h"
#include "DriverKitModule.h"
#include "ErrorLocation.h"
#include "ErrorLog.h"
#include "IODataSource.h"
#include "IOItemValue.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "OutputLog.h"
#include "TagConfiguration.h"
#include "TextOutput.h"
#include "Value.h"
#include "ZVObject.h"
#include "detail/DriverCoreTagDetail.h"

#include <strings.h>

#include <cmath>
#include <cstring>
#include <type_traits>

namespace {

using DriverCoreTagDetail::GoodQuality;
// Both numbers are used with g_CoreModule; the scaling errors further down are logged with
// g_DriverKitModule instead.
constexpr unsigned MsgWriteValueSummary = 304;
constexpr unsigned MsgNotAttached = 907;

} // namespace

// --- raw codings --------------------------------------------------------------------

uint32_t IORawCoding::DecodeBCD(uint32_t code, unsigned int digits)
{
    // Works from the top digit down, multiplying by ten each time: 0x1234 with 4 digits gives 1,
    // 12, 123, 1234. A nibble of 10 to 15 carries into the next place, so 0x00A5 gives 10 * 10 + 5
    // = 105. At most 8 digits may be asked for, since a ninth would shift a 32-bit value by 32.
    uint32_t value = 0;
    for (unsigned int i = digits; i-- > 0;)
        value = value * 10 + ((code >> (4 * i)) & 0xF);
    return value;
}

uint16_t IORawCoding::EncodeBCD16(uint32_t n)
{
    // The thousands are not reduced modulo 10, which lets one nibble carry up to 15: 1234 becomes
    // 0x1234 and 15999 becomes 0xF999, which DecodeBCD turns back into 15999. From 16000 on the
    // top part no longer fits the nibble and the cast drops it, so 16000 would become 0.
    // CheckRawValueForItem keeps such numbers away from here on a write.
    uint32_t const code = ((n / 1000 * 16 + n / 100 % 10) * 16 + n / 10 % 10) * 16 + n % 10;
    return static_cast<uint16_t>(code);
}

uint32_t IORawCoding::EncodeBCD32(uint32_t n)
{
    uint32_t code = 0;
    // Eight rounds, one per nibble, fill the 32 bits exactly. The modulo drops everything above
    // ten millions: 123456789 gives 0x23456789.
    for (uint32_t unit = 10000000; unit > 0; unit /= 10)
        code = code * 16 + n / unit % 10;
    return code;
}

// --- configuration and attachment ---------------------------------------------------

template <class Base, typename Value>
void CIODataTag<Base, Value>::ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration)
{
    // The order matters in this method: every member that reading depends on is set before the
    // item name is updated and the value is read again at the end.
    ChangeKindConfiguration(*this, reason, configuration);
    // The layout is built for the configuration's own version, and the fields are then found in it
    // by name rather than at fixed offsets.
    MetadataTagMemoryLayout const layout(configuration.GetVersion(), this->GetMetadataTagType());
    this->ReadConfigField(layout, configuration, "AllowControls", &m_AllowControls, sizeof m_AllowControls);
    bool typeChanged = false;
    if constexpr (std::is_same_v<Value, double>) {
        // The two enumerations take one byte each in the configuration but four in the members, so
        // they are read through this byte and widened. Passing a member with its own size would
        // ask for the wrong number of bytes. When a field is not read, its member keeps the value
        // it had.
        uint8_t byte = 0;
        if (this->ReadConfigField(layout, configuration, "RawScaleConversion", &byte, sizeof byte))
            m_RawScaleConversion = byte;
        this->ReadConfigField(layout, configuration, "RawScaleMin", &m_RawScaleMin, sizeof m_RawScaleMin);
        this->ReadConfigField(layout, configuration, "RawScaleMax", &m_RawScaleMax, sizeof m_RawScaleMax);
        if (this->ReadConfigField(layout, configuration, "IOItemType", &byte, sizeof byte)) {
            // Compared before the assignment, as the old format is lost afterwards. Going from
            // format 0 to 6 sets the flag, while reading 0 again leaves it false. UpdateIOItemName
            // gets it because a new format matters even when the item name stays the same.
            typeChanged = byte != m_IOItemType;
            m_IOItemType = byte;
        }
    } else if constexpr (std::is_same_v<Value, bool>) {
        this->ReadConfigField(layout, configuration, "RawValueInvert", &m_RawValueInvert, sizeof m_RawValueInvert);
    }
    std::string itemName;
    this->ReadConfigText(layout, configuration, "IOItemName", itemName);
    this->UpdateIOItemName(itemName, typeChanged);
    // Publishes a value under the new settings at once, for example with a changed raw range or
    // inversion. Without an attached source this reports IOTagErrorNoDataSource instead.
    UpdateValueFromDataSource(false);
}

template <class Base, typename Value>
bool CIODataTag<Base, Value>::AttachToParent(std::string const& name, CBaseTag* parent)
{
    return this->AttachTagDataPointToIODataSource(name, parent);
}

// The destructor makes the same call, so it can also run for a tag that has already been detached
// here.
template <class Base, typename Value>
void CIODataTag<Base, Value>::RemoveFromParent(TagConfigChangeReason)
{
    this->RemoveTagDataPointFromIODataSource();
}

template <class Base, typename Value>
bool CIODataTag<Base, Value>::GetPropertyEnum(TaskQueueReqTagGetPropertyEnum* request)
{
    // The property name is matched without regard to case. Only the item name gets its choices
    // from the data source side; other properties go to CBaseTag.
    if (strcasecmp(request->GetPropertyName().c_str(), "IOItemName") == 0)
        return this->GetIOItemNameEnum(GetItemIcon(), request);
    return CBaseTag::GetPropertyEnum(request);
}

template <class Base, typename Value>
unsigned int CIODataTag<Base, Value>::GetIODataSizeInBits() const
{
    if constexpr (std::is_same_v<Value, double>) {
        switch (m_IOItemType) {
        case IOItemUnsigned16:
        case IOItemSigned16:
        case IOItemBCD16:
            return 16;
        case IOItemUnsigned32:
        case IOItemSigned32:
        case IOItemBCD32:
        case IOItemReal32:
            return 32;
        case IOItemReal64:
            return 64;
        default:
            return 0;
        }
    } else if constexpr (std::is_same_v<Value, bool>) {
        return 1;
    } else if constexpr (std::is_same_v<Value, std::string>) {
        // A string has no fixed width, so the attached source decides; 16 bits is the answer while
        // there is none.
        IODataSource* source = this->GetAttachedIODataSource();
        return source != nullptr ? source->GetStringIODataSizeInBits(this) : 16;
    } else {
        // The remaining kinds are plain unsigned integers whose width is that of the value type:
        // 16, 32 or 64 bits.
        return 8 * sizeof(Value);
    }
}

template <class Base, typename Value>
void CIODataTag<Base, Value>::UpdateConfigErrorFromDataSource()
{
    IODataSource* source = this->GetAttachedIODataSource();
    // Without a source there is nobody to ask, so the tag reports its own error. With one, a code
    // of 0 reports nothing and also clears nothing; the error is cleared on the paths that publish
    // a value.
    if (source == nullptr) {
        this->ReportTagConfigError(IOTagErrorNoDataSource);
        return;
    }
    if (int const code = source->GetTagConfigErrorCode(this); code != 0)
        this->ReportTagConfigError(code);
}

template <class Base, typename Value>
std::string CIODataTag<Base, Value>::TranslateTagConfigurationErrorCode(int code) const
{
    // The source is asked first because the code may be one it returned from
    // GetTagConfigErrorCode. A null answer means it has no text for the code, and the base then
    // translates it.
    if (IODataSource* source = this->GetAttachedIODataSource())
        if (char const* text = source->TranslateTagConfigurationErrorCode(code))
            return text;
    return Base::TranslateTagConfigurationErrorCode(code);
}

// --- reading ------------------------------------------------------------------------

template <class Base, typename Value>
int CIODataTag<Base, Value>::ReadItem(Value& value, IOQualityTimestampStatus& status)
{
    // The caller must have checked that a source is attached. The value may be used only when the
    // returned code is 0.
    IODataSource* source = this->GetAttachedIODataSource();
    if constexpr (std::is_same_v<Value, double>) {
        int code = 0;
        // Each format is read into a local of its own width and signedness, which then converts to
        // double without loss. The same 16 bits 0xFFFF therefore give -1 as a signed item and
        // 65535 as an unsigned one.
        switch (m_IOItemType) {
        case IOItemSigned16: {
            int16_t raw = 0;
            code = source->IOReadINT(this, raw, status);
            value = raw;
            break;
        }
        case IOItemSigned32: {
            int32_t raw = 0;
            code = source->IOReadDINT(this, raw, status);
            value = raw;
            break;
        }
        case IOItemBCD16:
        // An unknown format is handled as an unsigned 16-bit item, the same choice WriteItem and
        // IOItemWholeRange make; keep the three in step. The word 0x1234 reads as 1234 in BCD and
        // as 4660 otherwise.
        default: {
            uint16_t raw = 0;
            code = source->IOReadWORD(this, raw, status);
            if (m_IOItemType == IOItemBCD16)
                value = IORawCoding::DecodeBCD(raw, 4);
            else
                value = raw;
            break;
        }
        case IOItemUnsigned32:
        case IOItemBCD32: {
            uint32_t raw = 0;
            code = source->IOReadDWORD(this, raw, status);
            if (m_IOItemType == IOItemBCD32)
                value = IORawCoding::DecodeBCD(raw, 8);
            else
                value = raw;
            break;
        }
        case IOItemReal32: {
            float raw = 0;
            code = source->IOReadREAL(this, raw, status);
            value = raw;
            break;
        }
        case IOItemReal64:
            code = source->IOReadLREAL(this, value, status);
            break;
        }
        return code;
    } else if constexpr (std::is_same_v<Value, bool>) {
        int const code = source->IOReadBOOL(this, value, status);
        // Comparing with the flag acts as an exclusive or: with inversion set, a raw true becomes
        // false. It also runs after a failed read, where it does no harm because the caller then
        // ignores the value.
        value = value != (m_RawValueInvert != 0);
        return code;
    } else if constexpr (std::is_same_v<Value, uint32_t>) {
        return source->IOReadDWORD(this, value, status);
    } else if constexpr (std::is_same_v<Value, uint64_t>) {
        return source->IOReadLWORD(this, value, status);
    } else if constexpr (std::is_same_v<Value, uint16_t>) {
        return source->IOReadWORD(this, value, status);
    } else {
        return source->IOReadWSTRING(this, value, status);
    }
}

template <class Base, typename Value>
void CIODataTag<Base, Value>::UpdateValueFromDataSource(bool parseItemName)
{
    // The name has to be parsed before the read below, which addresses the item by what the parse
    // leaves behind.
    if (parseItemName)
        this->ParseIOItemName();
    if (this->GetAttachedIODataSource() == nullptr) {
        this->ReportTagConfigError(IOTagErrorNoDataSource);
        return;
    }
    IOQualityTimestampStatus status;
    Value value{};
    int const code = ReadItem(value, status);
    if (code == IODataSource::ReadNoValueYet) {
        // Waiting for the item's first value: keep the one held, clear any
        // configuration error and take the source's quality.
        this->ReportQualityAndTagStatus(0, status);
        return;
    }
    // A failed read reports its code and the quality but does not call SetVQT, so no value from
    // the failed read is published.
    if (code != 0) {
        this->ReportQualityAndTagStatus(code, status);
        return;
    }
    if constexpr (std::is_same_v<Value, double>) {
        // The analog path does not clear the configuration error here, since the scaling may
        // itself find one; it clears the error only once the raw range has proved usable.
        WriteRawValueQualityTimestamp(false, value, status.m_Quality, status.m_Timestamp);
    } else {
        this->ClearTagConfigError();
        this->SetVQT(false, value, status.m_Quality, status.m_Timestamp);
    }
}

template <class Base, typename Value>
void CIODataTag<Base, Value>::WriteRawValueQualityTimestamp(bool writerTime, double raw, uint16_t quality,
                                                            CZVTimestamp const& time)
{
    if constexpr (std::is_same_v<Value, double>) {
        double const smin = this->GetMinScale();
        double const smax = this->GetMaxScale();
        double const rmin = m_RawScaleMin;
        double const rmax = m_RawScaleMax;
        double value = raw;
        if (m_RawScaleConversion == RawScaleLinear || m_RawScaleConversion == RawScaleSquareRoot) {
            // Equal raw ends would make both formulas below divide by zero. The method returns
            // before SetVQT, so nothing is published. Without a conversion the raw range is not
            // used, and equal ends are then no error.
            if (rmin == rmax) {
                this->ReportTagConfigError(IOTagErrorRawScale);
                return;
            }
            if (m_RawScaleConversion == RawScaleLinear) {
                // With raw 4000..20000 and an engineering range of 0..100, a raw 12000 gives 0 +
                // 8000 * 100 / 16000 = 50. The result is not clamped: a raw 22000 gives 112.5.
                value = smin + (raw - rmin) * (smax - smin) / (rmax - rmin);
            } else {
                // A raw value below the raw minimum has no real root: it reads as the minimum.
                double const above = std::max(raw - rmin, 0.0);
                // In the same ranges a raw 8000 lies 4000 above the minimum, and sqrt(4000) /
                // sqrt(16000) = 0.5, which gives 50.
                value = smin + std::sqrt(above) * (smax - smin) / std::sqrt(rmax - rmin);
            }
        }
        this->ClearTagConfigError();
        this->SetVQT(writerTime, value, quality, time);
    } else {
        (void)writerTime, (void)raw, (void)quality, (void)time;
    }
}

template <class Base, typename Value>
void CIODataTag<Base, Value>::PushVQT(bool writerTime, CValue const& value, uint16_t quality,
                                      CZVTimestamp const& time)
{
    // The conversions work in place, so they need a copy of the caller's constant value.
    CValue converted(value);
    // Messages from the conversion are collected here and dropped; the caller learns of a failure
    // through the tag's configuration error only.
    COutputLogToRawList discarded;
    CErrorLog log(&discarded);
    ErrorLocationNull where;
    if constexpr (std::is_same_v<Value, std::string>) {
        bool const text = converted.GetType() == ET_STRING || converted.GetType() == ET_WSTRING;
        // Text is taken as it is; any other type must first turn into its display text, and the
        // push is refused when it cannot.
        if (!text && !converted.ChangeTypeToDisplayWString(nullptr, log, where)) {
            this->ReportTagConfigError(IOTagErrorNotConvertible);
            return;
        }
        std::string out;
        converted.GetStringValue(out);
        this->ClearTagConfigError();
        this->SetVQT(writerTime, out, quality, time);
    } else {
        // Taken exactly or not at all, as a read from the source.
        IOItemValue::Conversion const conversion = IOItemValue::Convert(converted, KindValueType<Value>(), log);
        if (conversion != IOItemValue::Conversion::Done) {
            // The two failures are kept apart: a number that the tag's type cannot hold gives
            // error 8, a value that does not convert at all gives error 5.
            this->ReportTagConfigError(conversion == IOItemValue::Conversion::NotHeld ? IOTagErrorOutOfRange
                                                                                      : IOTagErrorNotConvertible);
            return;
        }
        Value out{};
        if constexpr (std::is_same_v<Value, bool>)
            out = converted.GetBool() != (m_RawValueInvert != 0);
        else
            std::memcpy(&out, converted.GetValue(), sizeof out);
        if constexpr (std::is_same_v<Value, double>) {
            // A pushed number counts as a raw value and is scaled like one read from the source:
            // with a linear 4000..20000 to 0..100, pushing 12000 publishes 50. The item format
            // plays no part in this.
            WriteRawValueQualityTimestamp(writerTime, out, quality, time);
        } else {
            this->ClearTagConfigError();
            this->SetVQT(writerTime, out, quality, time);
        }
    }
}

// --- writing ------------------------------------------------------------------------

template <class Base, typename Value>
bool CIODataTag<Base, Value>::EngineeringToRaw(double value, TaskQueueReqTagCommand* request, double& raw) const
{
    if constexpr (std::is_same_v<Value, double>) {
        double const smin = this->GetMinScale();
        double const smax = this->GetMaxScale();
        double const rmin = m_RawScaleMin;
        double const rmax = m_RawScaleMax;
        raw = value;
        // Without a conversion the engineering value is the raw value, and an empty engineering
        // range does not matter.
        if (m_RawScaleConversion != RawScaleLinear && m_RawScaleConversion != RawScaleSquareRoot)
            return true;
        // An empty engineering range has no inverse: the division would send
        // a saturated raw value to the device.
        if (smin == smax) {
            std::string const text = TranslateTagConfigurationErrorCode(IOTagErrorRawScale);
            request->LogError(g_DriverKitModule, DK_MSG_TAG_CONFIG_ERROR, this->GetFullName().c_str(),
                              request->GetCommandName().c_str(), IOTagErrorRawScale, text.c_str());
            request->SetCompletionCode(TagCompletionFailed);
            return false;
        }
        // The fraction may lie outside 0..1. For the linear case this is let through, and the
        // later check against the item format decides.
        double const fraction = (value - smin) / (smax - smin);
        if (m_RawScaleConversion == RawScaleLinear) {
            // The inverse of the linear read: 50 in 0..100 is the fraction 0.5, and 4000 + 0.5 *
            // 16000 = 12000.
            raw = rmin + fraction * (rmax - rmin);
            return true;
        }
        // Squaring would lose the sign of a value below the engineering
        // minimum and send one above it.
        if (fraction < 0) {
            request->LogError(g_DriverKitModule, DK_MSG_VALUE_OUTSIDE_SCALE, this->GetFullName().c_str(),
                              request->GetCommandName().c_str(), this->FormatRawValue(value).c_str(),
                              this->FormatRawValue(smin).c_str(), this->FormatRawValue(smax).c_str());
            request->SetCompletionCode(TagCompletionFailed);
            return false;
        }
        // The inverse of the square-root read: the fraction 0.5 times sqrt(16000), squared, is
        // 4000, so 50 goes out as 8000 with a raw minimum of 4000.
        double const root = fraction * std::sqrt(rmax - rmin);
        raw = rmin + root * root;
        return true;
    } else {
        (void)value, (void)request, (void)raw;
        return true;
    }
}

namespace {

// The whole numbers a raw item type holds, and its name in messages; false
// for the floating-point types. An unknown type is written as 16-bit
// unsigned.
bool IOItemWholeRange(uint32_t type, double& low, double& high, char const*& name)
{
    // The limits are exact in a double, so comparing against them does not round. When the answer
    // is false, the three outputs are left as they were.
    switch (type) {
    case IOItemReal32:
    case IOItemReal64:
        return false;
    case IOItemSigned16:
        low = -32768, high = 32767, name = "a signed 16-bit item";
        return true;
    case IOItemBCD16:
        // The top digit counts at its face value (up to 15).
        low = 0, high = 15999, name = "a 16-bit BCD item";
        return true;
    case IOItemUnsigned32:
        low = 0, high = 4294967295.0, name = "an unsigned 32-bit item";
        return true;
    case IOItemSigned32:
        low = -2147483648.0, high = 2147483647.0, name = "a signed 32-bit item";
        return true;
    case IOItemBCD32:
        low = 0, high = 99999999, name = "a 32-bit BCD item";
        return true;
    case IOItemUnsigned16:
    default:
        low = 0, high = 65535, name = "an unsigned 16-bit item";
        return true;
    }
}

} // namespace

template <class Base, typename Value>
bool CIODataTag<Base, Value>::CheckRawValueForItem(double& raw, TaskQueueReqTagCommand* request) const
{
    // A raw value the item type cannot hold is refused, never rounded,
    // wrapped or saturated into another. A scaled value's raw count is its
    // whole part (an engineering value rarely maps to a whole count); a
    // value written as it is must be whole already.
    double low = 0, high = 0;
    char const* name = "";
    if (IOItemWholeRange(m_IOItemType, low, high, name)) {
        bool const scaled = m_RawScaleConversion == RawScaleLinear || m_RawScaleConversion == RawScaleSquareRoot;
        // Truncation goes toward zero and comes before the range test, so with scaling 65535.9
        // passes as 65535 for an unsigned 16-bit item while 65536 is refused. Without scaling 12.5
        // stays as it is and is refused for not being whole.
        double const count = scaled && std::isfinite(raw) ? std::trunc(raw) : raw;
        if (!IOItemValue::IsWholeInRange(count, low, high))
            return IOItemValue::Refuse(request, IOItemValue::NumberText(raw), name);
        // The caller gets the whole number back, so the integer casts in WriteItem lose nothing.
        raw = count;
    } else if (m_IOItemType == IOItemReal32 && !IOItemValue::Fits(raw, ET_REAL)) {
        return IOItemValue::Refuse(request, IOItemValue::NumberText(raw), "a 32-bit floating-point item");
    }
    return true;
}

template <class Base, typename Value>
bool CIODataTag<Base, Value>::WriteItem(Value const& value, double raw, TaskQueueReqTagCommand* request)
{
    (void)value, (void)raw;   // each kind writes one of them
    // The caller must have checked that a source is attached.
    IODataSource* source = this->GetAttachedIODataSource();
    if constexpr (std::is_same_v<Value, double>) {
        // The raw value fits the item (CheckRawValueForItem).
        switch (m_IOItemType) {
        // Casting a double that is out of range to an integer is undefined behaviour in C++, so
        // these casts depend on the range check made before the call.
        case IOItemSigned16:
            return source->IOWriteINT(this, static_cast<int16_t>(raw), request);
        case IOItemBCD16:
            return source->IOWriteWORD(this, IORawCoding::EncodeBCD16(static_cast<uint32_t>(raw)), request);
        case IOItemUnsigned32:
            return source->IOWriteDWORD(this, static_cast<uint32_t>(raw), request);
        case IOItemSigned32:
            return source->IOWriteDINT(this, static_cast<int32_t>(raw), request);
        case IOItemBCD32:
            return source->IOWriteDWORD(this, IORawCoding::EncodeBCD32(static_cast<uint32_t>(raw)), request);
        case IOItemReal32:
            return source->IOWriteREAL(this, static_cast<float>(raw), request);
        case IOItemReal64:
            return source->IOWriteLREAL(this, raw, request);
        case IOItemUnsigned16:
        default:
            return source->IOWriteWORD(this, static_cast<uint16_t>(raw), request);
        }
    } else if constexpr (std::is_same_v<Value, bool>) {
        // The same exclusive or as in ReadItem, which is its own inverse: with inversion set,
        // writing true sends false, and that false reads back as true.
        return source->IOWriteBOOL(this, value != (m_RawValueInvert != 0), request);
    } else if constexpr (std::is_same_v<Value, uint32_t>) {
        return source->IOWriteDWORD(this, value, request);
    } else if constexpr (std::is_same_v<Value, uint64_t>) {
        return source->IOWriteLWORD(this, value, request);
    } else if constexpr (std::is_same_v<Value, uint16_t>) {
        return source->IOWriteWORD(this, value, request);
    } else {
        return source->IOWriteWSTRING(this, value, request);
    }
}

template <class Base, typename Value>
bool CIODataTag<Base, Value>::ExecuteTagCommand(TaskQueueReqTagCommand* request)
{
    // Returning true from this method means the request is finished, whether it succeeded or was
    // refused; false comes only from a source write that is still open, or from the base.
    if (!request->IsFunction("WriteValue"))
        return Base::ExecuteTagCommand(request);
    request->SetDisplaySummary(g_CoreModule, MsgWriteValueSummary);
    // The base converts argument 0 and checks the Write right; then the
    // tag's own permission to write to its source.
    Value value{};
    if (!this->ConvertTagCommandArgumentAndCheckControlValue(request, false, value) ||
        !this->CheckControlsAllowed(request, m_AllowControls != 0))
        return true;
    // This test protects WriteItem, which uses the source without looking.
    if (this->GetAttachedIODataSource() == nullptr) {
        request->LogError(g_CoreModule, MsgNotAttached);
        request->SetCompletionCode(TagCompletionFailed);
        return true;
    }
    // A write the scaling or the item type refuses is refused before it
    // reaches the history.
    double raw = 0;
    // The scaling goes first because the format check works on the raw value. For the other kinds
    // raw stays 0 and WriteItem ignores it.
    if constexpr (std::is_same_v<Value, double>)
        if (!EngineeringToRaw(value, request, raw) || !CheckRawValueForItem(raw, request))
            return true;
    // The history receives the engineering value, not the raw one. It is stored before the source
    // is called, so the entry exists even when the source then fails the write.
    this->StoreWriteCommandHistorically(false, value, GoodQuality, CZVTimestamp::UTCNow());
    bool const finished = WriteItem(value, raw, request);
    // After a write that succeeded at once, the item is read back, so the tag shows what the
    // source now returns rather than the value that was asked for. A write still open, or a failed
    // one, leaves the tag's value alone here.
    if (finished && request->GetCompletionCode() == TagCompletionSuccess)
        UpdateValueFromDataSource(false);
    return finished;
}

// The member definitions are in this source file, so other files can link only the combinations
// instantiated here. A new kind needs a line here and a matching extern declaration in the header.
template class CIODataTag<CBaseTagDataPointAnalog, double>;
template class CIODataTag<CBaseTagDataPointDigital, bool>;
template class CIODataTag<CBaseTagDataPointDword, uint32_t>;
template class CIODataTag<CBaseTagDataPointLword, uint64_t>;
template class CIODataTag<CBaseTagDataPointString, std::string>;
template class CIODataTag<CBaseTagDataPointWord, uint16_t>;

// --- the six types ------------------------------------------------------------------

namespace {

// Own configuration: "AllowControls" (1), the "IODataSource" and
// "IOItemName" pointers (8 each); the analog type adds the raw format and
// conversion (1 each) and the raw range (8 each), the digital type the
// inversion (1).
constexpr unsigned int CommonConfigurationSize = 1 + 8 + 8;
// The sums are packed, without padding: 17 bytes in common, 17 + 18 = 35 for the analog type and
// 18 for the digital one. GetSizes adds them to the size of the kind's base configuration, so a
// new own field must be counted here.
constexpr unsigned int AnalogConfigurationSize = CommonConfigurationSize + 1 + 1 + 8 + 8;
constexpr unsigned int DigitalConfigurationSize = CommonConfigurationSize + 1;

template <class Tag>
void PrintIODataSource(MetadataTagType const& type, TagConfiguration const* configuration, CTextOutput& out)
{
    std::string item;
    if (configuration != nullptr) {
        MetadataTagMemoryLayout const layout(configuration->GetVersion(), type);
        if (MetadataTagMemoryLayout::Field const* field = layout.FindField("IOItemName"))
            configuration->LookupWString(configuration->GetPointerAt(field->m_Offset), item);
    }
    // This return also covers a null configuration, which leaves the item empty; the code below
    // may therefore dereference the configuration.
    if (item.empty()) {
        out.WriteString("Invalid IOItemName");
        return;
    }
    out.WriteString(item);
    out.WriteString(", ");
    MetadataTagMemoryLayout const layout(configuration->GetVersion(), type);
    CBaseTagDataPoint::GetIODataSourceText(layout, *configuration, out);
}

} // namespace

// The size of the kind's part depends on the configuration version, while the own part is the same
// for every version. The type object is passed in so that the static print function can build a
// layout without a tag.
#define ZV_IO_DATA_TAG_DEFINE(Name, TypeObject, Icon, KindSize, OwnSize, KindData)                                \
    MetadataTagType const& Name::GetMetadataTagType() const { return TypeObject; }                                \
    CBaseTag* Name::Create(TagCreationContext& context) { return new Name(context); }                             \
    TagIcon Name::GetItemIcon() const { return static_cast<TagIcon>(Icon); }                                      \
    void Name::GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize)            \
    {                                                                                                             \
        configurationSize = KindSize(version) + (OwnSize);                                                        \
        dataSize = KindData();                                                                                    \
    }                                                                                                             \
    void Name::PrintDataSource(TagConfiguration const* configuration, CTextOutput& out)                           \
    {                                                                                                             \
        PrintIODataSource<Name>(TypeObject, configuration, out);                                                  \
    }
ZV_IO_DATA_TAG_DEFINE(CIODataTagAnalog, g_IODataTagAnalog, 8, GetTagAnalogConfigSize, AnalogConfigurationSize,
                      GetTagAnalogDataSize)
ZV_IO_DATA_TAG_DEFINE(CIODataTagDigital, g_IODataTagDigital, 7, GetTagDigitalConfigSize, DigitalConfigurationSize,
                      GetTagDigitalDataSize)
ZV_IO_DATA_TAG_DEFINE(CIODataTagDword, g_IODataTagDword, 5, GetTagDwordConfigSize, CommonConfigurationSize,
                      GetTagDwordDataSize)
ZV_IO_DATA_TAG_DEFINE(CIODataTagLword, g_IODataTagLword, 10, GetTagLwordConfigSize, CommonConfigurationSize,
                      GetTagLwordDataSize)
ZV_IO_DATA_TAG_DEFINE(CIODataTagString, g_IODataTagString, 9, GetTagStringConfigSize, CommonConfigurationSize,
                      GetTagStringDataSize)
ZV_IO_DATA_TAG_DEFINE(CIODataTagWord, g_IODataTagWord, 4, GetTagWordConfigSize, CommonConfigurationSize,
                      GetTagWordDataSize)
#undef ZV_IO_DATA_TAG_DEFINE

bool IODataTagCallbacks::AllowControls(unsigned int version, CZVObject* configuration, MetadataTagDataLayout const*,
                                       unsigned char const*)
{
    // A missing configuration, or a version without the property, means that the command is not
    // offered. The layout and data arguments are not used.
    if (configuration == nullptr || configuration->FindProperty(version, "AllowControls") == nullptr)
        return false;
    CValue value;
    configuration->GetPropertyValue(version, "AllowControls", value);
    // A value of Boolean type is answered directly; for other types the property is fetched again
    // as a number, and any number but 0 counts as set.
    if (value.GetType() == ET_BOOL)
        return value.GetBool();
    unsigned int number = 0;
    configuration->GetPropertyValue(version, "AllowControls", number);
    return number != 0;
}
