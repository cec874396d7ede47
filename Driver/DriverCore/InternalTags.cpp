/*
 * Implements tags whose value lives in memory: it reads their configuration, carries out the write
 * commands, and saves and restores their state. At start-up the configuration is read first, then
 * LoadTagState may restore a saved value, and InitialiseTagsAfterLoadState chooses between that
 * value and the configured initial one. Later writes enter through ExecuteTagCommand and RunWrite,
 * which checks the arguments, records the value historically, sets it and synchronises the tag
 * database. The loaded flag and m_ApplyInitialValue link these paths, since both start-up and
 * later configuration changes consult them. One template holds the logic for six value kinds, and
 * thin classes supply the metadata object, the factory and the block sizes.
 */
#include "InternalTags.h"

#include "ClientAccessContext.h"
#include "CoreModule.h"
#include "DataPointKinds.h"
#include "DriverInstanceCollection.h"
#include "DriverManager.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "RootTag.h"
#include "StringFromQuality.h"
#include "TagConfiguration.h"
#include "TextOutput.h"
#include "Value.h"
#include "ZVModule.h"
#include "ZVObject.h"
#include "ZVUtf8.h"
#include "detail/DriverCoreTagDetail.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

namespace {

using DriverCoreTagDetail::GoodQuality;

// Messages of the commands.
constexpr unsigned InternalMsgWriteValueSummary = 304;
constexpr unsigned MsgWriteValueQualitySummary = 302;
constexpr unsigned MsgWriteValueQualityTimestampSummary = 305;

// The kind's part of each step, chosen by the base class.
void SaveKindData(CBaseTagDataPointAnalog const& tag, CBinaryOutput& out) { TagAnalogData::SaveAnalogData(tag, out); }
void SaveKindData(CBaseTagDataPointDigital const& tag, CBinaryOutput& out) { TagDigitalData::SaveDigitalData(tag, out); }
void SaveKindData(CBaseTagDataPointDword const& tag, CBinaryOutput& out) { TagDwordData::SaveDWordData(tag, out); }
void SaveKindData(CBaseTagDataPointLword const& tag, CBinaryOutput& out) { TagLwordData::SaveLWordData(tag, out); }
void SaveKindData(CBaseTagDataPointString const& tag, CBinaryOutput& out) { TagStringData::SaveStringData(tag, out); }
void SaveKindData(CBaseTagDataPointWord const& tag, CBinaryOutput& out) { TagWordData::SaveWordData(tag, out); }

// The counterpart of SaveKindData. Overload resolution picks the line from the base class of the
// calling CInternalTag, so a new kind needs an entry in both sets before its instantiation
// compiles.
void LoadKindData(CBaseTagDataPointAnalog& tag, CBinaryInput& in) { TagAnalogData::LoadAnalogData(tag, in); }
void LoadKindData(CBaseTagDataPointDigital& tag, CBinaryInput& in) { TagDigitalData::LoadDigitalData(tag, in); }
void LoadKindData(CBaseTagDataPointDword& tag, CBinaryInput& in) { TagDwordData::LoadDWordData(tag, in); }
void LoadKindData(CBaseTagDataPointLword& tag, CBinaryInput& in) { TagLwordData::LoadLWordData(tag, in); }
void LoadKindData(CBaseTagDataPointString& tag, CBinaryInput& in) { TagStringData::LoadStringData(tag, in); }
void LoadKindData(CBaseTagDataPointWord& tag, CBinaryInput& in) { TagWordData::LoadWordData(tag, in); }

// The tracking message of a write: the value's text or number, and with the
// quality also its number and name.
std::string FormatWriteEvent(CBaseTagDataPointAnalog const& tag, CZVLocale const& locale, double value,
                             bool withQuality, uint16_t quality, char const* qualityName)
{
    std::string text;
    // The tag itself turns the number into text, so messages 400 and 403 receive a string and not
    // a double.
    std::string const valueText = tag.FormatRawValue(value);
    if (withQuality)
        g_CoreModule.FormatResourceString(locale, text, 403, valueText.c_str(), quality, qualityName);
    else
        g_CoreModule.FormatResourceString(locale, text, 400, valueText.c_str());
    return text;
}

// Shared by the digital and string kinds, which both reduce their value to a text first. Message
// 404 also takes the quality's number and name, while 401 takes the value alone.
void FormatTextEvent(std::string& text, CZVLocale const& locale, std::string const& value, bool withQuality,
                     uint16_t quality, char const* qualityName)
{
    if (withQuality)
        g_CoreModule.FormatResourceString(locale, text, 404, value.c_str(), quality, qualityName);
    else
        g_CoreModule.FormatResourceString(locale, text, 401, value.c_str());
}

// A digital write is reported by the tag's description of the state, not as true or false.
std::string FormatWriteEvent(CBaseTagDataPointDigital const& tag, CZVLocale const& locale, bool value,
                             bool withQuality, uint16_t quality, char const* qualityName)
{
    std::string text;
    FormatTextEvent(text, locale, tag.GetStateDescription(value), withQuality, quality, qualityName);
    return text;
}

// The tag parameter has no name because it serves only to select this overload; the value is
// already the text to show.
std::string FormatWriteEvent(CBaseTagDataPointString const&, CZVLocale const& locale, std::string const& value,
                             bool withQuality, uint16_t quality, char const* qualityName)
{
    std::string text;
    FormatTextEvent(text, locale, value, withQuality, quality, qualityName);
    return text;
}

// Serves the Word, Dword and Lword kinds. Callers must name Base explicitly: deduced from *this it
// would be the CInternalTag type, the comparison with CBaseTagDataPointLword would fail, and a
// 64-bit value would take the 32-bit branch.
template <class Base>
std::string FormatNumberEvent(Base const&, CZVLocale const& locale, uint64_t value, bool withQuality,
                             uint16_t quality, char const* qualityName)
{
    std::string text;
    if constexpr (std::is_same_v<Base, CBaseTagDataPointLword>) {
        // Lword values have their own messages, 407 and 408, because they need the full 64 bits.
        // Cast to 32 bits, 0x100000001 would be reported as 1.
        auto const number = static_cast<unsigned long long>(value);
        if (withQuality)
            g_CoreModule.FormatResourceString(locale, text, 408, number, quality, qualityName);
        else
            g_CoreModule.FormatResourceString(locale, text, 407, number);
    } else {
        // Word and Dword values both fit in 32 bits, so this cast loses nothing.
        auto const number = static_cast<unsigned>(value);
        if (withQuality)
            g_CoreModule.FormatResourceString(locale, text, 405, number, quality, qualityName);
        else
            g_CoreModule.FormatResourceString(locale, text, 402, number);
    }
    return text;
}

// Own configuration size at a version: ApplyInitialValue and the initial
// value from 313, the two menu settings from 334, the analog scale limit
// from 339. A type that exists only from a later version always has them.
unsigned int OwnConfigurationSize(unsigned int version, unsigned int initialValueSize, bool analog)
{
    if (version < 313)
        return 0;
    // An analog tag has an 8-byte initial value, so it gets 1 + 8 = 9 bytes at version 313, 11 at
    // 334 and 12 at 339.
    unsigned int size = 1 + initialValueSize;
    if (version >= 334)
        size += 2;
    if (analog && version >= 339)
        size += 1;
    return size;
}

// The room a string's initial value takes in the configuration size. It is fixed, so the size does
// not depend on the length of the text.
constexpr unsigned int PointerSize = 8;

} // namespace

