/*
 * Translates between property names, packed pointer addresses and tags of the database, and reads
 * and writes values through the resulting locations. A name is resolved once into a client
 * location, a pointer and a type; later calls use only those, finding the tag again by the id they
 * carry. The pointer packs tag id and block choice into one offset, which the dereferencing
 * methods unpack in the same way. Writes never touch a block directly: they become the tag's write
 * command, posted at once or gathered in a batch, and the outcome goes to a completion callback.
 */
#include "DatabaseTagPropertyHost.h"

#include "ClientTagPropertyLocation.h"
#include "Database.h"
#include "DirectlyLocatedVariables.h"
#include "ErrorLog.h"
#include "MemoryRef.h"
#include "MetadataTagType.h"
#include "PointerValue.h"
#include "TagConfiguration.h"
#include "TagConfigurationAndData.h"
#include "TagDatabaseModule.h"
#include "TagPropertyLocation.h"
#include "TagRequestCallback.h"
#include "ValueQualityStatus.h"
#include "detail/TagDatabaseDetail.h"

#include <climits>
#include <cstdint>
#include <string_view>

namespace {

// Logged both for a location that is not in the data block and for a tag without a write command;
// an id that finds no tag gets the next message instead.
constexpr unsigned kMsgNotWritable = 884;
constexpr unsigned kMsgInvalidTagId = 885;
using TagDatabaseDetail::kGoodQuality;
constexpr char const* kTimestampName = "Timestamp";
constexpr char const* kQualitySuffix = ".Quality";

// A write through a location that nobody waits for: the data point reports a
// refusal into its own log.
class UnattendedWrite final : public CTagRequestCallback {
public:
    void OnTagRequestComplete(TagRequestCallbackArg const&, std::string const&, uint8_t, COutputLogToRawList const&,
                              TaskQueueReq*) override
    {
    }
};
// One object of static lifetime, because a posted request may complete after the method that
// posted it has returned.
UnattendedWrite g_UnattendedWrite;

} // namespace

// Resolves the two values kept in the header of a tag's data block, its time and its quality. The
// outputs are filled only after every check has passed, so a false result leaves them untouched
// and the caller can go on with the ordinary look-up. Each output may be null.
bool DatabaseTagPropertyHost::FindValueHeaderLocation(std::string const& name, ClientTagPropertyLocation* location,
                                                      PointerValue* pointer, DirectlyLocatedType* type) const
{
    CTagPropertyLocation resolved;
    bool quality = false;
    // The whole name is tried first, so a real property called "Quality" wins over the header's
    // quality.
    if (m_Database.FindPropertyLocation(name, resolved)) {
        // The "Timestamp" tag function reads the block's time.
        if (resolved.m_Kind != CTagPropertyLocation::KindTagFunction || resolved.m_pFunction == nullptr ||
            resolved.m_pFunction->GetName() != kTimestampName)
            return false;
    } else {
        // "<tag>.Quality": the quality of the tag's value, when no property
        // of the tag has that name.
        constexpr std::string_view suffix = kQualitySuffix;
        // The size test keeps the subtraction from wrapping and refuses a bare ".Quality". For
        // "A.B.Quality", 11 characters less the suffix's 8 leave "A.B", which must resolve to a
        // canonical data or configuration property.
        if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0 ||
            !m_Database.FindPropertyLocation(name.substr(0, name.size() - suffix.size()), resolved) ||
            !resolved.m_bCanonical ||
            (resolved.m_Kind != CTagPropertyLocation::KindData &&
             resolved.m_Kind != CTagPropertyLocation::KindConfiguration))
            return false;
        quality = true;
    }
    // The id is multiplied by 4 below, so a larger one would overflow the 32-bit offset. An array
    // element has no time or quality of its own in the header.
    if (resolved.m_bHasArrayElement || resolved.m_TagId > UINT32_MAX / 4)
        return false;
    CDatabaseTag const* tag =
        resolved.m_TagId <= INT_MAX ? m_Database.FindTagById(static_cast<int>(resolved.m_TagId)) : nullptr;
    // Only a tag with run-time data has the header.
    if (tag == nullptr || tag->GetTagConfigurationAndData().GetDataLayout() == nullptr)
        return false;
    if (location != nullptr) {
        // The quality gets a default-constructed location; what identifies it is the pointer and
        // the type.
        if (quality)
            *location = ClientTagPropertyLocation();
        else
            resolved.GetClientPropertyLocation(*location);
    }
    if (pointer != nullptr) {
        pointer->SetNull();
        pointer->m_Area = PointerValue::Tag;
        pointer->m_Frame = static_cast<uint16_t>(quality ? MetadataTagDataLayout::QualityOffset
                                                         : MetadataTagDataLayout::TimeOffset);
        // The low two bits stay 0, which selects the data block when the address is resolved: tag
        // 25 gives offset 100, while 101 would mean the configuration block of the same tag.
        pointer->m_Offset = resolved.m_TagId * 4;
    }
    if (type != nullptr) {
        *type = DirectlyLocatedType();
        if (quality)
            type->SetTypeInfo(resolved.m_bInTemplate, ET_UINT, ET_UNDEFINED, 2, true);
        else
            type->SetTypeInfo(resolved.m_bInTemplate, ET_DATE_AND_TIME, ET_UNDEFINED, 8, true);
    }
    return true;
}

