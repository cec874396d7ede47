/*
 * Reads and writes Logix PLC tags for data points, sharing one read among the points that lie
 * inside the same PLC variable. The tag metadata resolves a point's address to a LogixSymbol,
 * which owns the bytes last read, and a LogixTag, which holds the point's type, offset and bit
 * within them. A scan queues a read per symbol, the completed transaction refills the symbol's
 * bytes and status, and the points are then refreshed and decode their values from that buffer.
 * Writes bypass the buffer and go to the PLC under the point's own address. Symbols, tags and
 * metadata are shared under the data source lock, and new metadata discards and rebuilds every
 * symbol and tag.
 */
#include "AllenBradleyIODataSourceLogixTags.h"

#include "AllenBradleyModule.h"
#include "AllenBradleyTransLogixListTags.h"
#include "AllenBradleyTransLogixTagServices.h"
#include "BaseTagDataPoint.h"
#include "BaseTagPLCDevice.h"
#include "ErrorLocation.h"
#include "ErrorLog.h"
#include "IOItemValue.h"
#include "OutputLog.h"
#include "TagCompletionCodes.h"
#include "TagStatusReport.h"
#include "TaskQueueReq.h"
#include "TextInputZVString.h"
#include "TextOutputString.h"
#include "Value.h"
#include "ValueQualityTimestampStatus.h"
#include "ValueType.h"
#include "ZVScopedLock.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr int ABLogixValidationType = 10;
constexpr uint8_t ABLogixDeviceErrorCompletion = TagCompletionDeviceError;
// The CIP general status "Privilege violation". On a structure read it is taken to mean that some
// member is closed to outside access, which leads to SplitLogixSymbol.
constexpr unsigned int ABLogixStatusNoExternalAccess = 0x0F;
constexpr unsigned int ABLogixStringHeader = 4;
// A STRING structure: the 32-bit length and the characters, which end two
// bytes before the structure does.
constexpr unsigned int ABLogixStringOverhead = 6;

// TranslateTagConfigurationErrorCode indexes this by the code's distance from ErrorTagMissing, so
// the entries must keep the order of the codes up to LogixMemberNotFound.
char const* const ABLogixConfigErrorTexts[] = {
    "Internal logic error.  The tag is missing from the Logix symbol map",
    "No Logix PLC symbol information is available to translate variable names",
    "The variable was not found in the Logix PLC",
    "The Logix variable is an array, but no array operator is present",
    "The number of array dimensions does not match the Logix variable",
    "An array operator [] is being used in an unexpected location",
    "A struct member operator '.' is being used on a non structured type",
    "A struct member could not be located",
};

// Starts at the last byte and shifts towards the first, so the result does not depend on the
// host's byte order: 34 12 gives 0x1234. Up to eight bytes fit.
uint64_t ReadABLogixLE(uint8_t const* bytes, unsigned int count)
{
    uint64_t value = 0;
    for (unsigned int i = count; i-- > 0;)
        value = value << 8 | bytes[i];
    return value;
}

} // namespace

// --- symbols -----------------------------------------------------------------------

AllenBradleyIODataSourceLogixTags::LogixSymbol::LogixSymbol(DataAddressABLogixTag const& address, uint32_t instanceId,
                                                            AllenBradleyLogixTypeInfo const& type)
    : m_Address(address), m_InstanceId(instanceId), m_Type(type),
      m_Path(2u * address.GetSymbolicAddressSizeInWords()), m_Data(type.m_Size, 0)
{
    // The path holds two bytes for each word of the symbolic address. The data buffer gets its
    // full size here, filled with zeros, so a point can be decoded before the first read, with the
    // waiting quality to mark it.
    if (!m_Path.empty())
        address.GetSymbolicAddress(m_Path.data());
    m_Status.m_Quality = PLCDeviceQualityWaiting;
}

std::string AllenBradleyIODataSourceLogixTags::LogixSymbol::PrintAddress() const
{
    CTextOutputString out;
    m_Address.PrintAddressUsingDefaultPrecision(out);
    return out.GetString();
}

// A point that is not listed changes nothing. The symbol itself stays, even without points, until
// RemoveUnusedLogixSymbols runs.
void AllenBradleyIODataSourceLogixTags::LogixSymbol::RemoveDataPoint(CBaseTagDataPoint* dataPoint)
{
    m_DataPoints.erase(std::remove(m_DataPoints.begin(), m_DataPoints.end(), dataPoint), m_DataPoints.end());
}

// --- data source -------------------------------------------------------------------

AllenBradleyIODataSourceLogixTags::AllenBradleyIODataSourceLogixTags(AllenBradleyLogixTagHost& host) : m_Host(host)
{
}

AllenBradleyIODataSourceLogixTags::~AllenBradleyIODataSourceLogixTags() = default;

void AllenBradleyIODataSourceLogixTags::Log(int level, char const* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    // A text longer than 511 bytes is cut here, since vsnprintf keeps to the buffer and ends it
    // with a terminator.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    m_Host.LogixLog(level, text);
}

DataAddress* AllenBradleyIODataSourceLogixTags::ParseDataAddress(CBaseTagDataPoint*, std::string const& text)
{
    auto address = std::make_unique<DataAddressABLogixTag>();
    TextInputZVString in(text, "DataAddress");
    if (!address->ParseAddress(in))
        return nullptr;
    // The caller takes over ownership of the address. On a parse failure the unique_ptr frees it
    // and the caller gets null.
    return address.release();
}