// The kind's own settings are taken over first, then the fields this template adds. Those are
// looked up by name in a layout built from the configuration's version and the type's metadata, so
// the names here must match the ones in the metadata.
template <class Base, typename Value>
void CInternalTag<Base, Value>::ChangeConfiguration(TagConfigChangeReason reason,
                                                    TagConfiguration const& configuration)
{
    ChangeKindConfiguration(*this, reason, configuration);
    MetadataTagMemoryLayout const layout(configuration.GetVersion(), this->GetMetadataTagType());
    this->ReadConfigField(layout, configuration, "ApplyInitialValue", &m_ApplyInitialValue,
                          sizeof m_ApplyInitialValue);
    if constexpr (std::is_same_v<Value, std::string>) {
        this->ReadConfigText(layout, configuration, "InitialValue", m_InitialValue);
    } else if constexpr (std::is_same_v<Value, bool>) {
        // The flag is read into a byte and compared with 0, because a bool must not receive a raw
        // byte other than 0 or 1. If the field is not read, m_InitialValue keeps its earlier
        // value.
        uint8_t initial = 0;
        if (this->ReadConfigField(layout, configuration, "InitialValue", &initial, sizeof initial))
            m_InitialValue = initial != 0;
    } else {
        this->ReadConfigField(layout, configuration, "InitialValue", &m_InitialValue, sizeof m_InitialValue);
    }
    this->ReadConfigField(layout, configuration, "ShowWriteValue", &m_ShowWriteValue, sizeof m_ShowWriteValue);
    this->ReadConfigField(layout, configuration, "ShowWriteValueQuality", &m_ShowWriteValueQuality,
                          sizeof m_ShowWriteValueQuality);
    this->ReadConfigField(layout, configuration, "LimitValueToScale", &m_LimitValueToScale,
                          sizeof m_LimitValueToScale);

    // This has to follow the reads above, since ApplyInitialValue uses the new m_InitialValue. A
    // restored state is left alone, whatever the new settings say.
    if (reason != TagConfigChangeStartup && !this->IsStateLoaded() && m_ApplyInitialValue != ApplyInitialValueNever)
        ApplyInitialValue();
}

