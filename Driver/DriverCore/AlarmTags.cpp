/*
 * Turns the value of a source data point into an alarm: one tag type compares a number with up to
 * four limits, the other a boolean with its alarm state. The configuration is read by field name
 * through the layout of its version, and a change of the source leads to
 * DependantParentHasChangedState, which checks and converts the value and then sets or clears the
 * condition. Source and conversion errors are raised on that same condition as a sub-condition of
 * their own. Results collect in members, and m_bDataChanged tells SyncTagDatabaseFromLocalCache to
 * write them out as a data block. Restoring goes through LoadTagState for a saved stream and for a
 * data block alike.
 */
#include "AlarmTags.h"

#include "BinaryInput.h"
#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutput.h"
#include "BinaryOutputBuffer.h"
#include "CoreModule.h"
#include "DependantTagNotification.h"
#include "DriverInstanceCollection.h"
#include "ErrorLocation.h"
#include "ErrorLog.h"
#include "MetadataTagType.h"
#include "OutputLog.h"
#include "PointerValue.h"
#include "RootTag.h"
#include "StringFromAlarmState.h"
#include "TagConfiguration.h"
#include "TagDataMemoryBlock.h"
#include "TagGraphicBindingOption.h"
#include "TagGraphicBindingOptions.h"
#include "TagStatusReport.h"
#include "TextOutputString.h"
#include "Value.h"
#include "ZVModule.h"
#include "ZVTimestamp.h"
#include "detail/DriverCoreTagDetail.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Ids of message texts. Their arguments go through a variable argument list that nothing checks,
// so a call has to pass what the text formats.
constexpr unsigned MsgInvalidSourceTag = 901;
constexpr unsigned MsgCannotConvert = 903;
constexpr unsigned MsgSourceNotActive = 904;
constexpr unsigned MsgAlarmState = 800;
constexpr uint16_t SeverityConfigError = 1000;
constexpr unsigned ErrorTextBytes = 256;

using DriverCoreTagDetail::Put;

// A field of the configuration laid out for type; false, out unchanged,
// when the version has no such field.
template <typename T>
bool Read(MetadataTagMemoryLayout const& layout, TagConfiguration const& configuration, char const* name, T& out)
{
    // The size asked for is that of out, so the type of the member passed in has to fit the field.
    return ReadTagConfigurationField(layout, configuration, name, &out, sizeof out);
}

// The text of a pointer field; false, text unchanged, when the version has
// no such field.
bool ReadLayoutText(MetadataTagMemoryLayout const& layout, TagConfiguration const& configuration, char const* name,
              std::string& text)
{
    MetadataTagMemoryLayout::Field const* field = layout.FindField(name);
    // The field is read as a pointer to text, so one of another type is turned down like a missing
    // one.
    if (field == nullptr || field->m_ElemType != ET_POINTER)
        return false;
    configuration.LookupWString(configuration.GetPointerAt(field->m_Offset), text);
    return true;
}

PointerValue SourceTagReference(MetadataTagMemoryLayout const& layout, TagConfiguration const& configuration)
{
    MetadataTagMemoryLayout::Field const* field = layout.FindField("SourceTag");
    PointerValue pointer{};
    // Stays null when the version has no such field, so callers get a defined reference either
    // way.
    pointer.SetNull();
    return field != nullptr ? configuration.GetPointerAt(field->m_Offset) : pointer;
}

int64_t NowMS()
{
    return CZVTimestamp::UTCNow().GetVMTimeMS();
}

// The one binding option "Alarm state" of an alarm tag, over its condition.
void AddAlarmStateOption(CZVLocale const& locale, std::string const& relativeName, char const* condition,
                         CTagGraphicBindingOptions& options)
{
    CTagGraphicBindingOption& option =
        options.AddNewBindingOption(locale, g_CoreModule, MsgAlarmState, BindingTypeText);
    option.SetEstimatedTextLength(32);
    char const* name = relativeName.c_str();
    // The doubled percent sign leaves one in the result. For a tag Tank with the condition
    // AnalogLevel the text is %"Tank.AnalogLevel.Message".
    option.AddPropertyBinding("DataBindText", "%%\"%s.%s.Message\"", name, condition);
    option.AddPropertyBinding("DataBindTextColor", "%%\"%s.%s.Color\"", name, condition);
    option.AddPropertyBinding("DataBindBlink", "%%\"%s.%s.AckRequired\"", name, condition);
    option.AddPropertyBinding("ActionButtonUp", "StandardTagMenu( %%\"%s.FullName\", \"\" );", name);
}

} // namespace

