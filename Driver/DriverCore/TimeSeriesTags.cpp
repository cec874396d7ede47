/*
 * Totals the readings of a source tag into time slices of equal length: a counter tag sums how far
 * a number rose, a runtime tag sums the milliseconds a value was on. A change of the source
 * arrives at DependantParentHasChangedState, which fetches the reading through TakeSourceUpdate,
 * splits the time since the previous reading at the slice ends, and at each end moves the current
 * sample to the latest complete one and to the historic table. This works on a byte block the tag
 * itself holds; SyncTagDatabaseFromLocalCache copies that block to the database while a dirty flag
 * is set. Splitting needs a sample interval above zero; without one everything stays in the
 * current sample. The static display functions work from a configuration and data block passed in,
 * not from a tag object.
 */
#include "TimeSeriesTags.h"

#include <cstring>

#include "BaseTagDataPoint.h"
#include "CoreModule.h"
#include "DataFormatSettings.h"
#include "DriverCore.h"
#include "ErrorLocation.h"
#include "ErrorLog.h"
#include "HistoricDataIndex.h"
#include "HistoricDataTable.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "OutputLog.h"
#include "PointerValue.h"
#include "StringFromQuality.h"
#include "TagConfiguration.h"
#include "TagDataMemoryBlock.h"
#include "TagGraphicBindingOption.h"
#include "TagGraphicBindingOptions.h"
#include "TagStatusReport.h"
#include "TextInputZVString.h"
#include "TextOutputString.h"
#include "Value.h"
#include "ZVLocale.h"
#include "ZVModule.h"
#include "ZVObjPropertyType.h"
#include "ZVTimestamp.h"
#include "detail/DriverCoreTagDetail.h"