// True means that the command was recognised, not that the write succeeded: RunWrite may turn down
// an argument and return early, and the result is still true.
template <class Base, typename Value>
bool CInternalTag<Base, Value>::ExecuteTagCommand(TaskQueueReqTagCommand* request)
{
    if (request->IsFunction("WriteValue"))
        RunWrite(request, Write::Plain);
    else if (request->IsFunction("WriteValueQuality"))
        RunWrite(request, Write::WithQuality);
    else if (request->IsFunction("WriteValueQualityTimestamp"))
        RunWrite(request, Write::WithQualityTimestamp);
    else
        return Base::ExecuteTagCommand(request);
    return true;
}

// Works through the arguments in order and returns at the first one that fails, so a refused write
// changes neither the history nor the value. The display summary is set before the checks and is
// therefore present for refused requests too.
template <class Base, typename Value>
void CInternalTag<Base, Value>::RunWrite(TaskQueueReqTagCommand* request, Write write)
{
    request->SetDisplaySummary(g_CoreModule, write == Write::Plain          ? InternalMsgWriteValueSummary
                                             : write == Write::WithQuality ? MsgWriteValueQualitySummary
                                                                            : MsgWriteValueQualityTimestampSummary);
    // The base converts argument 0 and checks the Write right (and, when the
    // tag limits writes to its scale, the scale).
    Value value{};
    if (!this->ConvertTagCommandArgumentAndCheckControlValue(request, m_LimitValueToScale != 0, value))
        return;
    uint16_t quality = GoodQuality;
    if (write != Write::Plain) {
        if (!request->ChangeInputArgType(1, ET_INT))
            return;
        // The converted argument is a signed 16-bit number, while qualities are handled as
        // unsigned. The cast keeps the bits: -16384 becomes 0xC000, or 49152.
        int16_t given = 0;
        std::memcpy(&given, request->GetInputArg(1)->GetValue(), sizeof given);
        quality = static_cast<uint16_t>(given);
    }
    // The current time is the default and stands for the plain and quality writes. The timestamp
    // variant replaces it with the milliseconds from argument 2.
    CZVTimestamp time = CZVTimestamp::UTCNow();
    if (write == Write::WithQualityTimestamp) {
        if (!request->ChangeInputArgType(2, ET_DATE_AND_TIME))
            return;
        int64_t ms = 0;
        std::memcpy(&ms, request->GetInputArg(2)->GetValue(), sizeof ms);
        time.SetVMTimeMS(ms);
    } else {
        // Only writes without a timestamp of their own produce a tracking event here.
        LogWriteEvent(request, value, write == Write::WithQuality, quality);
    }
    // Tells both calls below whether the time came from the writer or from the clock, so the
    // history and the current value treat it alike.
    bool const writerTime = write == Write::WithQualityTimestamp;
    this->StoreWriteCommandHistorically(writerTime, value, quality, time);
    this->SetVQT(writerTime, value, quality, time);
    // Comes last so that the tag database receives the value just set. The start-up and
    // initial-value paths end with the same call.
    this->SyncTagDatabaseFromLocalCache();
}

