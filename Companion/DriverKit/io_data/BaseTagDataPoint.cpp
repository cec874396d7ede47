/*
 * Keeps a data point's value, quality and time in one byte block, m_Local, guarded by m_Lock, and
 * finds each field by an offset computed from the value's size. Values arrive through StoreVQT,
 * which marks the point as changed; SyncTagDatabaseFromLocalCache later copies the block to the
 * tag database and informs the dependants. The point also attaches to and detaches from a data
 * source, answers "Refresh", checks write commands and passes values to the history table. The
 * value kinds differ mainly in value size, configuration fields and checks. The block is saved and
 * loaded whole, so its layout is also the layout of the saved data.
 */
#include "BaseTagDataPoint.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "DependantTagNotification.h"
#include "DriverKitModule.h"
#include "HistoricDataIndex.h"
#include "HistoricDataTable.h"
#include "IODataSource.h"
#include "TextOutput.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "PointerValue.h"
#include "TagCompletionCodes.h"
#include "TagConfiguration.h"
#include "TagDataMemoryBlock.h"
#include "Value.h"
#include "ZVUtf8.h"
#include "detail/DriverKitQuality.h"

#include <algorithm>
#include <cmath>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace {

// Where the kit's fields lie after the value and the source's value while
// forced (both of the value's size): "Forced" (1), "UnforcedQuality" (2),
// "UnforcedTimestamp" (8), "ConfigErrorCode" (1), "StatusColor" (4), then
// "LastChangeTime".
unsigned int LastChangeTimeOffset(unsigned int valueSize)
{
    // The value starts at byte 10, so a digital point (value size 1) has its "LastChangeTime" at
    // 10 + 2 + 16 = 28, and a point with an 8-byte value at 10 + 16 + 16 = 42.
    return CBaseTagDataPoint::ValueOffset + 2 * valueSize + 1 + 2 + 8 + 1 + 4;
}

// The string kind's value field: the u16 count and MaxUnits units.
constexpr unsigned int StringValueSize = 2 + 2 * CBaseTagDataPointString::MaxUnits;

// The buffer fits the longest result: the largest double has 309 digits before the point, and a
// sign, the point and 15 decimals bring it to 326 characters.
std::string FormatFixed(double value, unsigned int digits)
{
    // Decimals are capped at 15 whatever the configuration asks for; the size of the buffer below
    // relies on this cap.
    int const precision = static_cast<int>(std::min(digits, 15u));
    char text[400];
    // A finite value gives the exact digits "%.*f" gives, without the
    // format's parsing (a tag write's event text holds one).
    if (std::isfinite(value)) {
        // to_chars writes no terminating zero, so the string must be built from the range up to
        // end.
        auto const [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, precision);
        if (error == std::errc())
            return std::string(text, end);
    }
    // Reached for infinities and NaN, which snprintf spells out as text.
    std::snprintf(text, sizeof text, "%.*f", precision, value);
    return text;
}

} // namespace

// The block starts zeroed at its full size and keeps that size for the point's life; the fixed
// offsets used everywhere below depend on it.
CBaseTagDataPoint::CBaseTagDataPoint(TagCreationContext& context, int kind, unsigned int dataSize,
                                     unsigned int valueSize)
    : CBaseTag(context), m_Kind(kind), m_ValueSize(valueSize), m_pData(context.m_pData), m_Local(dataSize, 0),
      m_pHistoricIndex(context.m_pHistoricDataIndex)
{
}

CBaseTagDataPoint::~CBaseTagDataPoint()
{
    // Gives back the reference obtained from AddHistoricTag in StoreHistoricValue; a point that
    // never stored history has none.
    if (m_pHistoricTable != nullptr)
        m_pHistoricTable->Release();
}

void CBaseTagDataPoint::ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration)
{
    CBaseTag::ChangeConfiguration(reason, configuration);
    MetadataTagMemoryLayout const layout(configuration.GetVersion(), GetMetadataTagType());
    uint8_t enable = 0;
    // A tag type without a "HistoricEnable" field counts as history switched off. Switching it off
    // leaves an open table in m_pHistoricTable, which is why a rename looks at the table as well
    // as at this flag.
    m_bHistoricEnable = ReadConfigField(layout, configuration, "HistoricEnable", &enable, sizeof enable) && enable != 0;
}

// The index is told before the base class handles the rename, while GetFullName() still gives the
// old name the history is filed under.
void CBaseTagDataPoint::OnTagRename(std::string const& newFullName)
{
    // A tag that never kept history has no entry: nothing to carry.
    if (m_pHistoricIndex != nullptr && (m_bHistoricEnable || m_pHistoricTable != nullptr))
        m_pHistoricIndex->RenameHistoricTag(GetFullName(), newFullName);
    CBaseTag::OnTagRename(newFullName);
}