char const* AllenBradleyIODataSourceLogixTags::TranslateTagConfigurationErrorCode(int code) const
{
    // Codes outside this class's own range are left to the base class, whose answer may be null;
    // WritableTag allows for that.
    if (code >= ErrorTagMissing && code <= LogixMemberNotFound)
        return ABLogixConfigErrorTexts[code - ErrorTagMissing];
    return IODataSourceVMValue::TranslateTagConfigurationErrorCode(code);
}

int AllenBradleyIODataSourceLogixTags::GetTagConfigErrorCode(CBaseTagDataPoint const*) const
{
    return 0;
}

unsigned int AllenBradleyIODataSourceLogixTags::GetStringIODataSizeInBits(CBaseTagDataPoint const*) const
{
    return StringBits;
}

int AllenBradleyIODataSourceLogixTags::GetIOItemNameValidationType(CBaseTagDataPoint const*) const
{
    return ABLogixValidationType;
}

bool AllenBradleyIODataSourceLogixTags::GetIOItemNameEnum(int browseType, std::string const& position, TagIcon,
                                                          CTagPropertyEnumeration& entries)
{
    CZVScopedLock const lock(GetIODataSourceLock());
    // Without metadata the browse still succeeds and adds no entries. A browse type other than the
    // two below also leaves the list as it was.
    if (m_pMetadata == nullptr)
        return true;
    if (browseType == BrowseItems)
        m_pMetadata->BrowseItems(position, entries);
    else if (browseType == BrowsePath)
        m_pMetadata->GetBrowsePath(position, entries);
    return true;
}

AllenBradleyIODataSourceLogixTags::LogixTag const*
AllenBradleyIODataSourceLogixTags::FindLogixTag(CBaseTagDataPoint const* dataPoint) const
{
    // The pointer leads into m_Tags and ends with the entry, so a caller must keep the lock while
    // using it and copy what it needs afterwards.
    auto const found = m_Tags.find(dataPoint);
    return found != m_Tags.end() ? &found->second : nullptr;
}

// --- adding and removing -----------------------------------------------------------

void AllenBradleyIODataSourceLogixTags::OnAddIODataTag(CBaseTagDataPoint* dataPoint)
{
    CZVScopedLock const lock(GetIODataSourceLock());
    // A point can be added again, so it is listed here only once and its old tag is removed before
    // the new one is made. Otherwise its symbol would list it twice.
    if (std::find(m_DataPoints.begin(), m_DataPoints.end(), dataPoint) == m_DataPoints.end())
        m_DataPoints.push_back(dataPoint);
    RemoveLogixTag(dataPoint);
    AddLogixTag(dataPoint);
}

bool AllenBradleyIODataSourceLogixTags::GetPointAddress(CBaseTagDataPoint const* dataPoint,
                                                        DataAddressABLogixTag& address) const
{
    auto const* parsed = dynamic_cast<DataAddressABLogixTag const*>(GetDataAddress(dataPoint));
    if (parsed == nullptr)
        return false;
    // The canonical form is preferred because symbols are matched by address. When there is no
    // metadata, or it knows no canonical form, the address is used as parsed. False means that the
    // point has no Logix tag address at all.
    if (m_pMetadata == nullptr || !m_pMetadata->GetCanonicalAddress(*parsed, address))
        address = *parsed;
    return true;
}

// Resolves a point to a symbol and a place within it. The caller holds the lock and must already
// have removed any earlier tag of the point, since the assignment at the end would drop that tag
// without detaching the point from its old symbol.
void AllenBradleyIODataSourceLogixTags::AddLogixTag(CBaseTagDataPoint* dataPoint)
{
    LogixTag tag;
    tag.m_Tag = dataPoint->GetIdentification();
    DataAddressABLogixTag pointAddress;
    bool const hasAddress = GetPointAddress(dataPoint, pointAddress);
    DataAddressABLogixTag const* address = hasAddress ? &pointAddress : nullptr;
    if (m_pMetadata == nullptr) {
        tag.m_ConfigError = ErrorNoMetadata;
    } else if (address == nullptr) {
        tag.m_ConfigError = ErrorNotLogixAddress;
    } else {
        LogixSymbol* base = nullptr;
        // An existing symbol that contains the address is reused. With a symbol for Motor present,
        // a point on Motor.Speed joins it and differs only in type, offset and bit, so both are
        // served by one read.
        for (auto const& symbol : m_Symbols)
            if (symbol->m_Address.IsBaseAddressForRelativeAddress(address)) {
                base = symbol.get();
                break;
            }
        int code;
        if (base != nullptr) {
            code = m_pMetadata->FindRelativeDataAddress(base->m_Address, *address, tag.m_Type, tag.m_ByteOffset,
                                                        tag.m_Bit);
        } else {
            DataAddressABLogixTag symbolAddress;
            uint32_t instanceId = 0;
            AllenBradleyLogixTypeInfo symbolType;
            // No symbol covers the address, so the metadata names the variable to read as well as
            // the point's place in it. The symbol is created only when this succeeds; a failed
            // lookup must not leave one without points.
            code = m_pMetadata->FindDataAddress(*address, symbolAddress, instanceId, symbolType, tag.m_Type,
                                                tag.m_ByteOffset, tag.m_Bit);
            if (code == LogixAddressOk) {
                m_Symbols.push_back(std::make_unique<LogixSymbol>(symbolAddress, instanceId, symbolType));
                base = m_Symbols.back().get();
            }
        }
        // The code is kept in one byte, where 0 means no error, and is later given out by
        // IOReadVMValue as the point's status.
        tag.m_ConfigError = static_cast<uint8_t>(code);
        if (code == LogixAddressOk) {
            tag.m_pSymbol = base;
            base->m_DataPoints.push_back(dataPoint);
        }
    }
    // The tag is stored even when resolving failed, so that reads and writes can give the exact
    // reason instead of ErrorTagMissing.
    m_Tags[dataPoint] = tag;
}