namespace {

// The change reason of a sample's historic record.
constexpr uint8_t TimeSampleReason = 5;
using DriverCoreTagDetail::GoodQuality;
using DriverCoreTagDetail::ErrorQuality;
// Resource ids of the names of the two choices BindingOptions offers.
constexpr unsigned MsgLatestCompleteSample = 1005;
constexpr unsigned MsgCurrentSample = 1006;

// Copies the bytes out instead of casting the pointer, because a field may lie at an offset that
// is not aligned for T. The caller must pick the T the field was stored with; nothing here checks
// it.
template <typename T>
T Get(uint8_t const* block, unsigned offset)
{
    T value;
    std::memcpy(&value, block + offset, sizeof value);
    return value;
}

using DriverCoreTagDetail::Put;

// The text of a pointer field of the configuration; false when the layout
// has no such field.
bool ReadText(TagConfiguration const& configuration, MetadataTagType const& type, char const* name,
              std::string& text)
{
    // The layout is built for the configuration's own version, so the offset fits the block even
    // when fields differ between versions. On a false return text is left as it was, which is why
    // the callers clear it or start with an empty string.
    MetadataTagMemoryLayout const layout(configuration.GetVersion(), type);
    MetadataTagMemoryLayout::Field const* field = layout.FindField(name);
    if (field == nullptr || field->m_ElemType != ET_POINTER)
        return false;
    PointerValue const pointer = configuration.GetPointerAt(field->m_Offset);
    if (field->m_ElementType == ET_STRING)
        configuration.LookupString(pointer, text);
    else
        configuration.LookupWString(pointer, text);
    return true;
}

// The lower of two qualities compared as signed 16-bit numbers.
uint16_t LowerQuality(uint16_t current, uint16_t quality)
{
    // The sign matters: 0x8000 is -32768 and so lower than 0x00C0 (192), while an unsigned
    // comparison would rank them the other way round.
    return static_cast<int16_t>(quality) < static_cast<int16_t>(current) ? quality : current;
}

// Counts one more contribution to the current sample and lowers its quality if needed. The first
// contribution (size 0) sets the quality outright, so nothing of the slice before carries over;
// after that the quality can only go down until the sample is reset.
void AddSampleToCurrent(uint8_t* block, unsigned sizeOffset, unsigned qualityOffset, uint16_t quality)
{
    uint32_t const size = Get<uint32_t>(block, sizeOffset);
    Put<uint16_t>(block, qualityOffset,
                  size == 0 ? quality : LowerQuality(Get<uint16_t>(block, qualityOffset), quality));
    Put<uint32_t>(block, sizeOffset, size + 1);
}

// The state's text in a 64-byte buffer (longer texts are cut).
std::string StateText(unsigned char state)
{
    char text[64] = {};
    // The range check comes first, so no message id beyond the five known states is ever looked
    // up. A text that cannot be loaded gives the same fallback.
    if (state >= 5 || g_CoreModule.LoadResourceString(CZVLocale(), TimeSeriesTag::StateMessageBase + state, text,
                                                      sizeof text) == 0)
        return "** Unknown **";
    return text;
}

void AppendQualityName(uint16_t quality, CTextOutput& out)
{
    CStringFromQuality const name(static_cast<short>(quality), true);
    out.Print("%hu (%s)", quality, name.Text());
}

std::string DateAndTimeText(int64_t timeMS)
{
    CDataFormatSettings settings;
    settings.InitialiseForCurrentUser();
    CZVTimestamp time;
    time.SetVMTimeMS(timeMS);
    CTextOutputString out;
    settings.FormatDateAndTime(time, out);
    return out.GetString();
}

// The counter's configured display format, parsed.
void ParseDisplayFormat(std::string const& text, DecimalFormat& format, int& result)
{
    // The reset comes before the test for an empty text, so a format removed from the
    // configuration does not linger. An empty text counts as valid (result 0); GetTagStatusReport
    // shows any result whose stored byte is not 0 as an invalid format.
    format.ResetDecimalFormat();
    result = 0;
    if (text.empty())
        return;
    TextInputZVString in(text, "DisplayFormat");
    result = format.ParseDecimalFormat(&in);
}

// The display text of a sample field of a time-series data block; false for
// a block of another type or an invalid latest sample.
bool SampleDisplayText(TagFunctionConfiguration const& configuration, unsigned char const* data, bool latest,
                       std::string& text)
{
    // Works without a tag object: the type picks the counter or runtime offsets for data. When it
    // returns false, text is untouched and the calling display functions leave their value as they
    // got it.
    if (configuration.m_pType == nullptr || data == nullptr)
        return false;
    CTextOutputString out;
    if (configuration.m_pType->IsTypeOf(MetadataTagTimeSeriesCounterTag())) {
        using C = TimeSeriesTagCounter;
        // Until a first slice has been closed there is no complete sample to show; the current
        // sample has no such flag and is always shown.
        if (latest && data[C::LatestCompleteSampleValid] == 0)
            return false;
        double const value = Get<double>(data, latest ? C::LatestCompleteSampleValue : C::CurrentSampleValue);
        DecimalFormat format;
        int result = 0;
        std::string formatText;
        // The format is read and parsed again at each call, since there is no tag object here to
        // keep the parsed one. Without a configuration the text stays empty and the number is
        // printed unformatted.
        if (configuration.m_pConfiguration != nullptr)
            ReadText(*configuration.m_pConfiguration, *configuration.m_pType, "DisplayFormat", formatText);
        ParseDisplayFormat(formatText, format, result);
        C::FormatValueForDisplay(format, value, out);
    } else if (configuration.m_pType->IsTypeOf(MetadataTagTimeSeriesRuntimeTag())) {
        using R = TimeSeriesTagRuntime;
        if (latest && data[R::LatestCompleteSampleValid] == 0)
            return false;
        R::FormatValueForDisplay(Get<uint64_t>(data, latest ? R::LatestCompleteSampleValue : R::CurrentSampleValue),
                                 out);
    } else {
        return false;
    }
    text = out.GetString();
    return true;
}

// Adds one choice with a text binding and a click action that opens the tag's standard menu. The
// binding goes in as an argument of "%s" because it contains percent signs of its own; in the
// action's format, "%%" stands for the one percent sign that begins the tag reference.
void AddOption(CZVLocale const& locale, unsigned nameId, unsigned estimatedLength, std::string const& fullName,
               std::string const& binding, CTagGraphicBindingOptions& options)
{
    CTagGraphicBindingOption& option = options.AddNewBindingOption(locale, g_CoreModule, nameId, BindingTypeText);
    option.SetEstimatedTextLength(estimatedLength);
    option.AddPropertyBinding("DataBindText", "%s", binding.c_str());
    option.AddPropertyBinding("ActionButtonUp", "StandardTagMenu( %%\"%s.FullName\", \"\" );", fullName.c_str());
}

// Replaces every "%s" of pattern by name.
std::string WithName(char const* pattern, std::string const& name)
{
    std::string text = pattern;
    // The search goes on behind the inserted name, so a tag name that itself contains "%s" is not
    // replaced again and the loop ends.
    for (size_t at = text.find("%s"); at != std::string::npos; at = text.find("%s", at + name.size()))
        text.replace(at, 2, name);
    return text;
}

} // namespace

// --- registration accessors ---------------------------------------------------------------------

MetadataTagType& MetadataTagTimeSeriesTag()
{
    // Built at the first call. The base type's accessor runs as an argument, so the base exists
    // before this type whatever the order of calls; the two tag types below rely on the same for
    // this one.
    static MetadataTagType type(g_CoreModule, "DataPointExt", 346, MetadataTagBase(), CoreDriver(), 176,
                                "/drivers/core/time-series-tags/time-series-core.html", 0x9);
    return type;
}