// Opens the history table with the first value to be stored, not when the configuration arrives.
// When the index gives no table, the value is dropped and the next one tries again. A value that
// cannot be made into a record of the table's type is skipped without a message.
void CBaseTagDataPoint::StoreHistoricValue(bool writerTime, ElementaryType type, CValue const& value,
                                           uint16_t quality, CZVTimestamp const& time)
{
    if (!m_bHistoricEnable || m_pHistoricIndex == nullptr)
        return;
    if (m_pHistoricTable == nullptr) {
        uint32_t id = 0;
        // type matters only for this call: from then on records are built with the type the table
        // itself reports, which keeps them consistent with what it already holds.
        m_pHistoricTable = m_pHistoricIndex->AddHistoricTag(GetFullName(), type, id);
        if (m_pHistoricTable == nullptr)
            return;
    }
    // At the time the tag's value carries (whole milliseconds).
    CZVTimestamp stamp;
    stamp.SetVMTimeMS(time.GetVMTimeMS());
    std::vector<unsigned char> record;
    if (CHistoricDataIndex::HistoricDataRecordFromVQT(m_pHistoricTable->GetElementaryType(), value, quality,
                                                      stamp.GetValue(), record, writerTime ? 1 : 0))
        m_pHistoricTable->WriteNewRecord(stamp.GetValue(), record.data());
}

// The overloads let code written for several value types hand over its value the same way. The
// 64-bit one names ET_ULINT explicitly, the type GetCurrentValue also gives for a long word.
CValue HistoricValue(double value) { return CValue(value); }
CValue HistoricValue(bool value) { return CValue(value); }
CValue HistoricValue(uint16_t value) { return CValue(static_cast<unsigned short>(value)); }
CValue HistoricValue(uint32_t value) { return CValue(static_cast<unsigned int>(value)); }
CValue HistoricValue(uint64_t value) { return CValue(static_cast<unsigned long long>(value), ET_ULINT); }

// Fields are copied out with memcpy because the block is packed and a field may lie at an address
// its type is not aligned for. m_Lock is not recursive, so this and the other accessors must not
// be called while holding it.
uint16_t CBaseTagDataPoint::GetQuality() const
{
    std::lock_guard<std::mutex> hold(m_Lock);
    uint16_t quality;
    std::memcpy(&quality, m_Local.data() + QualityOffset, sizeof quality);
    return quality;
}

int64_t CBaseTagDataPoint::GetTimeMS() const
{
    std::lock_guard<std::mutex> hold(m_Lock);
    int64_t ms;
    std::memcpy(&ms, m_Local.data() + TimeOffset, sizeof ms);
    return ms;
}

CZVTimestamp CBaseTagDataPoint::GetTimestamp() const
{
    CZVTimestamp time;
    time.SetVMTimeMS(GetTimeMS());
    return time;
}

void CBaseTagDataPoint::SetQ(uint16_t quality, CZVTimestamp const& time)
{
    // The null value leaves the stored value and its "LastChangeTime" alone; quality and time are
    // replaced and the point still counts as changed.
    StoreVQT(false, nullptr, 0, quality, time);
}

std::vector<uint8_t> CBaseTagDataPoint::GetLocalCopy() const
{
    // The whole block is copied under one lock, so value, quality and time in the copy belong
    // together.
    std::lock_guard<std::mutex> hold(m_Lock);
    return m_Local;
}

bool CBaseTagDataPoint::SetLocalCopy(std::vector<uint8_t> const& bytes)
{
    std::lock_guard<std::mutex> hold(m_Lock);
    // A block of another size is refused and the current one kept: every field offset assumes the
    // size set at construction. Unlike StoreVQT, this does not mark the point as changed, so a
    // restored block alone informs no dependants.
    if (bytes.size() != m_Local.size())
        return false;
    m_Local = bytes;
    m_bLocalCopyPresent = true;
    return true;
}

bool CBaseTagDataPoint::IsLocalCopyPresent() const
{
    std::lock_guard<std::mutex> hold(m_Lock);
    return m_bLocalCopyPresent;
}

void CBaseTagDataPoint::SyncTagDatabaseFromLocalCache()
{
    if (m_pData != nullptr) {
        // Works from a snapshot, so m_Lock is not held while the database block is updated, and
        // writers of the point do not wait for it.
        std::vector<uint8_t> const copy = GetLocalCopy();
        m_pData->UpdateData(copy.data(), static_cast<unsigned int>(copy.size()));
    }
    // Dependants are informed after the database has the new block. The flag is cleared before the
    // call, so a value stored while they are being informed sets it again for the next sync.
    // Several stores between two syncs give one notification.
    if (m_bStateChanged.exchange(false))
        InformDependantTagsOfStateChange(*this);
}