bool DatabaseTagPropertyHost::FindClientTagPropertyLocation(std::string const& name,
                                                            ClientTagPropertyLocation* location,
                                                            PointerValue* pointer, DirectlyLocatedType* type) const
{
    // The header goes first because a "Timestamp" name also resolves as an ordinary property and
    // would otherwise get that location instead of the block's time.
    if (FindValueHeaderLocation(name, location, pointer, type))
        return true;
    CTagPropertyLocation resolved;
    if (!m_Database.FindPropertyLocation(name, resolved))
        return false;
    if (location != nullptr)
        resolved.GetClientPropertyLocation(*location);
    if (pointer != nullptr)
        resolved.GetDirectlyLocatedAddress(*pointer);
    if (type != nullptr)
        resolved.GetDirectlyLocatedType(*type);
    return true;
}

// Turns a packed address back into a reference to the tag's memory, starting at m_Frame within the
// chosen block. False for a null pointer or an id that no longer finds a tag.
bool DatabaseTagPropertyHost::DeReferenceDirectlyLocatedAddress(PointerValue const* pointer, CMemoryRef& out) const
{
    if (pointer == nullptr)
        return false;
    // Ids fit in 30 bits here, so the id is always a valid int.
    CDatabaseTag const* tag = m_Database.FindTagById(static_cast<int>(pointer->m_Offset / 4));
    if (tag == nullptr)
        return false;
    CTagConfigurationAndData const& blocks = tag->GetTagConfigurationAndData();
    // A remainder of 1 selects the configuration block, any other the data block; ResolveBlock
    // must keep to the same rule.
    if ((pointer->m_Offset & 3) == 1)
        out = CMemoryRef(static_cast<CVMMemoryInterface const*>(&blocks), pointer->m_Frame);
    else
        out = CMemoryRef(static_cast<CVMMemoryInterface const*>(&blocks.GetData()), pointer->m_Frame);
    return true;
}

void DatabaseTagPropertyHost::GetVQSFromClientTagPropertyLocation(ClientTagPropertyLocation const* location,
                                                                  DirectlyLocatedType const& type,
                                                                  CValueQualityStatus& out) const
{
    if (location == nullptr || location->m_Kind == ClientTagPropertyLocation::KindNone) {
        out.m_Value.SetUndefined();
        out.m_Quality = 0;
        out.m_Status = CValueQualityStatus::StatusNotLocated;
        return;
    }
    // A tag in a template folder has no run-time tag behind its block.
    if (type.m_HostFlag) {
        // The answer is the type's initial value with good quality, without a read; for a pointer
        // type the value takes the element type.
        out.m_Value = CValue(type.m_Type == ET_POINTER ? type.m_ElementType : type.m_Type);
        out.m_Quality = kGoodQuality;
        out.m_Status = CValueQualityStatus::StatusValid;
        return;
    }
    CValue value;
    uint16_t quality = 0;
    unsigned const status = m_Database.GetPropertyFromClientLocation(*location, value, quality, nullptr);
    // Status and quality are passed on even when the read fails, but the value is then undefined,
    // so that a caller cannot take a leftover for a reading.
    out.m_Status = static_cast<uint8_t>(status);
    out.m_Quality = quality;
    if (status == CDatabase::ReadOk)
        out.m_Value = value;
    else
        out.m_Value.SetUndefined();
}