MetadataTagType& MetadataTagTimeSeriesTagData()
{
    static MetadataTagType type(g_CoreModule, "TimeSeriesTagRuntimeData", 100, MetadataTagBaseData(), nullptr, 177,
                                "/drivers/core/alarm-tag-digital.html", 0);
    // Static like the type it is given, and declared after it, so the type is complete when the
    // property is made for it.
    static CZVObjPropertyType state(type, "TimeSeriesState", 100, &g_PropGroupData, 5175, 0xC, ET_USINT);
    return type;
}

MetadataTagType& MetadataTagTimeSeriesCounterTag()
{
    static MetadataTagType type(g_CoreModule, "TimeSeriesTagCounter", 346, MetadataTagTimeSeriesTag(), CoreDriver(),
                                176, "/drivers/core/time-series-tags/time-series-counter.html", 0xD);
    return type;
}

MetadataTagType& MetadataTagTimeSeriesRuntimeTag()
{
    static MetadataTagType type(g_CoreModule, "TimeSeriesTagRuntime", 346, MetadataTagTimeSeriesTag(), CoreDriver(),
                                177, "/drivers/core/time-series-tags/time-series-runtime.html", 0xD);
    return type;
}

// --- TimeSeriesTag --------------------------------------------------------------------------------

TimeSeriesTag::TimeSeriesTag(TagCreationContext& context, ElementaryType historicType)
    : CBaseTag(context), m_HistoricType(historicType), m_pHistoricDataIndex(context.m_pHistoricDataIndex),
      m_pData(context.m_pData)
{
}

// Gives back the table reference that ChangeHistoricConfiguration obtained. The source is not
// released, as the tag does not own it.
TimeSeriesTag::~TimeSeriesTag()
{
    if (m_pHistoricTable != nullptr)
        m_pHistoricTable->Release();
}

// Reads the fields both kinds of tag share. GetMetadataTagType is virtual, so the layout is that
// of the counter or runtime tag, and the derived ChangeConfiguration can read its own fields after
// this one. Recording starts or stops here as well, when the historic setting has changed.
void TimeSeriesTag::ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration)
{
    CBaseTag::ChangeConfiguration(reason, configuration);
    MetadataTagMemoryLayout const layout(configuration.GetVersion(), GetMetadataTagType());
    m_SourceTag.clear();
    ReadText(configuration, GetMetadataTagType(), "SourceTag", m_SourceTag);
    ReadTagConfigurationField(layout, configuration, "SampleInterval", &m_SampleInterval, sizeof m_SampleInterval);
    ReadTagConfigurationField(layout, configuration, "SampleOffset", &m_SampleOffset, sizeof m_SampleOffset);
    uint8_t enable = 0;
    uint32_t sampleCount = 0;
    ReadTagConfigurationField(layout, configuration, "HistoricEnable", &enable, sizeof enable);
    ReadTagConfigurationField(layout, configuration, "HistoricSampleCount", &sampleCount, sizeof sampleCount);
    ChangeHistoricConfiguration(enable != 0, m_HistoricType, sampleCount);
}

// Accepts only a tag that holds a data point. On any other parent, or none, m_pSource ends up null
// and the block shows the error state; later updates then stop in TakeSourceUpdate with the same
// state.
bool TimeSeriesTag::AttachToParent(std::string const&, CBaseTag* parent)
{
    m_pSource = dynamic_cast<CBaseTagDataPoint*>(parent);
    if (m_pSource != nullptr)
        return true;
    ReportError(StateSourceNotDataPoint);
    return false;
}

void TimeSeriesTag::RemoveFromParent(TagConfigChangeReason)
{
    // Cleared so that a later update reports an error rather than reaching for a source that is no
    // longer the parent.
    m_pSource = nullptr;
    ReportError(StateSourceNotDataPoint);
}

void TimeSeriesTag::OnTagRename(std::string const& newFullName)
{
    // Must run before the base class takes the new name, since GetFullName has to give the old one
    // for the index to find the entry. The table pointer is kept; the id is looked up afresh, and
    // stays as it was if the new name is not found.
    if (m_HistoricId != 0 && m_pHistoricDataIndex != nullptr &&
        m_pHistoricDataIndex->RenameHistoricTag(GetFullName(), newFullName)) {
        uint32_t id = 0;
        if (m_pHistoricDataIndex->FindHistoricId(newFullName, id))
            m_HistoricId = id;
    }
    CBaseTag::OnTagRename(newFullName);
}

// The number of the slice that holds t. With an interval of 60000 and an offset of 5000, t =
// 125000 gives (125000 - 5000) / 60000 = 2. An offset longer than the interval counts only by its
// remainder. The interval must not be 0, as it divides here; both callers test it first.
long long TimeSeriesTag::GetBucketFromTimestampMS(long long t) const
{
    return (t - m_SampleOffset % m_SampleInterval) / m_SampleInterval;
}