void AllenBradleyIODataSourceLogixTags::OnRemoveIODataTag(CBaseTagDataPoint* dataPoint)
{
    CZVScopedLock const lock(GetIODataSourceLock());
    RemoveLogixTag(dataPoint);
    m_DataPoints.erase(std::remove(m_DataPoints.begin(), m_DataPoints.end(), dataPoint), m_DataPoints.end());
}

void AllenBradleyIODataSourceLogixTags::RemoveLogixTag(CBaseTagDataPoint* dataPoint)
{
    auto const found = m_Tags.find(dataPoint);
    if (found == m_Tags.end())
        return;
    // The point leaves its symbol before the entry is erased, because the entry holds the only
    // link from the point to that symbol. The sweep afterwards deletes the symbol if this was its
    // last point. The point stays in m_DataPoints, which is for the caller to change.
    if (found->second.m_pSymbol != nullptr)
        found->second.m_pSymbol->RemoveDataPoint(dataPoint);
    m_Tags.erase(found);
    RemoveUnusedLogixSymbols();
}

void AllenBradleyIODataSourceLogixTags::OnIODataTagIOItemNameChange(CBaseTagDataPoint* dataPoint)
{
    // OnAddIODataTag takes this same lock again while it is held here, so the lock must allow
    // re-entry by its own thread.
    CZVScopedLock const lock(GetIODataSourceLock());
    RemoveLogixTag(dataPoint);
    OnAddIODataTag(dataPoint);
}

void AllenBradleyIODataSourceLogixTags::RemoveUnusedLogixSymbols()
{
    for (auto it = m_Symbols.begin(); it != m_Symbols.end();) {
        // A symbol without points would still be read on each scan. Erasing yields the next
        // iterator, so the loop advances by itself only when it keeps the symbol.
        if ((*it)->m_DataPoints.empty()) {
            Log(DriverLogTransactions, "Delete Logix Symbol '%s'", (*it)->PrintAddress().c_str());
            it = m_Symbols.erase(it);
        } else {
            ++it;
        }
    }
}

void AllenBradleyIODataSourceLogixTags::ClearSymbols()
{
    // Both go together, since a LogixTag holds a plain pointer to a symbol owned by m_Symbols. The
    // point list is kept, so that SetLogixTagMetadata can resolve the points again.
    m_Symbols.clear();
    m_Tags.clear();
}

void AllenBradleyIODataSourceLogixTags::ProcessCompletedLogixListTagsTransaction(
    AllenBradleyTransLogixListTags& listing)
{
    std::unique_ptr<AllenBradleyLogixTagMetadata> metadata = listing.GetAndClearLogixTagMetadata();
    // A listing that brought no metadata leaves the current metadata and symbols in use.
    if (metadata != nullptr)
        SetLogixTagMetadata(std::move(metadata));
}

void AllenBradleyIODataSourceLogixTags::SetLogixTagMetadata(std::unique_ptr<AllenBradleyLogixTagMetadata> metadata)
{
    std::vector<CBaseTagDataPoint*> points;
    {
        CZVScopedLock const lock(GetIODataSourceLock());
        // Symbols and tags were resolved against the old metadata, so they are dropped before it
        // is replaced and every listed point is resolved anew. A read still under way loses its
        // symbol and is ignored when it completes. With null metadata each point ends with
        // ErrorNoMetadata.
        ClearSymbols();
        m_pMetadata = std::move(metadata);
        points = m_DataPoints;
        for (CBaseTagDataPoint* point : points)
            AddLogixTag(point);
    }
    // The refresh works on a copy of the list, after the block above has released its lock. It
    // makes new configuration errors visible without waiting for a read.
    RefreshDataPoints(points);
}

void AllenBradleyIODataSourceLogixTags::UpdateSymbolQuality(uint16_t quality)
{
    CZVScopedLock const lock(GetIODataSourceLock());
    // Only the quality changes; the bytes and read status of the last read stay. The points are
    // not refreshed here, and the next completed read sets the quality again.
    for (auto const& symbol : m_Symbols)
        symbol->m_Status.m_Quality = quality;
}

void AllenBradleyIODataSourceLogixTags::RefreshDataPoints(std::vector<CBaseTagDataPoint*> const& dataPoints)
{
    if (!dataPoints.empty())
        UpdateTagsAfterGoodScan(dataPoints);
}

// --- reads -------------------------------------------------------------------------

CChannelTrans* AllenBradleyIODataSourceLogixTags::QueueRead(LogixSymbol& symbol, TaskQueueReqTagCommand* request)
{
    // Without a TNS nothing is queued and the symbol stays without a pending read, so the next
    // scan tries it again.
    CAllenBradleyTNS* tns = m_Host.GetLogixTNS();
    if (tns == nullptr)
        return nullptr;
    auto* read = new AllenBradleyTransLogixReadTagService(m_Host.GetLogixTransactionHost(),
                                                         m_Host.GetLogixDeviceIdentification(),
                                                         m_Host.GetLogixProtocolParameters(), *tns, request,
                                                         symbol.m_Address, symbol.m_Type);
    // Set before queueing, so that a completion finds its symbol however early it comes. The
    // pointer identifies the read in ProcessIODataSourceCompletedTransaction and keeps a second
    // one from being started meanwhile.
    symbol.m_pPendingRead = read;
    // A read made for a command goes out with the command scan priority, one from the regular scan
    // with the scan priority.
    m_Host.QueueLogixTransaction(read, request != nullptr ? PLCDevicePriorityCommandScan : PLCDevicePriorityScan);
    return read;
}