// --- CAlarmTag ------------------------------------------------------------

CAlarmTag::CAlarmTag(TagCreationContext& context) : CBaseTagAlarm(context), m_pData(context.m_pData) {}

void CAlarmTag::ChangeAlarmTagConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration,
                                            PointerValue const& sourceTagReference)
{
    ChangeTagAlarmConfiguration(reason, configuration);
    // The name is kept apart from the source pointer, because the error for a missing source has
    // to name it when there is no tag to ask.
    configuration.LookupWString(sourceTagReference, m_SourceTagName);
}

bool CAlarmTag::AttachToParent(std::string const&, CBaseTag* parent)
{
    // A parent that is not a data point gives null and is refused. The pointer is then null as
    // well, which CheckSource reports.
    m_pSource = dynamic_cast<CBaseTagDataPoint*>(parent);
    return m_pSource != nullptr;
}

void CAlarmTag::RemoveFromParent(TagConfigChangeReason reason)
{
    // Cleared before the evaluation below, which is then to find no source and raise the error.
    m_pSource = nullptr;
    // Every tag goes (the stop): the source going is no alarm condition.
    if (reason == TagConfigChangeDeleteAll)
        return;
    // A change set that takes the same source up again follows at once
    // under the same write lock: on a running task the evaluation waits for
    // it, so that re-reading a configuration raises no error in between.
    if (!PostParentChangedState(*this))
        DependantParentHasChangedState();
}

void CAlarmTag::OnParentChange(TagConfigChangeReason reason)
{
    // A source attached after startup is evaluated at once, which also replaces an error raised
    // while it was gone.
    if (reason != TagConfigChangeStartup)
        DependantParentHasChangedState();
}

uint32_t CAlarmTag::GetAlarmColour(uint16_t severity, bool active) const
{
    TagDatabaseGlobalConfig const* config = GetCollection().GetTagDatabaseConfig();
    // Without a global configuration the colour is 0.
    if (config == nullptr)
        return 0;
    TagDatabaseGlobalConfigAlarmColour const& band = config->m_AlarmColours[GetSeverityBand(severity)];
    return (active ? band.m_Active : band.m_Cleared).GetColour().GetRGB();
}

// Formats the text in the server's locale and hands it to the tag type's ReportErrorMessage, which
// raises it as an alarm. The text has to fit ErrorTextBytes.
void CAlarmTag::ReportError(unsigned int id, ...)
{
    char text[ErrorTextBytes];
    va_list args;
    va_start(args, id);
    unsigned const length =
        g_CoreModule.FormatResourceStringVA(GetCollection().GetServerLocale(), text, sizeof text, id, args);
    va_end(args);
    ReportErrorMessage(text, static_cast<int>(length));
}

// Returns the source if it can be evaluated. Otherwise it has already raised the matching error,
// so a caller just returns on null.
CBaseTagDataPoint* CAlarmTag::CheckSource()
{
    if (m_pSource == nullptr) {
        ReportError(MsgInvalidSourceTag, m_SourceTagName.c_str());
        return nullptr;
    }
    if (m_pSource->IsOrphanTag()) {
        ReportError(MsgSourceNotActive, m_SourceTagName.c_str());
        return nullptr;
    }
    return m_pSource;
}

void CAlarmTag::AddSourceAndConditionStatus(CTagStatusReport& report, std::string const& value) const
{
    CBaseTag::GetTagStatusReport(report);
    report.AddZVString("DataSource", m_SourceTagName);
    report.AddZVString("DataSourceValue", value);
    for (CAlarmCondition const* condition : GetAlarmConditions())
        condition->GetTagStatusReport(report);
}