// The end is the first millisecond of the next slice: with interval 60000 and offset 5000, slice 2
// ends at 3 * 60000 + 5000 = 185000, and GetBucketFromTimestampMS(185000) gives 3. It must use the
// same offset remainder as that method, or the split points would drift from the slice numbers.
long long TimeSeriesTag::GetBucketEndMS(long long bucket) const
{
    return (bucket + 1) * m_SampleInterval + m_SampleOffset % m_SampleInterval;
}

// Acts only on a change between on and off, so it may be called at each configuration change:
// enabling with a table in hand keeps that table. An id of 0 means no historic table, also when
// the index could not add one; OnTagRename relies on that.
void TimeSeriesTag::ChangeHistoricConfiguration(bool enable, ElementaryType type, unsigned int)
{
    if (enable && m_pHistoricTable == nullptr && m_pHistoricDataIndex != nullptr) {
        uint32_t id = 0;
        m_pHistoricTable = m_pHistoricDataIndex->AddHistoricTag(GetFullName(), type, id);
        m_HistoricId = m_pHistoricTable != nullptr ? id : 0;
    } else if (!enable && m_pHistoricTable != nullptr) {
        m_pHistoricTable->Release();
        m_pHistoricTable = nullptr;
        m_HistoricId = 0;
    }
}

void TimeSeriesTag::AddTimeSeriesStateToTagStatusReport(CDataFormatSettings const*, unsigned char state,
                                                        CTagStatusReport& report)
{
    report.AddStatus("TimeSeriesState",
                     state == StateNormal ? CTagStatusReport::StatusColour_Normal : CTagStatusReport::StatusColour_Error,
                     "State %d (%s)", state, StateText(state).c_str());
}

void TimeSeriesTag::AppendUnitsInParentheses(std::string const& units, CTextOutput& out)
{
    if (!units.empty())
        out.Print(" (%s)", units.c_str());
}

// Fetches the source's reading for both kinds of tag. The outputs are filled only on true; on
// false the error is already in the block and the caller must return at once. The previous reading
// stays untouched by then, so the next good update covers the whole gap since the last good one.
bool TimeSeriesTag::TakeSourceUpdate(uint8_t* block, uint64_t& value, uint16_t& quality, int64_t& timeMS)
{
    if (m_pSource == nullptr) {
        ReportError(StateSourceNotDataPoint);
        return false;
    }
    if (m_pSource->IsOrphanTag()) {
        ReportError(StateSourceOrphan);
        return false;
    }
    CValue current;
    // The conversion's messages are discarded: the source may change often, and a failure shows in
    // the tag's state instead.
    COutputLogNull sink;
    CErrorLog log(&sink);
    ErrorLocationNull at;
    if (!m_pSource->GetCurrentValue(current) || !current.ChangeTypeToULINT(log, at, ET_ULINT)) {
        ReportError(StateConversionError);
        return false;
    }
    value = current.GetULINT();
    quality = m_pSource->GetQuality();
    timeMS = m_pSource->GetTimeMS();
    // Clears any earlier error state and replaces the time and quality MarkError wrote. A reading
    // of poor quality is still counted; it lowers the quality of the samples it goes into.
    block[StateOffset] = StateNormal;
    Put<int64_t>(block, CBaseTagDataPoint::TimeOffset, timeMS);
    Put<uint16_t>(block, CBaseTagDataPoint::QualityOffset, quality);
    return true;
}

void TimeSeriesTag::WriteSampleRecord(int64_t timeMS, uint16_t quality, CValue const& value)
{
    if (m_pHistoricTable == nullptr)
        return;
    // The record takes the table's own layout (value right after the
    // reason), so that the historian reads back what was written.
    std::vector<unsigned char> record;
    // One millisecond becomes 10000 units, so the record's time counts in steps of 100 ns. The
    // same time goes into the record and to the table.
    int64_t const time = timeMS * 10000;
    if (CHistoricDataIndex::HistoricDataRecordFromVQT(m_HistoricType, value, quality, time, record,
                                                      TimeSampleReason))
        m_pHistoricTable->WriteNewRecord(time, record.data());
}

// The block is copied whole, and only when something changed since the last call. dirty is the
// derived tag's own flag; each change to its block must set it or the database keeps the old
// bytes.
void TimeSeriesTag::CopyToTagDatabase(uint8_t const* bytes, unsigned size, bool& dirty)
{
    if (!dirty)
        return;
    if (m_pData != nullptr)
        m_pData->UpdateData(bytes, size);
    dirty = false;
}

// Puts state, quality and time into the block but leaves the totals and the previous reading
// alone, so counting goes on from them once the source is good again. The time is that of the
// failure, as there is no source time to take.
void TimeSeriesTag::MarkError(uint8_t* block, unsigned char code)
{
    block[StateOffset] = code;
    Put<uint16_t>(block, CBaseTagDataPoint::QualityOffset, ErrorQuality);
    Put<int64_t>(block, CBaseTagDataPoint::TimeOffset, CZVTimestamp::UTCNow().GetVMTimeMS());
}