// Finds the kind by trying each class in turn and sets the elementary type that goes with it. A
// point of none of these kinds gives false and leaves value untouched.
bool CBaseTagDataPoint::GetCurrentValue(CValue& value) const
{
    if (auto const* t = dynamic_cast<CBaseTagDataPointAnalog const*>(this))
        value.SetDouble(t->GetValue());
    else if (auto const* t = dynamic_cast<CBaseTagDataPointDigital const*>(this))
        value.SetBool(t->GetValue());
    else if (auto const* t = dynamic_cast<CBaseTagDataPointDword const*>(this))
        value.SetInteger(t->GetValue(), ET_UDINT);
    else if (auto const* t = dynamic_cast<CBaseTagDataPointLword const*>(this))
        value = CValue(static_cast<unsigned long long>(t->GetValue()), ET_ULINT);
    else if (auto const* t = dynamic_cast<CBaseTagDataPointWord const*>(this))
        value.SetInteger(t->GetValue(), ET_WORD);
    else if (auto const* t = dynamic_cast<CBaseTagDataPointString const*>(this))
        value.SetString(t->GetValue(), ET_WSTRING);
    else
        return false;
    return true;
}

// Nothing is fetched at this level. Refresh calls it when the data source has queued no read for
// the command.
void CBaseTagDataPoint::UpdateValueFromDataSource(bool) {}

// --- reading from a data source ---------------------------------------------------

namespace {

constexpr char IODataSourceReference[] = "IODataSource";
using DriverKitQuality::ConfigErrorQuality;

// "ConfigErrorCode" lies after the value, the source's value while forced,
// "Forced", "UnforcedQuality" and "UnforcedTimestamp".
unsigned int ConfigErrorCodeOffset(unsigned int valueSize)
{
    // For a 1-byte value this is 10 + 2 + 11 = 23, for an 8-byte value 10 + 16 + 11 = 37. It must
    // stay in step with LastChangeTimeOffset, which counts the same fields and then the code
    // itself and "StatusColor".
    return CBaseTagDataPoint::ValueOffset + 2 * valueSize + 1 + 2 + 8;
}

} // namespace

// Gives false, changing nothing, for another reference name, for no parent, or for a parent that
// has no data source.
bool CBaseTagDataPoint::AttachTagDataPointToIODataSource(std::string const& name, CBaseTag* parent)
{
    if (name != IODataSourceReference || parent == nullptr)
        return false;
    IODataSource* source = parent->GetIODataSource();
    if (source == nullptr)
        return false;
    // A change of source goes through DetachFromIODataSource and not
    // RemoveTagDataPointFromIODataSource, so the point does not report a missing source in
    // between. Attaching to the same source again skips the detach.
    if (m_pIODataSource != nullptr && m_pIODataSource != source)
        DetachFromIODataSource();
    // Set before the source is told, so that anything it asks of this point during the attach
    // already finds the source in place.
    m_pIODataSource = source;
    source->AttachIODataTag(this, m_IOItemName);
    // Attached again: the error of a point without a source no longer holds
    // (the quality stays until the source gives the point a value).
    if (GetTagConfigErrorCode() == ConfigErrorNoDataSource)
        ClearTagConfigError();
    return true;
}

void CBaseTagDataPoint::RemoveTagDataPointFromIODataSource()
{
    // The value is read no more: it must not keep a good quality.
    if (DetachFromIODataSource())
        ReportTagConfigError(ConfigErrorNoDataSource);
}

// Returns whether there was a source, so a second removal reports no error again. The pointer is
// cleared before the source is told: a call from there back into this point then finds it already
// detached.
bool CBaseTagDataPoint::DetachFromIODataSource()
{
    IODataSource* source = m_pIODataSource;
    m_pIODataSource = nullptr;
    if (source == nullptr)
        return false;
    source->DetachIODataTag(this);
    return true;
}

DataAddress const* CBaseTagDataPoint::GetIODataAddress() const
{
    return m_pIODataSource != nullptr ? m_pIODataSource->GetDataAddress(this) : nullptr;
}

// The name is kept even without a source, and AttachTagDataPointToIODataSource passes it on later.
// typeChanged makes the source take the name again although its text is the same, since its
// meaning can depend on the type.
void CBaseTagDataPoint::UpdateIOItemName(std::string const& name, bool typeChanged)
{
    bool const changed = name != m_IOItemName || typeChanged;
    m_IOItemName = name;
    if (changed && m_pIODataSource != nullptr)
        m_pIODataSource->ChangeIOItemName(this, m_IOItemName);
}

// Hands the unchanged name to the source again, without the comparison UpdateIOItemName makes.
void CBaseTagDataPoint::ParseIOItemName()
{
    if (m_pIODataSource != nullptr)
        m_pIODataSource->ChangeIOItemName(this, m_IOItemName);
}