// Completes a block that the tag type has filled with its own fields: time and quality go to the
// offsets shared by data points. Without a memory block nothing is written and the state lives in
// the members alone.
void CAlarmTag::WriteDataBlock(uint8_t* block, unsigned int size, int64_t timeMS, uint16_t quality)
{
    Put(block, CBaseTagDataPoint::TimeOffset, timeMS);
    Put(block, CBaseTagDataPoint::QualityOffset, quality);
    if (m_pData != nullptr)
        m_pData->UpdateData(block, size);
}

// Rebuilds from a data block the stream that SaveTagState would write and feeds it to
// LoadTagState, so that a state is restored in one place. ownFields must write just what
// LoadTagState reads between the quality and the alarm data, in the same order and types.
template <typename OwnFields>
bool CAlarmTag::LoadTagStateFromBlock(uint16_t version, std::span<uint8_t const> block, unsigned int size,
                                      unsigned int alarmDataOffset, OwnFields ownFields)
{
    ZVAlarmData data;
    // The size must match exactly. A block of another size, or one with unreadable alarm data, is
    // refused before the tag changes.
    if (block.size() != size || !data.Read(block, alarmDataOffset))
        return false;
    // The writer and the reader below must use the same string length format, or the texts in the
    // alarm data would be read wrongly.
    BinaryOutputBuffer record(BinaryStringLength7Bit);
    using DriverCoreTagDetail::Get;
    record.WriteInt64(Get<int64_t>(block.data(), CBaseTagDataPoint::TimeOffset));
    record << static_cast<unsigned short>(Get<uint16_t>(block.data(), CBaseTagDataPoint::QualityOffset));
    ownFields(record);
    data.SaveAlarmData(version, record);
    // Owns the bytes that the reader works on, so it has to outlive the LoadTagState call.
    std::unique_ptr<unsigned char[]> const bytes(record.ToByteArray());
    BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, bytes.get(), record.GetTotalDataSize());
    LoadTagState(version, in);
    return true;
}

// --- CAlarmTagAnalogLevel -------------------------------------------------

CAlarmTagAnalogLevel::CAlarmTagAnalogLevel(TagCreationContext& context)
    : CAlarmTag(context), m_Condition(*this, g_AlarmAnalogLevel, 500, m_bDataChanged, m_AlarmData)
{
    AddAlarmCondition(&m_Condition);
}

CBaseTag* CAlarmTagAnalogLevel::Create(TagCreationContext& context)
{
    return new CAlarmTagAnalogLevel(context);
}

void CAlarmTagAnalogLevel::GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize)
{
    // The tag's own part grows from 52 bytes to 88 at version 312, which brings the HighHigh and
    // LowLow fields, and to 90 at 326 with the normal severity. Version 320, for example, takes
    // the common size plus 88. These limits must agree with the version checks in
    // ChangeConfiguration.
    unsigned int const own = version < 312 ? 52 : version < 326 ? 88 : 90;
    configurationSize = CBaseTagAlarm::GetTagAlarmConfigSize(version) + own;
    dataSize = DataSize;
}

void CAlarmTagAnalogLevel::BindingOptions(CZVLocale const& locale, unsigned int, std::string const&,
                                          std::string const& relativeName, CBaseTag const*,
                                          CTagGraphicBindingOptions& options)
{
    AddAlarmStateOption(locale, relativeName, "AnalogLevel", options);
}

MetadataTagType const& CAlarmTagAnalogLevel::GetMetadataTagType() const
{
    return g_AlarmTagAnalogLevel;
}