// Gives an empty name when the tag has no historic table (id 0).
void TimeSeriesTag::HistoricDataTableFunction(TagFunctionConfiguration const& configuration, unsigned char const*,
                                              CValue& value)
{
    std::string const name =
        configuration.m_HistoricId != 0 ? CHistoricDataIndex::GetHistoricTableName(configuration.m_HistoricId) : "";
    value.SetString(name, ET_STRING);
}

// When there is no complete sample yet, or the data is not of a known type, value stays as the
// caller passed it.
void TimeSeriesTag::LatestCompleteSampleDisplayValueFunction(TagFunctionConfiguration const& configuration,
                                                             unsigned char const* data, CValue& value)
{
    std::string text;
    if (SampleDisplayText(configuration, data, true, text))
        value.SetString(text, ET_WSTRING);
}

void TimeSeriesTag::CurrentSampleDisplayValueFunction(TagFunctionConfiguration const& configuration,
                                                      unsigned char const* data, CValue& value)
{
    std::string text;
    if (SampleDisplayText(configuration, data, false, text))
        value.SetString(text, ET_WSTRING);
}

// Unlike the sample texts, this always sets value: to an empty text when there is no configuration
// or the type has no Units field.
void TimeSeriesTag::DisplayUnitsFunction(TagFunctionConfiguration const& configuration, unsigned char const*,
                                         CValue& value)
{
    std::string units;
    if (configuration.m_pConfiguration != nullptr && configuration.m_pType != nullptr)
        ReadText(*configuration.m_pConfiguration, *configuration.m_pType, "Units", units);
    value.SetString(units, ET_WSTRING);
}

// --- TimeSeriesTagCounter -----------------------------------------------------------------------

TimeSeriesTagCounter::TimeSeriesTagCounter(TagCreationContext& context) : TimeSeriesTag(context, ET_LREAL) {}

MetadataTagType const& TimeSeriesTagCounter::GetMetadataTagType() const
{
    return MetadataTagTimeSeriesCounterTag();
}

CBaseTag* TimeSeriesTagCounter::Create(TagCreationContext& context)
{
    return new TimeSeriesTagCounter(context);
}

// The configuration is 8 bytes longer from version 373 on, the same version from which
// ChangeConfiguration reads DisplayFormat. Both limits must stay in step.
void TimeSeriesTagCounter::GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize)
{
    configurationSize = GetTimeSeriesTagConfigDataSize() + (version >= 373 ? 32 : 24);
    dataSize = DataSize;
}

void TimeSeriesTagCounter::ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration)
{
    TimeSeriesTag::ChangeConfiguration(reason, configuration);
    MetadataTagMemoryLayout const layout(configuration.GetVersion(), GetMetadataTagType());
    ReadTagConfigurationField(layout, configuration, "SourceTagRollover", &m_Rollover, sizeof m_Rollover);
    ReadTagConfigurationField(layout, configuration, "ScaleFactor", &m_ScaleFactor, sizeof m_ScaleFactor);
    m_Units.clear();
    ReadText(configuration, GetMetadataTagType(), "Units", m_Units);
    // Older configurations have no display format, so the format held so far and its error byte
    // are left alone.
    if (configuration.GetVersion() >= 373) {
        m_DisplayFormatText.clear();
        ReadText(configuration, GetMetadataTagType(), "DisplayFormat", m_DisplayFormatText);
        ParseDisplayFormat(m_DisplayFormatText, m_DisplayFormat, m_DisplayFormatParseResult);
        m_Data[DisplayFormatError] = static_cast<uint8_t>(m_DisplayFormatParseResult);
    }
    // The error byte above is part of the block, so the database needs a new copy even if no
    // source update follows.
    m_bDirty = true;
}

// Nothing is taken over from the source's configuration, so a change of it calls for no work;
// readings arrive through DependantParentHasChangedState.
void TimeSeriesTagCounter::OnParentChange(TagConfigChangeReason) {}

void TimeSeriesTagCounter::ReportError(unsigned char code)
{
    MarkError(m_Data.data(), code);
    m_bDirty = true;
}

void TimeSeriesTagCounter::SyncTagDatabaseFromLocalCache()
{
    CopyToTagDatabase(m_Data.data(), DataSize, m_bDirty);
}