// Returns before any formatting when the client has tracking events switched off. Otherwise it
// builds the text in the client's locale and hands it to the driver manager together with the
// tag's full name.
template <class Base, typename Value>
void CInternalTag<Base, Value>::LogWriteEvent(TaskQueueReqTagCommand* request, Value const& value, bool withQuality,
                                              uint16_t quality)
{
    CClientAccessContext const& client = request->GetClientAccessContext();
    if (!client.GetEnableTrackingEvents())
        return;
    // Built for plain writes as well; the message chosen for them leaves the quality out.
    CStringFromQuality const name(static_cast<short>(quality), true);
    std::string text;
    // In C++ bool counts as an integral type, so it is excluded by name. Digital values then reach
    // the overload that prints the state's description, next to the double and string ones.
    if constexpr (std::is_integral_v<Value> && !std::is_same_v<Value, bool>)
        text = FormatNumberEvent<Base>(*this, client.GetClientLocale(), value, withQuality, quality, name.Text());
    else
        text = FormatWriteEvent(*this, client.GetClientLocale(), value, withQuality, quality, name.Text());
    this->GetCollection().GetDriverManager().LogTrackingEvent(
        InternalTagWriteEventSeverity, InternalTagWriteEventCategory, client, this->GetFullName().c_str(),
        text.c_str(), static_cast<unsigned>(text.size()));
}

// The state is written whatever m_ApplyInitialValue says; whether it is used is decided on
// loading. The version argument is ignored.
template <class Base, typename Value>
void CInternalTag<Base, Value>::SaveTagState(uint16_t, CBinaryOutput& out)
{
    SaveKindData(*this, out);
}

// With ApplyInitialValueOnServerStart nothing is consumed from the input, so the caller cannot
// rely on the stream having moved past this tag's data.
template <class Base, typename Value>
void CInternalTag<Base, Value>::LoadTagState(uint16_t, CBinaryInput& in)
{
    // A tag that takes its initial value on every start discards the saved one.
    if (m_ApplyInitialValue == ApplyInitialValueOnServerStart)
        return;
    LoadKindData(*this, in);
    // Set only after the data has been read. InitialiseTagsAfterLoadState uses the flag to keep
    // the restored value, and ChangeConfiguration uses it to hold back the initial value.
    this->SetStateLoaded(true);
    if constexpr (std::is_same_v<Value, bool>) {
        // The restored state blinks in the server's colours of now.
        TagDatabaseGlobalConfig const* config = this->GetCollection().GetTagDatabaseConfig();
        // Without a global configuration both colours fall back to 0. The bad-quality colour goes
        // into the forced and the unforced blink state alike.
        uint32_t const badQuality = config != nullptr ? config->m_BadQuality.GetColour().GetRGB() : 0;
        uint32_t const forced = config != nullptr ? config->m_Forced.GetColour().GetRGB() : 0;
        TagDigitalData::SetBlinkColourState(*this, badQuality, forced);
        TagDigitalData::SetUnforcedBlinkColourState(*this, badQuality);
    }
}

// Must run after ChangeConfiguration and LoadTagState. The order of the tests sets the priority: a
// forced initial value wins, then a restored state, then the initial value for a tag that has
// none. With ApplyInitialValueNever and no restored state the tag is left as it is.
template <class Base, typename Value>
void CInternalTag<Base, Value>::InitialiseTagsAfterLoadState()
{
    if (m_ApplyInitialValue == ApplyInitialValueOnServerStart) {
        ApplyInitialValue();
    } else if (this->IsStateLoaded()) {
        // Quality and value are copied out of the tag before SetInitialVQ writes them back as its
        // initial state. The saved quality is kept, unlike in ApplyInitialValue, which sets
        // GoodQuality.
        uint16_t const quality = this->GetQuality();
        Value const loaded = LoadedValue();
        if constexpr (std::is_same_v<Value, std::string>)
            this->SetInitialVQ(loaded.data(), static_cast<unsigned>(loaded.size()), quality);
        else
            this->SetInitialVQ(loaded, quality);
        this->SyncTagDatabaseFromLocalCache();
    } else if (m_ApplyInitialValue == ApplyInitialValueIfNoValueWritten) {
        ApplyInitialValue();
    }
}

// Shared by start-up and by later configuration changes; the callers decide whether the initial
// value is due. A string is passed as pointer and byte length, so an empty one is passed with
// length 0.
template <class Base, typename Value>
void CInternalTag<Base, Value>::ApplyInitialValue()
{
    if constexpr (std::is_same_v<Value, std::string>)
        this->SetInitialVQ(m_InitialValue.data(), static_cast<unsigned>(m_InitialValue.size()), GoodQuality);
    else
        this->SetInitialVQ(m_InitialValue, GoodQuality);
    this->SyncTagDatabaseFromLocalCache();
}