unsigned int AllenBradleyIODataSourceLogixTags::StartIODataSourceReadTransactions(TaskQueueReqTagCommand* request)
{
    std::vector<CBaseTagDataPoint*> unresolved;
    std::vector<LogixSymbol*> toRead;
    {
        CZVScopedLock const lock(GetIODataSourceLock());
        for (CBaseTagDataPoint* point : m_DataPoints) {
            auto const found = m_Tags.find(point);
            // No read will ever complete for a point without a symbol, so these are refreshed
            // directly, which lets IOReadVMValue report their configuration error.
            if (found == m_Tags.end() || found->second.m_pSymbol == nullptr)
                unresolved.push_back(point);
        }
        for (auto const& symbol : m_Symbols)
            if (symbol->m_pPendingRead == nullptr)
                toRead.push_back(symbol.get());
    }
    RefreshDataPoints(unresolved);
    unsigned int queued = 0;
    for (LogixSymbol* symbol : toRead)
        if (QueueRead(*symbol, request) != nullptr)
            ++queued;
    // Counts the transactions queued, not the points: three points within one symbol add 1.
    return queued;
}

void AllenBradleyIODataSourceLogixTags::CancelIODataSourceReadTransactions()
{
    // The queue drops the device's transactions with its channel; a read
    // that still completes later belongs to no symbol and is ignored.
    CZVScopedLock const lock(GetIODataSourceLock());
    // Clearing the pointer also lets the next scan queue a fresh read for the symbol.
    for (auto const& symbol : m_Symbols)
        symbol->m_pPendingRead = nullptr;
}

bool AllenBradleyIODataSourceLogixTags::ProcessIODataSourceCompletedTransaction(CChannelTrans* transaction)
{
    auto* read = dynamic_cast<AllenBradleyTransLogixReadTagService*>(transaction);
    // False tells the caller that this is not a Logix tag read. A tag read gets true even when no
    // symbol is waiting for it any more.
    if (read == nullptr)
        return false;
    std::vector<CBaseTagDataPoint*> points;
    {
        CZVScopedLock const lock(GetIODataSourceLock());
        LogixSymbol* symbol = nullptr;
        for (auto const& candidate : m_Symbols)
            if (candidate->m_pPendingRead == transaction) {
                symbol = candidate.get();
                break;
            }
        if (symbol == nullptr)
            return true;
        // After a successful split the symbol has been destroyed and its members' reads are
        // queued, so nothing below may touch it. If the split fails, the refusal is handled as an
        // ordinary device error.
        if (symbol->m_Type.IsStruct() && read->GetCompletionCode() == ABLogixDeviceErrorCompletion &&
            read->GetDeviceErrorCode() == ABLogixStatusNoExternalAccess && SplitLogixSymbol(symbol))
            return true;
        if (read->IsSuccess()) {
            std::vector<uint8_t> const& data = read->GetData();
            // The buffer keeps the size of the symbol's type, whatever the reply holds. A longer
            // reply is cut; a shorter one leaves the remaining bytes from earlier. A failed read
            // changes no bytes, so the last values stay available with a bad quality.
            size_t const count = std::min(symbol->m_Data.size(), data.size());
            std::copy_n(data.begin(), count, symbol->m_Data.begin());
        }
        // Maps the outcome to the quality and read status that IOReadVMValue passes on for every
        // point of the symbol.
        switch (read->GetCompletionCode()) {
        case TagCompletionSuccess:
            symbol->m_Status.m_Quality = PLCDeviceQualityGood;
            symbol->m_ReadStatus = 0;
            break;
        // The link failed, which says nothing about the tag, so the quality alone carries the
        // fault and the read status stays 0.
        case TagCompletionFailed:
        case TagCompletionNoResponse:
        case TagCompletionCommunicationFailure:
            symbol->m_Status.m_Quality = PLCDeviceQualityCommFailure;
            symbol->m_ReadStatus = 0;
            break;
        case TagCompletionDeviceError:
            // The PLC answered and refused the read: its reason, as a refused
            // write of the tag gives, not a lost link or a configuration fault.
            symbol->m_Status.m_Quality = PLCDeviceQualityDeviceFailure;
            symbol->m_ReadStatus = 10;
            break;
        case TagCompletionReplyFormatError:
            symbol->m_Status.m_Quality = PLCDeviceQualityConfigError;
            symbol->m_ReadStatus = 6;
            break;
        default:
            symbol->m_Status.m_Quality = PLCDeviceQualityConfigError;
            symbol->m_ReadStatus = 10;
            break;
        }
        // The PLC's own error code is kept beside the read status; IOReadVMValue gives out
        // m_ReadStatus, not this one.
        symbol->m_Status.m_Status = read->GetDeviceErrorCode();
        symbol->m_Status.m_Timestamp = CZVTimestamp::UTCNow();
        symbol->m_ErrorText = read->IsSuccess() ? std::string() : read->GetErrorText();
        // Frees the symbol for the next scan. The points are copied while the lock is held, as the
        // list may change once it is released.
        symbol->m_pPendingRead = nullptr;
        points = symbol->m_DataPoints;
    }
    RefreshDataPoints(points);
    return true;
}