uint8_t CBaseTagDataPoint::GetTagConfigErrorCode() const
{
    std::lock_guard<std::mutex> hold(m_Lock);
    return m_Local[ConfigErrorCodeOffset(m_ValueSize)];
}

// Stores the code and marks the value as not to be relied on, with the present time; the value
// itself stays. The field is one byte, so codes must lie between 0 and 255.
void CBaseTagDataPoint::ReportTagConfigError(int code)
{
    {
        // The inner scope must end before SetQ: StoreVQT takes the same non-recursive lock, and
        // holding it here would block the thread on itself.
        std::lock_guard<std::mutex> hold(m_Lock);
        m_Local[ConfigErrorCodeOffset(m_ValueSize)] = static_cast<uint8_t>(code);
    }
    SetQ(ConfigErrorQuality, CZVTimestamp::UTCNow());
}

// Resets the code alone. Quality and time stay, and the point is not marked as changed, so
// dependants are informed only after the next store.
void CBaseTagDataPoint::ClearTagConfigError()
{
    std::lock_guard<std::mutex> hold(m_Lock);
    m_Local[ConfigErrorCodeOffset(m_ValueSize)] = 0;
}

// Like ReportTagConfigError, but with the quality and time the source gives in place of the
// configuration error quality and the present time. Code 0 therefore clears an earlier error in
// the same step.
void CBaseTagDataPoint::ReportQualityAndTagStatus(int code, IOQualityTimestampStatus const& status)
{
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        m_Local[ConfigErrorCodeOffset(m_ValueSize)] = static_cast<uint8_t>(code);
    }
    SetQ(status.m_Quality, status.m_Timestamp);
}

void CBaseTagDataPoint::PushVQT(bool, CValue const&, uint16_t, CZVTimestamp const&) {}

void CBaseTagDataPoint::UpdateConfigErrorFromDataSource() {}

unsigned int CBaseTagDataPoint::GetIODataSizeInBits() const
{
    return 0;
}

// Code 0 means no error and gives an empty text; a code not listed here still shows its number.
std::string CBaseTagDataPoint::TranslateTagConfigurationErrorCode(int code) const
{
    switch (code) {
    case 0:
        return "";
    case ConfigErrorNoDataSource:
        return "The tag is not attached to a data source";
    case 5:
        return "The value cannot be converted to the tag's type";
    case 6:
        return "The item name does not name an item of the data source";
    case 7:
        return "The raw scale minimum equals the raw scale maximum";
    case 8:
        return "The value read is a number the tag's item type cannot hold";
    default:
        return "Configuration error " + std::to_string(code);
    }
}

bool CBaseTagDataPoint::GetIOItemNameEnum(TagIcon icon, TaskQueueReqTagGetPropertyEnum* request)
{
    // Without a source there are no item names to offer: the request is left as it is and the
    // answer is true.
    if (m_pIODataSource == nullptr)
        return true;
    return m_pIODataSource->GetIOItemNameEnum(this, icon, request);
}

void CBaseTagDataPoint::GetIODataSourceText(MetadataTagMemoryLayout const& layout,
                                            TagConfiguration const& configuration, CTextOutput& out)
{
    std::string name;
    // The result is not looked at: a type without this field leaves name empty, which reads the
    // same as a reference that is not set.
    ReadConfigText(layout, configuration, IODataSourceReference, name);
    if (name.empty())
        out.WriteString("No IODataSource");
    else
        out.Print("'%s'", name.c_str());
}

bool CBaseTagDataPoint::ExecuteTagCommand(TaskQueueReqTagCommand* request)
{
    if (request->IsFunction("Refresh"))
        return Refresh(request);
    return CBaseTag::ExecuteTagCommand(request);
}

// "Refresh": the data source reads the tag's item now and the command
// completes with those reads; a source that queues none for it (it reads
// nothing itself, or its reads are already under way) gives its current
// value at once.
bool CBaseTagDataPoint::Refresh(TaskQueueReqTagCommand* request)
{
    // The result tells whether the command is finished: true for a refusal, a missing source or a
    // value taken at once, false while reads are still to complete it.
    request->SetDisplaySummary(g_DriverKitModule, DK_MSG_REFRESH_SUMMARY);
    // The zone has to be set before the check that follows, which decides for the zone the request
    // carries.
    request->SetUserRightsZone(GetUserRightsZone());
    if (!request->CheckUserRight(DataPointRefreshRight))
        return true;
    if (m_pIODataSource == nullptr) {
        request->LogError(g_DriverKitModule, DK_MSG_REFRESH_NO_SOURCE, GetFullName().c_str());
        request->SetCompletionCode(TagCompletionFailed);
        return true;
    }
    m_pIODataSource->StartIODataSourceReadTransactions(request);
    // Can only be asked after the start above: the request is associated once reads were queued
    // for it, and those then complete it.
    if (request->IsAssociated())
        return false;
    UpdateValueFromDataSource(false);
    return true;
}