template <class Base, typename Value>
Value CInternalTag<Base, Value>::LoadedValue() const
{
    if constexpr (std::is_same_v<Value, std::string>) {
        // All the text the block holds (a saved count beyond the block is cut
        // to it), ending at a whole code point: a trailing lead surrogate
        // whose partner did not fit is dropped.
        std::vector<uint8_t> const copy = this->GetLocalCopy();
        // A string's value begins with a 16-bit count of UTF-16 units, and the units follow
        // directly after it.
        uint16_t count = 0;
        std::memcpy(&count, copy.data() + CBaseTagDataPoint::ValueOffset, sizeof count);
        // The bytes left after the count, halved, give the units that fit: 22 bytes from
        // ValueOffset on leave (22 - 2) / 2 = 10. The block has to reach at least 2 bytes past
        // ValueOffset for this to hold.
        unsigned int const room = static_cast<unsigned int>(copy.size() - CBaseTagDataPoint::ValueOffset - 2) / 2;
        // The smallest limit wins: a saved count of 50 in a block with room for 10 gives 10 units.
        unsigned int units = std::min<unsigned int>({count, room, CBaseTagDataPointString::MaxUnits});
        std::vector<uint16_t> text(units);
        // An empty text has no units to copy (and an empty vector no storage).
        if (units > 0)
            std::memcpy(text.data(), copy.data() + CBaseTagDataPoint::ValueOffset + 2, 2u * units);
        if (units > 0 && text[units - 1] >= 0xD800 && text[units - 1] <= 0xDBFF)
            --units;
        // Four bytes a unit is ample, since a UTF-16 unit needs at most three in UTF-8 and a
        // surrogate pair four in total. The extra byte keeps the buffer non-empty for an empty
        // text; 10 units give 41 bytes. The result is then cut to the length the conversion
        // returns.
        std::string utf8(4 * static_cast<size_t>(units) + 1, '\0');
        utf8.resize(zv_zvchar_from_utf16(text.data(), units, utf8.data(), static_cast<unsigned>(utf8.size())));
        return utf8;
    } else {
        return this->GetValue();
    }
}

// The template's larger member functions are defined in this file, and the header declares these
// instantiations extern. A new kind needs a line in both places, or its users will not link.
template class CInternalTag<CBaseTagDataPointAnalog, double>;
template class CInternalTag<CBaseTagDataPointDigital, bool>;
template class CInternalTag<CBaseTagDataPointDword, uint32_t>;
template class CInternalTag<CBaseTagDataPointLword, uint64_t>;
template class CInternalTag<CBaseTagDataPointString, std::string>;
template class CInternalTag<CBaseTagDataPointWord, uint16_t>;

// --- the six types ------------------------------------------------------------

MetadataTagType const& CInternalTagAnalog::GetMetadataTagType() const { return g_InternalAnalog; }
// ChangeConfiguration reaches these overrides through a virtual call and builds its field layout
// from the object returned, so each type has to return its own.
MetadataTagType const& CInternalTagDigital::GetMetadataTagType() const { return g_InternalDigital; }
MetadataTagType const& CInternalTagDword::GetMetadataTagType() const { return g_InternalDword; }
MetadataTagType const& CInternalTagLword::GetMetadataTagType() const { return g_InternalLword; }
MetadataTagType const& CInternalTagString::GetMetadataTagType() const { return g_InternalString; }
MetadataTagType const& CInternalTagWord::GetMetadataTagType() const { return g_InternalWord; }

// The factories return a plain new object and keep no reference to it, so ownership passes to the
// caller.
CBaseTag* CInternalTagAnalog::Create(TagCreationContext& context) { return new CInternalTagAnalog(context); }
CBaseTag* CInternalTagDigital::Create(TagCreationContext& context) { return new CInternalTagDigital(context); }
CBaseTag* CInternalTagDword::Create(TagCreationContext& context) { return new CInternalTagDword(context); }
CBaseTag* CInternalTagLword::Create(TagCreationContext& context) { return new CInternalTagLword(context); }
CBaseTag* CInternalTagString::Create(TagCreationContext& context) { return new CInternalTagString(context); }
CBaseTag* CInternalTagWord::Create(TagCreationContext& context) { return new CInternalTagWord(context); }