// Replaces a structure that the PLC refuses to read as a whole by one symbol for each member that
// has points. The caller holds the lock. True means that the given symbol no longer exists; false
// leaves everything as it was. A member that is itself a structure can be split in the same way
// when its own read is refused.
bool AllenBradleyIODataSourceLogixTags::SplitLogixSymbol(LogixSymbol* symbol)
{
    std::string const name = symbol->PrintAddress();
    Log(DriverLogChannelEvents,
        "Logix Symbol '%s' has a data member with ExternalAccess = 'None'.  Attempting workaround...", name.c_str());
    SymbolDefinition const* definition =
        m_pMetadata != nullptr ? m_pMetadata->FindDefinition(symbol->m_Type.m_TemplateId) : nullptr;
    if (definition == nullptr) {
        Log(DriverLogChannelEvents,
            "...workaround failed because we could not find the type of the Logix Symbol.");
        return false;
    }
    Log(DriverLogChannelEvents, "The declared type is '%s'...", definition->m_Name.c_str());
    Log(DriverLogChannelEvents, "Splitting into %hu members", definition->m_MemberCount);
    auto const owned = std::find_if(m_Symbols.begin(), m_Symbols.end(),
                                    [symbol](auto const& candidate) { return candidate.get() == symbol; });
    // Ownership is taken out of the list before the erase, because the old symbol's address,
    // points and pending read are still needed below.
    std::unique_ptr<LogixSymbol> old = std::move(*owned);
    m_Symbols.erase(owned);
    std::vector<CBaseTagDataPoint*> const oldPoints = old->m_DataPoints;
    // These tags point at the old symbol, so they must go before it is destroyed.
    for (CBaseTagDataPoint* point : oldPoints)
        m_Tags.erase(point);
    std::vector<LogixSymbol*> toRead;
    for (StructMember const& member : definition->m_Members) {
        DataAddressABLogixTag address = old->m_Address;
        address.AppendStructOperator(member.m_Name);
        auto split = std::make_unique<LogixSymbol>(address, 0, member.GetTypeInfo());
        std::string const splitName = split->PrintAddress();
        // Every old point is tried against every member. One that lies under no member gets no new
        // entry in m_Tags, and IOReadVMValue then answers ErrorTagMissing for it.
        for (CBaseTagDataPoint* point : oldPoints) {
            DataAddressABLogixTag canonical;
            DataAddressABLogixTag const* pointAddress = GetPointAddress(point, canonical) ? &canonical : nullptr;
            if (pointAddress == nullptr) {
                Log(DriverLogChannelEvents, "*** Tag %u was not found in data source", point->GetIdentification().m_TagId);
                continue;
            }
            if (!address.IsBaseAddressForRelativeAddress(pointAddress))
                continue;
            Log(DriverLogChannelEvents, "Transferring tag %u to Logix Symbol '%s'", point->GetIdentification().m_TagId,
                splitName.c_str());
            LogixTag tag;
            tag.m_Tag = point->GetIdentification();
            // The place is worked out again from the member, because the new symbol's buffer
            // starts there. With a member at byte 8 of the structure, a value at byte 10 now has
            // offset 2.
            int const code = m_pMetadata->FindRelativeDataAddress(address, *pointAddress, tag.m_Type,
                                                                  tag.m_ByteOffset, tag.m_Bit);
            tag.m_ConfigError = static_cast<uint8_t>(code);
            if (code == LogixAddressOk) {
                tag.m_pSymbol = split.get();
                split->m_DataPoints.push_back(point);
            }
            m_Tags[point] = tag;
        }
        // A member that no point uses is not read, which keeps an unused closed member from
        // spoiling the others. No tag refers to the discarded symbol, since m_pSymbol is set only
        // together with an entry in its list.
        if (split->m_DataPoints.empty()) {
            Log(DriverLogChannelEvents, "Logix Symbol '%s' has no tag references", splitName.c_str());
            continue;
        }
        // The plain pointer is taken before the move, which hands over ownership but leaves the
        // object where it is.
        toRead.push_back(split.get());
        m_Symbols.push_back(std::move(split));
    }
    // If the refused read served a command, the members' reads carry the same request and so its
    // priority. It has to be fetched before the old symbol is released; a read without a request
    // leaves null.
    TaskQueueReqTagCommand* request = nullptr;
    if (auto* read = dynamic_cast<ChannelTransAssociatedWithTaskQueueReq*>(old->m_pPendingRead))
        request = dynamic_cast<TaskQueueReqTagCommand*>(read->GetTaskQueueReq());
    old.reset();
    RemoveUnusedLogixSymbols();
    for (LogixSymbol* split : toRead)
        QueueRead(*split, request);
    return true;
}

// --- values ------------------------------------------------------------------------

bool AllenBradleyIODataSourceLogixTags::IsStringType(AllenBradleyLogixTypeInfo const& type) const
{
    // Whether a structure is a string is known only from its definition in the metadata, so
    // without metadata the answer is false. The caller holds the lock.
    if (!type.IsStruct() || m_pMetadata == nullptr)
        return false;
    SymbolDefinition const* definition = m_pMetadata->FindDefinition(type.m_TemplateId);
    return definition != nullptr && definition->IsStringType();
}