// The one place where new values enter the block. Time and quality are written on every call;
// "LastChangeTime" moves only when the value's bytes differ. An analog 5.0 stored at 1000 ms and
// again at 2000 ms leaves the time at 2000 and "LastChangeTime" at 1000. The comparison is
// bitwise, so 0.0 and -0.0 count as different.
void CBaseTagDataPoint::StoreVQT(bool, void const* value, unsigned int size, uint16_t quality,
                                 CZVTimestamp const& time)
{
    int64_t const ms = time.GetVMTimeMS();
    std::lock_guard<std::mutex> hold(m_Lock);
    std::memcpy(m_Local.data() + TimeOffset, &ms, sizeof ms);
    std::memcpy(m_Local.data() + QualityOffset, &quality, sizeof quality);
    // Keeps a caller's larger value from running into the source's value, which follows directly
    // in the block.
    size = std::min(size, m_ValueSize);
    if (value != nullptr && std::memcmp(m_Local.data() + ValueOffset, value, size) != 0) {
        std::memcpy(m_Local.data() + ValueOffset, value, size);
        // Clears the rest of the field when the new value is shorter, so that no bytes of the
        // previous one remain behind it.
        std::memset(m_Local.data() + ValueOffset + size, 0, m_ValueSize - size);
        std::memcpy(m_Local.data() + LastChangeTimeOffset(m_ValueSize), &ms, sizeof ms);
    }
    m_bLocalCopyPresent = true;
    // Released with the copy's lock; the flag asks for no fence of its own.
    m_bStateChanged.store(true, std::memory_order_release);
}

void CBaseTagDataPoint::ReadValue(void* out, unsigned int size) const
{
    std::lock_guard<std::mutex> hold(m_Lock);
    std::memcpy(out, m_Local.data() + ValueOffset, std::min(size, m_ValueSize));
}

bool CBaseTagDataPoint::CheckWriteRight(TaskQueueReqTagCommand* request) const
{
    request->SetUserRightsZone(GetUserRightsZone());
    return request->CheckUserRight(DataPointWriteRight);
}

// Runs no check of the user's rights: it covers only whether the tag takes controls at all, and
// completes the request as denied when it does not.
bool CBaseTagDataPoint::CheckControlsAllowed(TaskQueueReqTagCommand* request, bool allowControls) const
{
    if (allowControls)
        return true;
    request->LogError(g_DriverKitModule, DK_MSG_CONTROLS_NOT_ALLOWED, GetFullName().c_str(),
                      request->GetCommandName().c_str());
    request->SetCompletionCode(TagCompletionAccessDenied);
    return false;
}

bool CBaseTagDataPoint::ReadConfigField(MetadataTagMemoryLayout const& layout, TagConfiguration const& configuration,
                                        char const* name, void* out, unsigned int size)
{
    return ReadTagConfigurationField(layout, configuration, name, out, size);
}

bool CBaseTagDataPoint::ReadConfigText(MetadataTagMemoryLayout const& layout, TagConfiguration const& configuration,
                                       char const* name, std::string& text)
{
    // The field holds a reference to the text, not the text itself, hence the lookup through the
    // configuration. When the type lacks the field, text keeps what it held before.
    MetadataTagMemoryLayout::Field const* field = layout.FindField(name);
    if (field == nullptr)
        return false;
    configuration.LookupWString(configuration.GetPointerAt(field->m_Offset), text);
    return true;
}

// --- analog -------------------------------------------------------------------

CBaseTagDataPointAnalog::CBaseTagDataPointAnalog(TagCreationContext& context, int kind)
    : CBaseTagDataPointValue(context, kind, GetTagAnalogDataSize())
{
}

void CBaseTagDataPointAnalog::ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration)
{
    // Forwards to a method of its own name, which calls CBaseTagDataPoint::ChangeConfiguration by
    // its qualified name; an unqualified call there would come back here without end.
    ChangeTagAnalogConfiguration(reason, configuration);
}

void CBaseTagDataPointAnalog::ChangeTagAnalogConfiguration(TagConfigChangeReason reason,
                                                           TagConfiguration const& configuration)
{
    CBaseTagDataPoint::ChangeConfiguration(reason, configuration);
    MetadataTagMemoryLayout const layout(configuration.GetVersion(), GetMetadataTagType());
    ReadConfigField(layout, configuration, "MinScale", &m_MinScale, sizeof m_MinScale);
    ReadConfigField(layout, configuration, "MaxScale", &m_MaxScale, sizeof m_MaxScale);
    // Read through a byte of the field's own size; m_DisplayDigits changes only when the field was
    // found.
    uint8_t digits = 0;
    if (ReadConfigField(layout, configuration, "DisplayDigits", &digits, sizeof digits))
        m_DisplayDigits = digits;
    ReadConfigText(layout, configuration, "Units", m_Units);
}