// The configuration size is the kind's own part plus the fields added by CInternalTag; the data
// block has no additions. The value size passed on must match the type of the initial value.
void CInternalTagAnalog::GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize)
{
    configurationSize = GetTagAnalogConfigSize(version) + OwnConfigurationSize(version, sizeof(double), true);
    dataSize = GetTagAnalogDataSize();
}

void CInternalTagDigital::GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize)
{
    // The initial state counts as one byte, the same width ChangeConfiguration reads for it.
    configurationSize = GetTagDigitalConfigSize(version) + OwnConfigurationSize(version, 1, false);
    dataSize = GetTagDigitalDataSize();
}

void CInternalTagDword::GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize)
{
    configurationSize = GetTagDwordConfigSize(version) + OwnConfigurationSize(version, sizeof(uint32_t), false);
    dataSize = GetTagDwordDataSize();
}

void CInternalTagLword::GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize)
{
    // The fixed 348 stands in place of the version because this type has all its own fields at
    // every version: 1 + 8 + 2 = 11 bytes.
    configurationSize = GetTagLwordConfigSize(version) + OwnConfigurationSize(348, sizeof(uint64_t), false);
    dataSize = GetTagLwordDataSize();
}

void CInternalTagString::GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize)
{
    // Counts the fixed slot, not the text: from version 334 on the own part is 1 + 8 + 2 = 11
    // bytes.
    configurationSize = GetTagStringConfigSize(version) + OwnConfigurationSize(version, PointerSize, false);
    dataSize = GetTagStringDataSize();
}

void CInternalTagWord::GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize)
{
    configurationSize = GetTagWordConfigSize(version) + OwnConfigurationSize(version, sizeof(uint16_t), false);
    dataSize = GetTagWordDataSize();
}

// --- registration callbacks -----------------------------------------------------

namespace {

// Gives the caller's default when there is no configuration or the property is missing. A property
// that is present may be a BOOL or a number, and any number other than 0 counts as true.
bool ReadFlagProperty(unsigned int version, CZVObject const* configuration, char const* name, bool absent)
{
    if (configuration == nullptr || configuration->FindProperty(version, name) == nullptr)
        return absent;
    CValue value;
    configuration->GetPropertyValue(version, name, value);
    if (value.GetType() == ET_BOOL)
        return value.GetBool();
    // Starts from the default, so that remains the answer if the numeric read leaves the variable
    // untouched.
    unsigned int number = absent ? 1 : 0;
    configuration->GetPropertyValue(version, name, number);
    return number != 0;
}

} // namespace

bool InternalTagCallbacks::ShowWriteValue(unsigned int version, CZVObject* configuration,
                                          MetadataTagDataLayout const*, unsigned char const*)
{
    return ReadFlagProperty(version, configuration, "ShowWriteValue", true);
}

bool InternalTagCallbacks::ShowWriteValueQuality(unsigned int version, CZVObject* configuration,
                                                 MetadataTagDataLayout const*, unsigned char const*)
{
    return ReadFlagProperty(version, configuration, "ShowWriteValueQuality", false);
}

void InternalTagCallbacks::PrintDataSource(TagConfiguration const*, CTextOutput& out)
{
    out.WriteString("Internal");
}

// Works on the raw data block, not on a tag object. When it returns false, because the argument is
// not the first or there is no data, the caller's value is left untouched.
bool InternalTagCallbacks::AnalogDefaultArgument(unsigned int version, CZVObject* configuration,
                                                 MetadataTagDataLayout const*, unsigned char const* data,
                                                 unsigned char argumentIndex, CValue& value)
{
    if (argumentIndex != 0 || data == nullptr)
        return false;
    // Remains 3 when there is no configuration to ask.
    unsigned int digits = 3;
    if (configuration != nullptr)
        configuration->GetPropertyValue(version, "DisplayDigits", digits);
    // Copied bytewise because the block is a plain byte array and gives no promise that the double
    // is aligned.
    double current = 0;
    std::memcpy(&current, data + CBaseTagDataPoint::ValueOffset, sizeof current);
    value = CValue(CBaseTagDataPointAnalog::RoundValueForDisplay(current, digits));
    return true;
}