// Decodes one value from a symbol's bytes and returns false when the type is unsupported or the
// bytes do not cover it. A negative bit means that a Bool takes its whole byte.
bool AllenBradleyIODataSourceLogixTags::DecodeValue(std::vector<uint8_t> const& data,
                                                    AllenBradleyLogixTypeInfo const& type, bool isString,
                                                    uint32_t offset, int bit, CValue& value)
{
    // The sum is made in 64 bits, since in 32 bits an offset of 0xFFFFFFFF plus 4 would wrap to 3
    // and pass the check.
    uint64_t const end = uint64_t{offset} + type.m_Size;
    if (type.m_Size == 0 || end > data.size())
        return false;
    uint8_t const* bytes = data.data() + offset;
    if (type.IsStruct()) {
        if (!isString || type.m_Size < ABLogixStringOverhead)
            return false;
        uint32_t const length = static_cast<uint32_t>(ReadABLogixLE(bytes, 4));
        // The length comes from the PLC and is held to the room in the structure. An 88-byte
        // string has room for 82 characters, so a stated length of 100 reads 82.
        uint32_t const room = type.m_Size - ABLogixStringOverhead;
        value.SetString(reinterpret_cast<char const*>(bytes + ABLogixStringHeader), std::min(length, room),
                        ET_STRING);
        return true;
    }
    switch (type.m_Type & 0xFF) {
    case AllenBradleyLogixType::Bool:
        // The bit number is taken within the byte at the offset: bit 11 tests bit 3, so a byte of
        // 0x08 gives true.
        value.SetBool(bit < 0 ? bytes[0] != 0 : ((bytes[0] >> (bit & 7)) & 1) != 0);
        return true;
    case AllenBradleyLogixType::ShortString: {
        // The first byte is the length and the rest is room for characters. The size is at least 1
        // here, as 0 was refused above, so the subtraction cannot wrap.
        unsigned int const room = type.m_Size - 1;
        value.SetString(reinterpret_cast<char const*>(bytes + 1), std::min<unsigned int>(bytes[0], room), ET_STRING);
        return true;
    }
    case 0xCA: {
        float f;
        // Copied rather than read through a float pointer, because the offset need not be aligned
        // for one. The bytes are taken in the host's order, so this relies on a little-endian
        // host.
        std::memcpy(&f, bytes, sizeof f);
        value.SetFloat(f);
        return true;
    }
    case 0xCB: {
        double d;
        std::memcpy(&d, bytes, sizeof d);
        value.SetDouble(d);
        return true;
    }
    default:
        break;
    }
    ElementaryType const valueType = AllenBradleyLogixType::GetBuiltinValueType(type.m_Type);
    unsigned int const size = AllenBradleyLogixType::GetBuiltinTypeSize(type.m_Type);
    if (valueType == ET_UNDEFINED)
        return false;
    uint64_t const raw = ReadABLogixLE(bytes, size);
    // The cast to the exact width restores the sign: FE FF is read as 0xFFFE and becomes -2 for
    // ET_INT. ET_ULINT is built from an unsigned value, because long long cannot hold its upper
    // half.
    switch (valueType) {
    case ET_SINT: value.SetInteger(static_cast<int8_t>(raw), ET_SINT); return true;
    case ET_INT: value.SetInteger(static_cast<int16_t>(raw), ET_INT); return true;
    case ET_DINT: value.SetInteger(static_cast<int32_t>(raw), ET_DINT); return true;
    case ET_LINT: value.SetInteger(static_cast<long long>(raw), ET_LINT); return true;
    case ET_USINT:
    case ET_UINT:
    case ET_UDINT: value.SetInteger(static_cast<long long>(raw), valueType); return true;
    case ET_ULINT: value = CValue(static_cast<unsigned long long>(raw), ET_ULINT); return true;
    default: return false;
    }
}

// Decodes the point's value from its symbol's buffer without contacting the PLC. The result, also
// stored as the status, is 0 for a good read and otherwise a configuration, decoding or read
// status code.
int AllenBradleyIODataSourceLogixTags::IOReadVMValue(CBaseTagDataPoint* dataPoint, CValue& value,
                                                     CValueQualityTimestampStatus& vqts)
{
    CZVScopedLock const lock(GetIODataSourceLock());
    auto const found = m_Tags.find(dataPoint);
    if (found == m_Tags.end()) {
        vqts.m_Quality = PLCDeviceQualityConfigError;
        vqts.m_Status = ErrorTagMissing;
        return ErrorTagMissing;
    }
    LogixTag const& tag = found->second;
    if (tag.m_ConfigError != 0 || tag.m_pSymbol == nullptr) {
        // A tag without a symbol but also without an error code still has to give a nonzero
        // status, so ErrorTagMissing stands in.
        int const code = tag.m_ConfigError != 0 ? tag.m_ConfigError : ErrorTagMissing;
        vqts.m_Quality = PLCDeviceQualityConfigError;
        vqts.m_Status = static_cast<uint8_t>(code);
        return code;
    }
    LogixSymbol const& symbol = *tag.m_pSymbol;
    if (!DecodeValue(symbol.m_Data, tag.m_Type, IsStringType(tag.m_Type), tag.m_ByteOffset, tag.m_Bit, value)) {
        vqts.m_Quality = PLCDeviceQualityConfigError;
        vqts.m_Status = ReadDecodeFailed;
        return ReadDecodeFailed;
    }
    // The value is handed over even when the last read failed. It then comes from the last bytes
    // received, or from the initial zeros, and the quality and timestamp tell the reader how far
    // to rely on it.
    vqts.m_Value = value;
    vqts.m_Quality = symbol.m_Status.m_Quality;
    vqts.m_Timestamp = symbol.m_Status.m_Timestamp;
    vqts.m_Status = static_cast<uint8_t>(symbol.m_ReadStatus);
    return static_cast<int>(symbol.m_ReadStatus);
}