// Spreads the rise since the previous reading over the slices in proportion to time. With interval
// 60000 and offset 5000, a rise of 135 between 125000 and 260000 puts 60 into the slice ending at
// 185000, 60 into the one ending at 245000, and leaves 15 in the current sample.
void TimeSeriesTagCounter::DependantParentHasChangedState()
{
    uint64_t value = 0;
    uint16_t quality = 0;
    int64_t time = 0;
    if (!TakeSourceUpdate(m_Data.data(), value, quality, time))
        return;
    uint8_t* const d = m_Data.data();
    Put<uint64_t>(d, SourceTagValue, value);
    // The first reading has nothing to be compared with; it only becomes the starting point for
    // the next one.
    if (d[PreviousSourceValueValid] != 0) {
        uint64_t const previous = Get<uint64_t>(d, PreviousSourceValue);
        int64_t const previousTime = Get<int64_t>(d, PreviousSourceValueTimestamp);
        // A lower value than before is taken as the source counter having wrapped. With a rollover
        // of 65535, going from 65530 to 4 gives 4 + (65535 - 65530) + 1 = 10; the 1 is the step
        // from 65535 to 0.
        int64_t delta = static_cast<int64_t>(value - previous);
        if (delta < 0)
            delta = static_cast<int64_t>(value + (m_Rollover - previous) + 1);
        int64_t remaining = delta;
        long long const interval = GetSampleInterval();
        // A reading no later than the previous one has no time span to divide by, so its whole
        // rise goes to the current sample.
        if (interval > 0 && time > previousTime) {
            long long k = GetBucketFromTimestampMS(previousTime);
            long long const last = GetBucketFromTimestampMS(time);
            __int128 const span = static_cast<__int128>(time) - previousTime;
            int64_t from = previousTime;
            int64_t end = GetBucketEndMS(k);
            // Runs once for each slice end passed, however long the gap, so each missed slice gets
            // its own sample and record. It does not run when both readings lie in one slice.
            for (; k < last; ++k, from = end, end += interval) {
                // 128 bits: a long gap times a large delta does not overflow.
                auto const part = static_cast<int64_t>((static_cast<__int128>(end) - from) * delta / span);
                AddDeltaToCurrentTotal(part, quality);
                SampleCounterAndReset(end);
                remaining -= part;
            }
        }
        // What is left after the whole slices goes to the slice still open. Each part above was
        // rounded toward zero, and taking the rest by subtraction keeps the parts adding up to
        // exactly delta.
        AddDeltaToCurrentTotal(remaining, quality);
    }
    // Stored last, because the split above still needs the old value and time.
    d[PreviousSourceValueValid] = 1;
    Put<uint16_t>(d, PreviousSourceValueQuality, quality);
    Put<uint64_t>(d, PreviousSourceValue, value);
    Put<int64_t>(d, PreviousSourceValueTimestamp, time);
    m_bDirty = true;
}

// The sum is kept unsigned, where adding a negative delta wraps to the right result: 10 plus -3
// gives 7. The scaled value is worked out from the whole raw sum each time, so rounding errors of
// the single parts do not pile up.
void TimeSeriesTagCounter::AddDeltaToCurrentTotal(int64_t delta, uint16_t quality)
{
    uint8_t* const d = m_Data.data();
    uint64_t const raw = Get<uint64_t>(d, CurrentSampleRawValue) + static_cast<uint64_t>(delta);
    Put<uint64_t>(d, CurrentSampleRawValue, raw);
    // The total is signed: a counter that went down shows a negative value.
    Put<double>(d, CurrentSampleValue, static_cast<double>(static_cast<int64_t>(raw)) * m_ScaleFactor);
    AddSampleToCurrent(d, CurrentSampleSize, CurrentSampleQuality, quality);
    m_bDirty = true;
}

// Closes the slice that ends at timeMS. Value and quality are copied and recorded before the reset
// clears them. The record holds the scaled value, not the raw count, and it is written at once,
// whereas the block waits for SyncTagDatabaseFromLocalCache.
void TimeSeriesTagCounter::SampleCounterAndReset(int64_t timeMS)
{
    uint8_t* const d = m_Data.data();
    d[LatestCompleteSampleValid] = 1;
    Put<uint64_t>(d, LatestCompleteSampleRawValue, Get<uint64_t>(d, CurrentSampleRawValue));
    double const value = Get<double>(d, CurrentSampleValue);
    uint16_t const quality = Get<uint16_t>(d, CurrentSampleQuality);
    Put<double>(d, LatestCompleteSampleValue, value);
    Put<uint16_t>(d, LatestCompleteSampleQuality, quality);
    Put<int64_t>(d, LatestCompleteSampleTimestamp, timeMS);
    WriteSampleRecord(timeMS, quality, CValue(value));
    // A size of 0 makes the next contribution set the quality afresh; the good quality stored next
    // to it only shows while the slice is empty.
    Put<uint32_t>(d, CurrentSampleSize, 0);
    Put<uint16_t>(d, CurrentSampleQuality, GoodQuality);
    Put<uint64_t>(d, CurrentSampleRawValue, 0);
    Put<double>(d, CurrentSampleValue, 0.0);
    m_bDirty = true;
}

void TimeSeriesTagCounter::FormatValueForDisplay(DecimalFormat const& format, double value, CTextOutput& out)
{
    if (format.IsPositiveFormatDefined())
        format.FormatDouble(value, out);
    else
        out.PrintDouble(value);
}