// The common gate of both ways to write: the location must be in the data block, its tag must
// exist and that tag must have a write command. Null means the reason is already in the log, so
// callers just return false.
CDatabaseTag const* DatabaseTagPropertyHost::WritableTag(ClientTagPropertyLocation const* location,
                                                         CErrorLog& log) const
{
    if (location == nullptr || location->m_Kind != ClientTagPropertyLocation::KindData) {
        log.LogError(g_TagDatabaseModule, kMsgNotWritable);
        return nullptr;
    }
    // An id above INT_MAX would turn negative in the cast, so it counts as not found.
    CDatabaseTag const* tag =
        location->m_Tag <= INT_MAX ? m_Database.FindTagById(static_cast<int>(location->m_Tag)) : nullptr;
    if (tag == nullptr) {
        log.LogError(g_TagDatabaseModule, kMsgInvalidTagId, static_cast<int>(location->m_Tag));
        return nullptr;
    }
    if (tag->GetTagConfigurationAndData().GetData().GetWriteTagCommand().empty()) {
        log.LogError(g_TagDatabaseModule, kMsgNotWritable);
        return nullptr;
    }
    return tag;
}

// True means only that the request was posted; whether the write succeeded is told to the
// completion callback.
bool DatabaseTagPropertyHost::WriteValueToClientTagPropertyLocation(CClientAccessContext const& who,
                                                                    ClientTagPropertyLocation const* location,
                                                                    CValue const& value, CErrorLog& log) const
{
    CDatabaseTag const* const tag = WritableTag(location, log);
    if (tag == nullptr)
        return false;
    std::string const& command = tag->GetTagConfigurationAndData().GetData().GetWriteTagCommand();
    // The host's own callback comes first; the silent one stands in when none is set.
    CTagRequestCallback* const completion = m_pWriteCompletion != nullptr ? m_pWriteCompletion : &g_UnattendedWrite;
    m_Database.GetTagManager().PostTagCommandRequest(who, tag->GetFullName(), command, 1, &value, completion,
                                                     TagRequestCallbackArg{nullptr, 0, 0});
    return true;
}

uint64_t DatabaseTagPropertyHost::GetTagGeneration() const
{
    return m_Database.GetTagGeneration();
}

// Like DeReferenceDirectlyLocatedAddress, but hands out the block itself and the write command.
// These are pointers into the tag's own data, not copies, so they must not be used after the tag
// is gone.
bool DatabaseTagPropertyHost::ResolveBlock(PointerValue const& address, ResolvedBlock& out) const
{
    CDatabaseTag const* tag = m_Database.FindTagById(static_cast<int>(address.m_Offset / 4));
    if (tag == nullptr)
        return false;
    CTagConfigurationAndData const& blocks = tag->GetTagConfigurationAndData();
    if ((address.m_Offset & 3) == 1) {
        out.m_pMemory = &blocks;
        // Null tells the caller that the address lies in the configuration block; the write
        // command is still filled in.
        out.m_pData = nullptr;
    } else {
        out.m_pMemory = &blocks.GetData();
        out.m_pData = &blocks.GetData();
    }
    out.m_pWriteCommand = &blocks.GetData().GetWriteTagCommand();
    out.m_TagId = address.m_Offset / 4;
    return true;
}

// Makes the same checks as a direct write but only adds to the batch; nothing is sent until
// PostWrites. On failure the batch is unchanged.
bool DatabaseTagPropertyHost::PrepareWrite(ClientTagPropertyLocation const* location, CValue const& value,
                                           TagWriteBatch& batch, CErrorLog& log) const
{
    CDatabaseTag const* const tag = WritableTag(location, log);
    if (tag == nullptr)
        return false;
    // The location can be used without a test here, since WritableTag returns null for a null one.
    AddWrite(batch, location->m_Tag, tag->GetTagConfigurationAndData().GetData().GetWriteTagCommand(), value);
    return true;
}

void DatabaseTagPropertyHost::LogTagGone(uint32_t tagId, CErrorLog& log) const
{
    log.LogError(g_TagDatabaseModule, kMsgInvalidTagId, static_cast<int>(tagId));
}

void DatabaseTagPropertyHost::PostWrites(std::shared_ptr<CClientAccessContext const> const& who,
                                         TagWriteBatch batch, CTagRequestCallback* completion) const
{
    // The caller's callback takes precedence, then the host's, then the silent one, so the tag
    // manager always receives a callback.
    if (completion == nullptr)
        completion = m_pWriteCompletion != nullptr ? m_pWriteCompletion : &g_UnattendedWrite;
    m_Database.GetTagManager().PostTagWrites(who, std::move(batch), completion);
}