// --- writes ------------------------------------------------------------------------

AllenBradleyIODataSourceLogixTags::LogixTag const*
AllenBradleyIODataSourceLogixTags::WritableTag(CBaseTagDataPoint* dataPoint, TaskQueueReqTagCommand* request)
{
    // Returns the tag when it can be written; otherwise logs the reason on the request, marks it
    // failed and returns null. Without a request it fails silently. The caller holds the lock, and
    // the pointer is good only while it does.
    LogixTag const* tag = FindLogixTag(dataPoint);
    if (tag == nullptr) {
        if (request != nullptr) {
            request->LogError(g_AllenBradleyModule, AB_MSG_LOGIX_TAG_MISSING);
            request->SetCompletionCode(TagCompletionFailed);
        }
        return nullptr;
    }
    if (tag->m_ConfigError != 0 || tag->m_pSymbol == nullptr) {
        if (request != nullptr) {
            char const* text = TranslateTagConfigurationErrorCode(tag->m_ConfigError);
            // Used when no text exists for the code. The string is a named local, so its
            // characters outlive the logging call.
            std::string const fallback = "error " + std::to_string(tag->m_ConfigError);
            request->LogError(g_AllenBradleyModule, AB_MSG_TAG_CONFIG_INVALID,
                              text != nullptr ? text : fallback.c_str());
            request->SetCompletionCode(TagCompletionFailed);
        }
        return nullptr;
    }
    return tag;
}

// Queues a write of ready-made bytes. False means that a write is queued and will complete later;
// true means that nothing was queued and the request, if there is one, has its completion code.
// Both write methods pass this result on.
bool AllenBradleyIODataSourceLogixTags::WriteBytes(CBaseTagDataPoint* dataPoint,
                                                   AllenBradleyLogixTypeInfo const& type, std::vector<uint8_t> bytes,
                                                   TaskQueueReqTagCommand* request)
{
    auto const* address = dynamic_cast<DataAddressABLogixTag const*>(GetDataAddress(dataPoint));
    CAllenBradleyTNS* tns = m_Host.GetLogixTNS();
    if (!m_Host.CanProcessLogixCommand(request) || address == nullptr || tns == nullptr) {
        // CanProcessLogixCommand gets the request too, so a more exact code that is already set is
        // kept.
        if (request != nullptr)
            request->SetCompletionCodeUnlessSet(TagCompletionFailed);
        return true;
    }
    // Addresses the point itself, not its symbol, with an element count of 1, so writing one
    // member does not send the rest of the structure.
    auto* write = new AllenBradleyTransLogixWriteTagService(
        m_Host.GetLogixTransactionHost(), m_Host.GetLogixDeviceIdentification(), m_Host.GetLogixProtocolParameters(),
        *tns, request, *address, 1, type, std::move(bytes));
    m_Host.QueueLogixTransaction(write, PLCDevicePriorityWrite);
    return false;
}

bool AllenBradleyIODataSourceLogixTags::IOWriteVMValue(CBaseTagDataPoint* dataPoint, CValue const& value,
                                                       TaskQueueReqTagCommand* request)
{
    AllenBradleyLogixTypeInfo type;
    {
        CZVScopedLock const lock(GetIODataSourceLock());
        LogixTag const* tag = WritableTag(dataPoint, request);
        if (tag == nullptr)
            return true;
        // The type is copied so that conversion and queueing below do not depend on the tag, which
        // may be removed once the lock is released.
        type = tag->m_Type;
    }
    uint8_t const code = type.m_Type & 0xFF;
    // Only the low byte decides which elementary types are accepted. Structures are refused here;
    // those that are strings are written through IOWriteWSTRING.
    bool const listed = !type.IsStruct() && ((code >= 0xC1 && code <= 0xCB) || (code >= 0xD1 && code <= 0xD4));
    if (!listed) {
        if (request != nullptr) {
            request->LogError(g_AllenBradleyModule, AB_MSG_DATA_TYPE_UNSUPPORTED,
                              static_cast<unsigned int>(type.m_Type));
            request->SetCompletionCode(TagCompletionFailed);
        }
        return true;
    }
    ElementaryType const valueType = AllenBradleyLogixType::GetBuiltinValueType(type.m_Type);
    CValue converted = value;
    COutputLogToRawList discarded;
    CErrorLog log(&discarded);
    // The value in the tag's own type, exactly (IOItemValue): a number the
    // type cannot hold is refused, never rounded, wrapped or made 0.
    IOItemValue::Conversion const conversion =
        converted.GetType() == valueType ? IOItemValue::Conversion::Done
                                         : IOItemValue::Convert(converted, valueType, log);
    // Writing 40000 to an ET_INT tag ends here, as its limit is 32767. The refusal quotes the
    // value as given, not the converted copy.
    if (conversion == IOItemValue::Conversion::NotHeld) {
        IOItemValue::Refuse(request, IOItemValue::ValueText(value), CValueType::GetTypeName(valueType, false));
        return true;
    }
    if (conversion != IOItemValue::Conversion::Done) {
        if (request != nullptr) {
            request->LogError(g_AllenBradleyModule, AB_MSG_LOGIX_WRITE_CONVERSION);
            request->SetCompletionCode(TagCompletionFailed);
        }
        return true;
    }
    std::vector<uint8_t> bytes;
    // A Bool is sent as a single byte of 0 or 1. The type is rebuilt as a plain Bool, so no other
    // bits of the tag's type word go into the write.
    if (valueType == ET_BOOL) {
        bytes.push_back(converted.GetBool() ? 1 : 0);
        type = {0, AllenBradleyLogixType::Bool, 0, 1};
    } else {
        unsigned int const size = AllenBradleyLogixType::GetBuiltinTypeSize(type.m_Type);
        bytes.resize(size);
        // Copies the value's own storage, so it must already be of exactly this type, which the
        // conversion above ensures. The bytes go out in the host's order.
        std::memcpy(bytes.data(), converted.GetValue(), size);
    }
    return WriteBytes(dataPoint, type, std::move(bytes), request);
}