// The range is checked before the right, so a value outside the scale is reported as such also to
// a user who may not write. Without checkScale only the right counts.
bool CBaseTagDataPointAnalog::CheckControlValue(TaskQueueReqTagCommand* request, bool checkScale, double value)
{
    // A reversed scale (minimum above maximum) still bounds the values between its ends.
    double const low = std::min(m_MinScale, m_MaxScale);
    double const high = std::max(m_MinScale, m_MaxScale);
    // Both ends are allowed. With a minimum of 100 and a maximum of 0, low is 0 and high is 100:
    // 50 passes, 120 is refused. The negated form also refuses NaN, for which every comparison is
    // false; testing value < low || value > high would let it through.
    if (checkScale && !(value >= low && value <= high)) {
        request->LogError(g_DriverKitModule, DK_MSG_VALUE_OUTSIDE_SCALE, GetFullName().c_str(),
                          request->GetCommandName().c_str(), FormatRawValue(value).c_str(),
                          FormatRawValue(m_MinScale).c_str(), FormatRawValue(m_MaxScale).c_str());
        request->SetCompletionCode(TagCompletionFailed);
        return false;
    }
    return CheckWriteRight(request);
}

// The double nearest to 2.675 lies just below it, so with 2 digits the result is 2.67, the same as
// the displayed text. Infinities and NaN come back unchanged.
double CBaseTagDataPointAnalog::RoundValueForDisplay(double value, unsigned int digits)
{
    if (!std::isfinite(value))
        return value;
    // Through the decimal text, so that 2.675 rounds as it prints.
    return std::strtod(FormatFixed(value, digits).c_str(), nullptr);
}

std::string CBaseTagDataPointAnalog::FormatRawValue(double value) const
{
    return FormatFixed(value, m_DisplayDigits);
}

// --- digital ------------------------------------------------------------------

CBaseTagDataPointDigital::CBaseTagDataPointDigital(TagCreationContext& context, int kind)
    : CBaseTagDataPointValue(context, kind, GetTagDigitalDataSize())
{
}

void CBaseTagDataPointDigital::ChangeConfiguration(TagConfigChangeReason reason,
                                                   TagConfiguration const& configuration)
{
    ChangeTagDigitalConfiguration(reason, configuration);
}

void CBaseTagDataPointDigital::ChangeTagDigitalConfiguration(TagConfigChangeReason reason,
                                                             TagConfiguration const& configuration)
{
    // The base class comes first, since it takes over the settings common to the data points, such
    // as whether history is kept.
    CBaseTagDataPoint::ChangeConfiguration(reason, configuration);
    MetadataTagMemoryLayout const layout(configuration.GetVersion(), GetMetadataTagType());
    ReadConfigText(layout, configuration, "TextState0", m_TextState0);
    ReadConfigText(layout, configuration, "TextState1", m_TextState1);
}

// --- double word, long word, word ------------------------------------------------

CBaseTagDataPointDword::CBaseTagDataPointDword(TagCreationContext& context, int kind)
    : CBaseTagDataPointValue(context, kind, GetTagDwordDataSize())
{
}

CBaseTagDataPointLword::CBaseTagDataPointLword(TagCreationContext& context, int kind)
    : CBaseTagDataPointValue(context, kind, GetTagLwordDataSize())
{
}

CBaseTagDataPointWord::CBaseTagDataPointWord(TagCreationContext& context, int kind)
    : CBaseTagDataPointValue(context, kind, GetTagWordDataSize())
{
}

// --- string -------------------------------------------------------------------

CBaseTagDataPointString::CBaseTagDataPointString(TagCreationContext& context, int kind)
    : CBaseTagDataPoint(context, kind, GetTagStringDataSize(), StringValueSize)
{
}

// Reads the whole field in one locked copy, so the count and the units always belong to the same
// text.
std::string CBaseTagDataPointString::GetValue() const
{
    uint8_t field[StringValueSize];
    ReadValue(field, sizeof field);
    uint16_t count;
    std::memcpy(&count, field, sizeof count);
    uint16_t units[MaxUnits];
    std::memcpy(units, field + 2, sizeof units);
    // The count comes from the block, which may have been loaded from a file with only its size
    // checked; a larger count would read past units.
    count = std::min<uint16_t>(count, MaxUnits);
    // Ample room: a single UTF-16 unit needs at most 3 bytes in UTF-8, and a surrogate pair needs
    // 4 for its two units. The string is then cut to the length written.
    std::string text(4 * MaxUnits, '\0');
    text.resize(zv_zvchar_from_utf16(units, count, text.data(), static_cast<unsigned>(text.size())));
    return text;
}