void CAlarmTagAnalogLevel::ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration)
{
    unsigned int const version = configuration.GetVersion();
    MetadataTagMemoryLayout const layout(version, g_AlarmTagAnalogLevel);
    // Done first, so that an error raised by the evaluation at the end names the new source.
    ChangeAlarmTagConfiguration(reason, configuration, SourceTagReference(layout, configuration));
    // Read leaves its target alone when the version lacks the field, so the member then keeps its
    // former value.
    Read(layout, configuration, "Deadband", m_Deadband);
    Read(layout, configuration, "HighLimit", m_HighLimit);
    ReadLayoutText(layout, configuration, "HighMessage", m_HighMessage);
    Read(layout, configuration, "HighSeverity", m_HighSeverity);
    Read(layout, configuration, "LowLimit", m_LowLimit);
    ReadLayoutText(layout, configuration, "LowMessage", m_LowMessage);
    Read(layout, configuration, "LowSeverity", m_LowSeverity);
    // The configuration carries the normal severity only from 326, though
    // the property is declared from 312.
    if (version >= 326 && Read(layout, configuration, "NormalSeverity", m_NormalSeverity))
        m_Condition.SetSeverity(m_NormalSeverity);
    if (version >= 312) {
        Read(layout, configuration, "HighHighLimit", m_HighHighLimit);
        ReadLayoutText(layout, configuration, "HighHighMessage", m_HighHighMessage);
        Read(layout, configuration, "HighHighSeverity", m_HighHighSeverity);
        Read(layout, configuration, "LowLowLimit", m_LowLowLimit);
        ReadLayoutText(layout, configuration, "LowLowMessage", m_LowLowMessage);
        Read(layout, configuration, "LowLowSeverity", m_LowLowSeverity);
    } else {
        // A severity of 0 switches a level off in LevelFromValue, so before 312 the outer levels
        // cannot be reached by a value. Their limits are still set, to those of the inner levels.
        m_HighHighLimit = m_HighLimit;
        m_LowLowLimit = m_LowLimit;
        m_HighHighSeverity = 0;
        m_LowLowSeverity = 0;
    }
    // Applies new limits, texts and severities at once instead of at the next change of the
    // source. With no source attached the evaluation is left out, as it would raise an error.
    if (GetSource() != nullptr)
        DependantParentHasChangedState();
}

// Classifies the value without regard to the past. The outer limits come first, because a value
// beyond them is beyond the inner ones too: with High 80 and HighHigh 90, 95 must give HighHigh.
// If HighHigh has severity 0, the same 95 gives High.
uint8_t CAlarmTagAnalogLevel::LevelFromValue(double v) const
{
    if (m_HighHighSeverity != 0 && v >= m_HighHighLimit)
        return LevelHighHigh;
    if (m_LowLowSeverity != 0 && v <= m_LowLowLimit)
        return LevelLowLow;
    if (m_HighSeverity != 0 && v >= m_HighLimit)
        return LevelHigh;
    if (m_LowSeverity != 0 && v <= m_LowLimit)
        return LevelLow;
    return LevelNormal;
}

// Holds the present level until the value has come back from its limit by more than the deadband,
// which keeps a value that wavers around a limit from raising and clearing the alarm again and
// again. With High 80 and a deadband of 2, a tag at High stays there at 78 and becomes normal at
// 77.9. On the way up the deadband plays no part: 80 raises High at once.
uint8_t CAlarmTagAnalogLevel::ApplyDeadband(uint8_t level, double v) const
{
    uint8_t const s = m_Level;
    double const d = m_Deadband;
    switch (level) {
    case LevelHigh:
        return s == LevelHighHigh && v >= m_HighHighLimit - d ? LevelHighHigh : LevelHigh;
    case LevelLow:
        return s == LevelLowLow && v <= m_LowLowLimit + d ? LevelLowLow : LevelLow;
    case LevelNormal:
        if (s == LevelHigh && v >= m_HighLimit - d)
            return LevelHigh;
        if (s == LevelLow && v <= m_LowLimit + d)
            return LevelLow;
        // Reached when no inner level catches the value, for example because High is switched off.
        // With HighHigh 90 and a deadband of 5, 87 then still counts as HighHigh.
        if (s == LevelHighHigh && v >= m_HighHighLimit - d)
            return LevelHighHigh;
        if (s == LevelLowLow && v <= m_LowLowLimit + d)
            return LevelLowLow;
        return LevelNormal;
    default:
        // HighHigh and LowLow come straight from the limits, so there is nothing to hold.
        return level;
    }
}