// Reports from the tag's own block and its parsed format, so it can be ahead of what the database
// holds until the next sync.
void TimeSeriesTagCounter::GetTagStatusReport(CTagStatusReport& report) const
{
    CBaseTag::GetTagStatusReport(report);
    uint8_t const* const d = m_Data.data();
    AddTimeSeriesStateToTagStatusReport(nullptr, d[StateOffset], report);
    CTextOutputString latest;
    if (d[LatestCompleteSampleValid] == 0) {
        latest.Print("None");
    } else {
        FormatValueForDisplay(m_DisplayFormat, Get<double>(d, LatestCompleteSampleValue), latest);
        AppendUnitsInParentheses(m_Units, latest);
        latest.Print(", Quality ");
        AppendQualityName(Get<uint16_t>(d, LatestCompleteSampleQuality), latest);
        latest.Print(", Timestamp %s", DateAndTimeText(Get<int64_t>(d, LatestCompleteSampleTimestamp)).c_str());
    }
    report.AddZVString("LatestCompleteSample", latest.GetString());
    CTextOutputString current;
    FormatValueForDisplay(m_DisplayFormat, Get<double>(d, CurrentSampleValue), current);
    AppendUnitsInParentheses(m_Units, current);
    current.Print(", Quality ");
    AppendQualityName(Get<uint16_t>(d, CurrentSampleQuality), current);
    report.AddZVString("CurrentSample", current.GetString());
    if (d[DisplayFormatError] != 0)
        report.AddStatus("DisplayFormat", CTagStatusReport::StatusColour_Error, "Number Format '%s' is not valid.",
                         m_DisplayFormatText.c_str());
}

// Both choices are expressions evaluated on the display. SEL gives its second argument while the
// valid flag is false, so 'None' stands there until the first slice is complete. Values are
// rounded to 4 digits here, not shaped by the configured display format.
void TimeSeriesTagCounter::BindingOptions(CZVLocale const& locale, unsigned int, std::string const& fullName,
                                          std::string const&, CBaseTag const*, CTagGraphicBindingOptions& options)
{
    AddOption(locale, MsgLatestCompleteSample, 10, fullName,
              WithName("SEL( %\"%s.LatestCompleteSampleValid\", 'None', \n"
                       "  CONCAT( ANY_TO_WSTRING( RoundSD( %\"%s.LatestCompleteSampleValue\", 4 ) ),\n"
                       "    \t\" \",\n"
                       "    \t%\"%s.Units\" ) )",
                       fullName),
              options);
    AddOption(locale, MsgCurrentSample, 24, fullName,
              WithName("CONCAT( ANY_TO_WSTRING( RoundSD( %\"%s.CurrentSampleValue\", 4 ) ),\n"
                       "\t\" \",\n"
                       "\t%\"%s.Units\" )",
                       fullName),
              options);
}

// --- TimeSeriesTagRuntime -----------------------------------------------------------------------

TimeSeriesTagRuntime::TimeSeriesTagRuntime(TagCreationContext& context) : TimeSeriesTag(context, ET_TIME) {}

MetadataTagType const& TimeSeriesTagRuntime::GetMetadataTagType() const
{
    return MetadataTagTimeSeriesRuntimeTag();
}

CBaseTag* TimeSeriesTagRuntime::Create(TagCreationContext& context)
{
    return new TimeSeriesTagRuntime(context);
}

void TimeSeriesTagRuntime::GetSizes(unsigned int, unsigned int& configurationSize, unsigned int& dataSize)
{
    configurationSize = GetTimeSeriesTagConfigDataSize();
    dataSize = DataSize;
}

void TimeSeriesTagRuntime::ReportError(unsigned char code)
{
    MarkError(m_Data.data(), code);
    m_bDirty = true;
}

void TimeSeriesTagRuntime::SyncTagDatabaseFromLocalCache()
{
    CopyToTagDatabase(m_Data.data(), DataSize, m_bDirty);
}

// Splits the time since the previous reading at the slice ends. With interval 60000 and offset
// 5000, a source on from 125000 until a reading at 200000 adds 60000 ms to the slice ending at
// 185000 and 15000 ms to the next.
void TimeSeriesTagRuntime::DependantParentHasChangedState()
{
    uint64_t value = 0;
    uint16_t quality = 0;
    int64_t time = 0;
    if (!TakeSourceUpdate(m_Data.data(), value, quality, time))
        return;
    // Only the low byte decides: 1 and 255 are on, 256 is off.
    uint8_t const on = (value & 0xFF) != 0 ? 1 : 0;
    uint8_t* const d = m_Data.data();
    d[SourceTagValue] = on;
    if (d[PreviousSourceValueValid] != 0) {
        int64_t from = Get<int64_t>(d, PreviousSourceValueTimestamp);
        long long const interval = GetSampleInterval();
        if (interval > 0) {
            long long k = GetBucketFromTimestampMS(from);
            long long const last = GetBucketFromTimestampMS(time);
            int64_t end = GetBucketEndMS(k);
            for (; k < last; ++k, from = end, end += interval) {
                AddIntervalToCurrentTotal(end - from, quality);
                SampleRuntimeAndReset(end);
            }
        }
        // The rest of the time, from the last slice end passed or from the previous reading if
        // none was, goes to the slice still open.
        AddIntervalToCurrentTotal(time - from, quality);
    }
    d[PreviousSourceValueValid] = 1;
    // Must come after the intervals are added, as AddIntervalToCurrentTotal reads the state that
    // held before this reading from here.
    d[PreviousSourceValue] = on;
    Put<uint16_t>(d, PreviousSourceValueQuality, quality);
    Put<int64_t>(d, PreviousSourceValueTimestamp, time);
    m_bDirty = true;
}