void CBaseTagDataPointString::SetVQT(bool writerTime, std::string const& text, uint16_t quality,
                                     CZVTimestamp const& time)
{
    // The zeroes matter: StoreVQT compares the whole field, and undefined bytes behind the text
    // would make an equal text look changed. "AB" gives count 2, its units in bytes 2 to 5, and
    // zeroes from there on.
    uint8_t field[StringValueSize] = {};
    uint16_t units[MaxUnits];
    // At most MaxUnits units are stored. Write commands are refused earlier when longer, in
    // ConvertTagCommandArgumentAndCheckControlValue; other callers get the text cut.
    uint16_t const count = static_cast<uint16_t>(
        zv_utf16_from_zvchar(text.data(), static_cast<unsigned>(text.size()), units, MaxUnits));
    std::memcpy(field, &count, sizeof count);
    std::memcpy(field + 2, units, 2u * count);
    StoreVQT(writerTime, field, sizeof field, quality, time);
}

void CBaseTagDataPointString::StoreWriteCommandHistorically(bool writerTime, std::string const& text,
                                                            uint16_t quality, CZVTimestamp const& time)
{
    // StoreHistoricValue tests this as well; asking first avoids building the text value for a tag
    // without history.
    if (IsHistoricEnabled())
        StoreHistoricValue(writerTime, ET_WSTRING, CValue(text.c_str(), static_cast<unsigned>(text.size()), ET_WSTRING),
                           quality, time);
}

void CBaseTagDataPointString::SetInitialVQ(char const* text, unsigned int byteLength, uint16_t quality)
{
    // A null text gives an empty string whatever byteLength says. The length is passed explicitly,
    // so text need not end with a zero.
    SetVQT(false, std::string(text != nullptr ? text : "", text != nullptr ? byteLength : 0), quality,
           CZVTimestamp::UTCNow());
}

// Counts UTF-16 units, not bytes or characters: the euro sign is 3 bytes and 1 unit, a character
// outside the basic plane 4 bytes and 2 units. The limit passed is the largest possible, so the
// true length of an overlong text comes back for the message.
unsigned int CBaseTagDataPointString::TextUnits(std::string const& text)
{
    return zv_utf16len_of_zvchar(text.data(), static_cast<unsigned>(text.size()), 0xFFFFFFFFu);
}

bool CBaseTagDataPointString::ConvertTagCommandArgumentAndCheckControlValue(TaskQueueReqTagCommand* request,
                                                                            bool checkScale, std::string& value)
{
    if (!request->GetInputArgAsString(0, value))
        return false;
    // The block holds MaxUnits units: a longer text would be stored cut
    // while the write is answered as done.
    unsigned int const units = TextUnits(value);
    if (units > MaxUnits) {
        request->LogError(g_DriverKitModule, DK_MSG_TEXT_TOO_LONG, GetFullName().c_str(),
                          request->GetCommandName().c_str(), units, MaxUnits);
        request->SetCompletionCode(TagCompletionOutOfRange);
        return false;
    }
    return CheckControlValue(request, checkScale, value);
}

// A text has no scale, so only the right to write is checked.
bool CBaseTagDataPointString::CheckControlValue(TaskQueueReqTagCommand* request, bool, std::string const&)
{
    return CheckWriteRight(request);
}

// --- the local copies in the run-time data file ---------------------------------

namespace {

// Writes the block's size and then its bytes, the form LoadLocalCopy expects.
void SaveLocalCopy(CBaseTagDataPoint const& tag, CBinaryOutput& out)
{
    std::vector<uint8_t> const copy = tag.GetLocalCopy();
    out << static_cast<unsigned int>(copy.size());
    out.Write(copy.data(), static_cast<unsigned int>(copy.size()));
}

void LoadLocalCopy(CBaseTagDataPoint& tag, CBinaryInput& in)
{
    unsigned int size = 0;
    in >> size;
    std::vector<uint8_t> const expected = tag.GetLocalCopy();
    // Checked before allocating and reading, so a damaged size reserves no memory. The load stops
    // with an exception because the position of what follows in the stream is no longer certain;
    // the tag keeps its block.
    if (size != expected.size())
        throw std::runtime_error("the saved data block has " + std::to_string(size) + " bytes, not " +
                                 std::to_string(expected.size()));
    std::vector<uint8_t> copy(size);
    in.Read(copy.data(), size);
    tag.SetLocalCopy(copy);
}

} // namespace