void CAlarmTagAnalogLevel::DependantParentHasChangedState()
{
    // A source of quality 0 leaves the alarm as it stands: there is no value to judge.
    CBaseTagDataPoint* const source = CheckSource();
    if (source == nullptr || source->GetQuality() == 0)
        return;
    CValue value;
    CValue original;
    bool converted = source->GetCurrentValue(value);
    // The conversion changes value in place, so the copy keeps what the source delivered for the
    // error message.
    original = value;
    if (converted) {
        // Messages of the conversion are dropped here, as a failure is reported through the alarm
        // below.
        COutputLogNull sink;
        CErrorLog log(&sink);
        ErrorLocationNull at;
        converted = value.ChangeTypeToLREAL(log, at) && !std::isnan(value.GetLREAL());
    }
    if (!converted) {
        // A NaN compares unordered with every limit: it would read as normal
        // and clear a standing alarm, so it is refused like any value that
        // does not convert.
        CTextOutputString literal;
        original.GetAsLiteral(literal);
        ReportError(MsgCannotConvert, literal.GetString().c_str(), "LREAL");
        return;
    }
    double const v = value.GetLREAL();
    uint8_t const level = ApplyDeadband(LevelFromValue(v), v);
    m_SourceValue = v;
    m_TimeMS = source->GetTimeMS();
    m_Quality = source->GetQuality();
    // The stored index is one above the number given to SetAlarm. An error leaves m_Level alone,
    // so a source that comes back at its old level looks unchanged. Without this test a tag at
    // normal would then update just the quality and the error would stand on.
    bool const configErrorStands =
        m_AlarmData.IsActive() && m_AlarmData.m_SubConditionIndex == SubConditionConfigError + 1;
    if (level == m_Level && !configErrorStands) {
        m_Condition.SetQuality(m_Quality);
    } else {
        m_Level = level;
        switch (level) {
        case LevelHigh:
            // The severity goes in ahead of SetAlarm, so it is in place when the alarm is raised.
            // The third argument of SetAlarm numbers the sub-condition, 0 to 3 in the order of
            // these cases.
            m_Condition.SetSeverity(m_HighSeverity);
            m_Condition.SetAlarm(m_Quality, m_TimeMS, 0, m_HighMessage);
            break;
        case LevelLow:
            m_Condition.SetSeverity(m_LowSeverity);
            m_Condition.SetAlarm(m_Quality, m_TimeMS, 1, m_LowMessage);
            break;
        case LevelHighHigh:
            m_Condition.SetSeverity(m_HighHighSeverity);
            m_Condition.SetAlarm(m_Quality, m_TimeMS, 2, m_HighHighMessage);
            break;
        case LevelLowLow:
            m_Condition.SetSeverity(m_LowLowSeverity);
            m_Condition.SetAlarm(m_Quality, m_TimeMS, 3, m_LowLowMessage);
            break;
        default:
            m_Condition.SetSeverity(m_NormalSeverity);
            m_Condition.ClearAlarm(m_Quality, m_TimeMS);
            break;
        }
    }
    // Raised even when the level stays, since the value, its time and its quality are part of the
    // data block.
    m_bDataChanged = true;
}

void CAlarmTagAnalogLevel::GetTagStatusReport(CTagStatusReport& report) const
{
    char value[64];
    std::snprintf(value, sizeof value, "%g", m_SourceValue);
    AddSourceAndConditionStatus(report, value);
}

void CAlarmTagAnalogLevel::SaveTagState(uint16_t version, CBinaryOutput& out)
{
    // Time, quality, value, level, alarm data: LoadTagState reads them in this order, and
    // LoadTagStateFromDataBlock imitates it, so the three change together.
    out.WriteInt64(m_TimeMS);
    out << static_cast<unsigned short>(m_Quality) << m_SourceValue << static_cast<unsigned char>(m_Level);
    m_AlarmData.SaveAlarmData(version, out);
}

void CAlarmTagAnalogLevel::LoadTagState(uint16_t version, CBinaryInput& in)
{
    int64_t const time = in.ReadInt64();
    unsigned short quality = 0;
    double value = 0.0;
    unsigned char level = 0;
    in >> quality >> value >> level;
    // The stream is read into locals and copied to the members at the end, so a read that throws
    // leaves the tag's state whole.
    ZVAlarmData data;
    data.LoadAlarmData(version, in, GetCollection().GetAlarmSequenceGenerator());
    m_TimeMS = time;
    m_Quality = quality;
    m_SourceValue = value;
    m_Level = level;
    m_AlarmData = data;
    m_bDataChanged = true;
}