bool AllenBradleyIODataSourceLogixTags::IOWriteWSTRING(CBaseTagDataPoint* dataPoint, std::string const& value,
                                                       TaskQueueReqTagCommand* request)
{
    AllenBradleyLogixTypeInfo type;
    bool isString = false;
    {
        CZVScopedLock const lock(GetIODataSourceLock());
        LogixTag const* tag = WritableTag(dataPoint, request);
        if (tag == nullptr)
            return true;
        type = tag->m_Type;
        // Settled together with the type under one lock, because IsStringType looks into the
        // metadata, which can be replaced at any time outside it.
        isString = IsStringType(type);
    }
    std::vector<uint8_t> bytes;
    // A short string needs more than its length byte to hold any text. Zero filling clears
    // whatever follows the new text, and a longer text is cut: with a size of 83, 100 bytes become
    // 82.
    if (!type.IsStruct() && (type.m_Type & 0xFF) == AllenBradleyLogixType::ShortString && type.m_Size > 1) {
        bytes.assign(type.m_Size, 0);
        size_t const count = std::min<size_t>(value.size(), type.m_Size - 1);
        bytes[0] = static_cast<uint8_t>(count);
        std::memcpy(bytes.data() + 1, value.data(), count);
    } else if (type.IsStruct() && isString && type.m_Size > ABLogixStringOverhead) {
        // The whole structure is sent: length, characters and zeros to the end. For a size of 88,
        // "ABC" becomes 03 00 00 00 41 42 43 followed by 81 zeros, and a text over 82 bytes is
        // cut.
        bytes.assign(type.m_Size, 0);
        size_t const count = std::min<size_t>(value.size(), type.m_Size - ABLogixStringOverhead);
        // Stores the length with its lowest byte first, the order in which DecodeValue reads it
        // back.
        for (unsigned int i = 0; i < 4; ++i)
            bytes[i] = static_cast<uint8_t>(count >> (8 * i));
        std::memcpy(bytes.data() + ABLogixStringHeader, value.data(), count);
    } else {
        if (request != nullptr) {
            request->LogError(g_AllenBradleyModule, AB_MSG_DATA_TYPE_UNSUPPORTED,
                              static_cast<unsigned int>(type.m_Type));
            request->SetCompletionCode(TagCompletionFailed);
        }
        return true;
    }
    return WriteBytes(dataPoint, type, std::move(bytes), request);
}

// --- reports -----------------------------------------------------------------------

void AllenBradleyIODataSourceLogixTags::GetIODataSourceTagStatusReport(CTagStatusReport& report)
{
    IODataSourceVMValue::GetIODataSourceTagStatusReport(report);
    CZVScopedLock const lock(GetIODataSourceLock());
    int number = 0;
    for (auto const& symbol : m_Symbols) {
        char label[32];
        // The numbers count from 1 in the present order of m_Symbols, so a symbol's number can
        // change when others are added, split or deleted.
        std::snprintf(label, sizeof label, "Logix Var %d", ++number);
        std::string const text = symbol->PrintAddress();
        unsigned int const count = static_cast<unsigned int>(symbol->m_DataPoints.size());
        if (symbol->m_ErrorText.empty())
            report.AddStatus(label, "%s, %u tags", text.c_str(), count);
        else
            report.AddStatus(label, CTagStatusReport::StatusColour_Error, "%s, %u tags, %s", text.c_str(), count,
                             symbol->m_ErrorText.c_str());
    }
}

bool AllenBradleyIODataSourceLogixTags::ValidateIODataSource(COutputLog& log)
{
    bool valid = IODataSourceVMValue::ValidateIODataSource(log);
    CZVScopedLock const lock(GetIODataSourceLock());
    int number = 0;
    for (auto const& [point, tag] : m_Tags) {
        ++number;
        // Tags that failed to resolve have no symbol and nothing to cross-check.
        if (tag.m_pSymbol == nullptr)
            continue;
        auto const& points = tag.m_pSymbol->m_DataPoints;
        // Checks that the two directions agree: a tag's symbol must list the tag's point. If it
        // did not, the symbol could be deleted as unused while the tag still points to it, and
        // completed reads would not refresh the point.
        if (std::find(points.begin(), points.end(), point) == points.end()) {
            log.PrintError("Tag '%s', Logix tag %d (IODataSourceId %d) cannot be found in the associated logix symbol.",
                           point->GetFullName().c_str(), number, static_cast<int>(tag.m_Tag.m_TagId));
            valid = false;
        }
    }
    return valid;
}