// The kinds share one saved form, which names neither tag nor kind. Loading must therefore follow
// the order of saving, each tag with the method of its own kind: the size check notices a mix-up
// only when the two blocks differ in length.
void TagAnalogData::SaveAnalogData(CBaseTagDataPointAnalog const& tag, CBinaryOutput& out) { SaveLocalCopy(tag, out); }
void TagAnalogData::LoadAnalogData(CBaseTagDataPointAnalog& tag, CBinaryInput& in) { LoadLocalCopy(tag, in); }
namespace {

// The digital block after the value (1 byte) and the source's value (1):
// "Forced" at 12, "UnforcedQuality" at 13, the kit's common fields up to
// "LastChangeTime", then "BlinkColor", "UnforcedBlinkColor", "BlinkState"
// and "UnforcedBlinkState".
constexpr unsigned int DigitalForcedOffset = CBaseTagDataPoint::ValueOffset + 2;
// At 13, an odd offset, which is why the 2-byte quality there is read with memcpy.
constexpr unsigned int DigitalUnforcedQualityOffset = DigitalForcedOffset + 1;
// LastChangeTimeOffset(1) is 28 and the field takes 8 bytes, so "BlinkColor" is at 36,
// "UnforcedBlinkColor" at 40, "BlinkState" at 44 and "UnforcedBlinkState" at 45.
unsigned int DigitalBlinkColorOffset() { return LastChangeTimeOffset(1) + 8; }

bool IsGoodQuality(uint16_t quality)
{
    // Both upper bits of the low byte must be set: 0xC0 and 0xD8 are good, 0x40 is not. The
    // remaining bits play no part.
    return (quality & 0xC0) == 0xC0;
}

// Neither this nor Write checks the range: offset plus the size of T must lie within the block.
template <typename T>
T Read(std::vector<uint8_t> const& block, unsigned int offset)
{
    T value{};
    std::memcpy(&value, block.data() + offset, sizeof value);
    return value;
}

template <typename T>
void Write(std::vector<uint8_t>& block, unsigned int offset, T value)
{
    std::memcpy(block.data() + offset, &value, sizeof value);
}

} // namespace

// A forced point gets forcedColour whatever its quality; otherwise a quality that is not good
// gives badQualityColour, and a good one 0.
void TagDigitalData::SetBlinkColourState(CBaseTagDataPointDigital& tag, uint32_t badQualityColour,
                                         uint32_t forcedColour)
{
    std::vector<uint8_t> block = tag.GetLocalCopy();
    uint32_t colour = 0;
    if (Read<uint8_t>(block, DigitalForcedOffset) != 0)
        colour = forcedColour;
    else if (!IsGoodQuality(Read<uint16_t>(block, CBaseTagDataPoint::QualityOffset)))
        colour = badQualityColour;
    Write<uint32_t>(block, DigitalBlinkColorOffset(), colour);
    // "BlinkState", 8 bytes after "BlinkColor", starts again from 0 with each call.
    Write<uint8_t>(block, DigitalBlinkColorOffset() + 8, 0);
    tag.SetLocalCopy(block);
}

// The counterpart for the source's own value: it judges "UnforcedQuality" and ignores whether the
// point is forced. The colour goes to offset 40 and the state at 45 is reset, leaving the fields
// SetBlinkColourState sets untouched.
void TagDigitalData::SetUnforcedBlinkColourState(CBaseTagDataPointDigital& tag, uint32_t badQualityColour)
{
    std::vector<uint8_t> block = tag.GetLocalCopy();
    bool const good = IsGoodQuality(Read<uint16_t>(block, DigitalUnforcedQualityOffset));
    Write<uint32_t>(block, DigitalBlinkColorOffset() + 4, good ? 0 : badQualityColour);
    Write<uint8_t>(block, DigitalBlinkColorOffset() + 9, 0);
    tag.SetLocalCopy(block);
}

void TagDigitalData::SaveDigitalData(CBaseTagDataPointDigital const& tag, CBinaryOutput& out) { SaveLocalCopy(tag, out); }
void TagDigitalData::LoadDigitalData(CBaseTagDataPointDigital& tag, CBinaryInput& in) { LoadLocalCopy(tag, in); }
void TagDwordData::SaveDWordData(CBaseTagDataPointDword const& tag, CBinaryOutput& out) { SaveLocalCopy(tag, out); }
void TagDwordData::LoadDWordData(CBaseTagDataPointDword& tag, CBinaryInput& in) { LoadLocalCopy(tag, in); }
void TagLwordData::SaveLWordData(CBaseTagDataPointLword const& tag, CBinaryOutput& out) { SaveLocalCopy(tag, out); }
void TagLwordData::LoadLWordData(CBaseTagDataPointLword& tag, CBinaryInput& in) { LoadLocalCopy(tag, in); }
void TagStringData::SaveStringData(CBaseTagDataPointString const& tag, CBinaryOutput& out) { SaveLocalCopy(tag, out); }
void TagStringData::LoadStringData(CBaseTagDataPointString& tag, CBinaryInput& in) { LoadLocalCopy(tag, in); }
void TagWordData::SaveWordData(CBaseTagDataPointWord const& tag, CBinaryOutput& out) { SaveLocalCopy(tag, out); }
void TagWordData::LoadWordData(CBaseTagDataPointWord& tag, CBinaryInput& in) { LoadLocalCopy(tag, in); }