bool CAlarmTagAnalogLevel::LoadTagStateFromDataBlock(uint16_t version, std::span<uint8_t const> block)
{
    return LoadTagStateFromBlock(version, block, DataSize, AlarmDataOffset, [&](CBinaryOutput& out) {
        // The value takes bytes 10 to 17 and the level byte 18, the places where
        // SyncTagDatabaseFromLocalCache puts them.
        out << DriverCoreTagDetail::Get<double>(block.data(), 10) << static_cast<unsigned char>(block[18]);
    });
}

void CAlarmTagAnalogLevel::SyncTagDatabaseFromLocalCache()
{
    if (!m_bDataChanged)
        return;
    if (GetCollection().GetDriverLogLevel() > 10)
        PrintLog(11, "SourceTag %g, NewState %u (%s)", m_SourceValue, static_cast<unsigned>(m_Condition.GetAlarmState()),
                 CStringFromAlarmState(m_Condition.GetAlarmState()).GetAsFlags());
    // Zeroed first, so that bytes no field covers have a defined content.
    uint8_t block[DataSize] = {};
    Put(block, 10, m_SourceValue);
    block[18] = m_Level;
    m_AlarmData.Write(block + AlarmDataOffset);
    WriteDataBlock(block, DataSize, m_TimeMS, m_Quality);
    // Cleared once the block is written. A change after that raises it again and brings about
    // another write.
    m_bDataChanged = false;
}

void CAlarmTagAnalogLevel::ReportErrorMessage(char const* text, int length)
{
    // The error takes the present time, as there may be no source to give one. m_Level is not
    // touched, which is why the next good value has to look for a standing error.
    m_TimeMS = NowMS();
    m_Quality = QualityConfigError;
    m_Condition.SetSeverity(SeverityConfigError);
    m_Condition.SetAlarm(QualityConfigError, m_TimeMS, SubConditionConfigError,
                         std::string(text, static_cast<size_t>(length)));
    m_bDataChanged = true;
}

// --- CAlarmTagDigital -----------------------------------------------------

CAlarmTagDigital::CAlarmTagDigital(TagCreationContext& context)
    : CAlarmTag(context), m_Condition(*this, g_AlarmChangeFromNormal, 500, m_bDataChanged, m_AlarmData)
{
    AddAlarmCondition(&m_Condition);
}

CBaseTag* CAlarmTagDigital::Create(TagCreationContext& context)
{
    return new CAlarmTagDigital(context);
}

void CAlarmTagDigital::GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize)
{
    configurationSize = CBaseTagAlarm::GetTagAlarmConfigSize(version) + 19;
    dataSize = DataSize;
}

void CAlarmTagDigital::BindingOptions(CZVLocale const& locale, unsigned int, std::string const&,
                                      std::string const& relativeName, CBaseTag const*,
                                      CTagGraphicBindingOptions& options)
{
    AddAlarmStateOption(locale, relativeName, "ChangeFromNormal", options);
}

MetadataTagType const& CAlarmTagDigital::GetMetadataTagType() const
{
    return g_AlarmTagDigital;
}

void CAlarmTagDigital::ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration)
{
    MetadataTagMemoryLayout const layout(configuration.GetVersion(), g_AlarmTagDigital);
    ChangeAlarmTagConfiguration(reason, configuration, SourceTagReference(layout, configuration));
    // The field is one byte, so it is read into one and then turned into the bool. A version
    // without it leaves the present state in force.
    uint8_t state = m_AlarmState ? 1 : 0;
    if (Read(layout, configuration, "AlarmState", state))
        m_AlarmState = state != 0;
    Read(layout, configuration, "AlarmSeverity", m_Severity);
    ReadLayoutText(layout, configuration, "AlarmMessage", m_Message);
    // Set here for good, because UpdateAlarmState raises the alarm without choosing a severity.
    m_Condition.SetSeverity(m_Severity);
    if (GetSource() != nullptr)
        UpdateAlarmState(true);
}

void CAlarmTagDigital::DependantParentHasChangedState()
{
    UpdateAlarmState(false);
}