// Time spent off adds nothing to the total but still counts as a contribution with its quality, so
// a slice that was off throughout closes with 0 ms and a real quality.
void TimeSeriesTagRuntime::AddIntervalToCurrentTotal(int64_t interval, uint16_t quality)
{
    uint8_t* const d = m_Data.data();
    // The state that held during the interval is the previous one.
    if (d[PreviousSourceValue] != 0)
        Put<int64_t>(d, CurrentSampleValue, Get<int64_t>(d, CurrentSampleValue) + interval);
    AddSampleToCurrent(d, CurrentSampleSize, CurrentSampleQuality, quality);
    m_bDirty = true;
}

// Closes the slice that ends at timeMS, copying and recording the total before clearing it. It
// leaves the dirty flag alone: the caller has set it through AddIntervalToCurrentTotal just before
// and sets it again at its end.
void TimeSeriesTagRuntime::SampleRuntimeAndReset(int64_t timeMS)
{
    uint8_t* const d = m_Data.data();
    d[LatestCompleteSampleValid] = 1;
    int64_t const value = Get<int64_t>(d, CurrentSampleValue);
    uint16_t const quality = Get<uint16_t>(d, CurrentSampleQuality);
    Put<int64_t>(d, LatestCompleteSampleValue, value);
    Put<uint16_t>(d, LatestCompleteSampleQuality, quality);
    Put<int64_t>(d, LatestCompleteSampleTimestamp, timeMS);
    WriteSampleRecord(timeMS, quality, CValue(static_cast<long long>(value), ET_TIME));
    Put<uint32_t>(d, CurrentSampleSize, 0);
    Put<uint16_t>(d, CurrentSampleQuality, GoodQuality);
    Put<int64_t>(d, CurrentSampleValue, 0);
}

// The total is a count of milliseconds, which is what a TIME value holds, so the literal of that
// type serves as its text and needs no units or display format.
void TimeSeriesTagRuntime::FormatValueForDisplay(unsigned long long milliseconds, CTextOutput& out)
{
    CValue(static_cast<long long>(milliseconds), ET_TIME).GetAsLiteral(out);
}

void TimeSeriesTagRuntime::GetTagStatusReport(CTagStatusReport& report) const
{
    CBaseTag::GetTagStatusReport(report);
    uint8_t const* const d = m_Data.data();
    AddTimeSeriesStateToTagStatusReport(nullptr, d[StateOffset], report);
    CTextOutputString latest;
    if (d[LatestCompleteSampleValid] == 0) {
        latest.Print("None");
    } else {
        FormatValueForDisplay(Get<uint64_t>(d, LatestCompleteSampleValue), latest);
        latest.Print(", Quality ");
        AppendQualityName(Get<uint16_t>(d, LatestCompleteSampleQuality), latest);
        latest.Print(", Timestamp %s", DateAndTimeText(Get<int64_t>(d, LatestCompleteSampleTimestamp)).c_str());
    }
    report.AddZVString("LatestCompleteSample", latest.GetString());
    CTextOutputString current;
    FormatValueForDisplay(Get<uint64_t>(d, CurrentSampleValue), current);
    current.Print(", Quality ");
    AppendQualityName(Get<uint16_t>(d, CurrentSampleQuality), current);
    report.AddZVString("CurrentSample", current.GetString());
}

// The same two choices as for a counter, but the TIME value is bound directly, without rounding or
// units.
void TimeSeriesTagRuntime::BindingOptions(CZVLocale const& locale, unsigned int, std::string const& fullName,
                                          std::string const&, CBaseTag const*, CTagGraphicBindingOptions& options)
{
    AddOption(locale, MsgLatestCompleteSample, 10, fullName,
              WithName("SEL( %\"%s.LatestCompleteSampleValid\", \n"
                       "  'None', \n"
                       "   %\"%s.LatestCompleteSampleValue\" )\n",
                       fullName),
              options);
    AddOption(locale, MsgCurrentSample, 24, fullName, WithName("%\"%s.CurrentSampleValue\"", fullName), options);
}