void CAlarmTagDigital::UpdateAlarmState(bool force)
{
    CBaseTagDataPoint* const source = CheckSource();
    if (source == nullptr || source->GetQuality() == 0)
        return;
    CValue value;
    bool converted = source->GetCurrentValue(value);
    std::string text;
    // Taken before the conversion, which changes value in place, so that the error shows what the
    // source delivered.
    value.GetStringValue(text);
    if (converted) {
        COutputLogNull sink;
        CErrorLog log(&sink);
        ErrorLocationNull at;
        converted = value.ChangeTypeToBOOL(log, at);
    }
    if (!converted) {
        ReportError(MsgCannotConvert, text.c_str(), "BOOL");
        return;
    }
    bool const b = value.GetBool();
    uint16_t const quality = source->GetQuality();
    // A new time alone is no reason to act. After an error m_Quality is QualityConfigError, so a
    // source that returns with another quality gets past this test even with its old value, and
    // the error is replaced.
    if (b == m_SourceValue && quality == m_Quality && !force)
        return;
    m_Quality = quality;
    m_TimeMS = source->GetTimeMS();
    // The alarm stands while the value equals the configured alarm state. With m_AlarmState false,
    // a source of False raises it and True clears it.
    if (b != m_AlarmState)
        m_Condition.ClearAlarm(m_Quality, m_TimeMS);
    else
        m_Condition.SetAlarm(m_Quality, m_TimeMS, 0, m_Message);
    m_SourceValue = b;
    m_bDataChanged = true;
}

void CAlarmTagDigital::GetTagStatusReport(CTagStatusReport& report) const
{
    AddSourceAndConditionStatus(report, m_SourceValue ? "True" : "False");
}

void CAlarmTagDigital::SaveTagState(uint16_t version, CBinaryOutput& out)
{
    out.WriteInt64(m_TimeMS);
    // No level here: a boolean follows the quality, and LoadTagState has to read the same
    // sequence.
    out << static_cast<unsigned short>(m_Quality) << m_SourceValue;
    m_AlarmData.SaveAlarmData(version, out);
}

void CAlarmTagDigital::LoadTagState(uint16_t version, CBinaryInput& in)
{
    int64_t const time = in.ReadInt64();
    unsigned short quality = 0;
    bool value = false;
    in >> quality >> value;
    ZVAlarmData data;
    data.LoadAlarmData(version, in, GetCollection().GetAlarmSequenceGenerator());
    m_TimeMS = time;
    m_Quality = quality;
    m_SourceValue = value;
    m_AlarmData = data;
    m_bDataChanged = true;
}

bool CAlarmTagDigital::LoadTagStateFromDataBlock(uint16_t version, std::span<uint8_t const> block)
{
    // Byte 10 holds the value, as written by SyncTagDatabaseFromLocalCache, and a non-zero byte
    // counts as true.
    return LoadTagStateFromBlock(version, block, DataSize, AlarmDataOffset,
                                 [&](CBinaryOutput& out) { out << (block[10] != 0); });
}

void CAlarmTagDigital::SyncTagDatabaseFromLocalCache()
{
    if (!m_bDataChanged)
        return;
    if (GetCollection().GetDriverLogLevel() > 10)
        PrintLog(11, "SourceTag %s, NewState %u (%s)", m_SourceValue ? "True" : "False",
                 static_cast<unsigned>(m_Condition.GetAlarmState()),
                 CStringFromAlarmState(m_Condition.GetAlarmState()).GetAsFlags());
    uint8_t block[DataSize] = {};
    block[10] = m_SourceValue ? 1 : 0;
    m_AlarmData.Write(block + AlarmDataOffset);
    WriteDataBlock(block, DataSize, m_TimeMS, m_Quality);
    m_bDataChanged = false;
}

void CAlarmTagDigital::ReportErrorMessage(char const* text, int length)
{
    m_TimeMS = NowMS();
    // This quality marks the stored state as an error and makes the next evaluation see a
    // difference.
    m_Quality = QualityConfigError;
    m_Condition.SetAlarm(QualityConfigError, m_TimeMS, SubConditionConfigError,
                         std::string(text, static_cast<size_t>(length)));
    m_bDataChanged = true;
}
