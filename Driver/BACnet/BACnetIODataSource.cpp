/*
 * Connects I/O tags to the properties of BACnet objects. Each data point is resolved once into an
 * object identifier and a property, and again when its item name or the device's object list
 * changes. A scan collects the distinct properties of the resolved tags into one read transaction,
 * whose completion replaces the stored values, and tag reads are then answered from those values
 * without asking the device. Writes are converted to the property's type and queued as
 * transactions of their own, and a successful one updates the stored value at once. The maps and
 * values are shared between threads and used under the source's lock, while transactions are
 * queued and cancelled after it is released.
 */
#include "BACnetIODataSource.h"

#include "BACnetEnumMetadata.h"
#include "BACnetModule.h"
#include "BACnetTagChannel.h"
#include "BaseTagPLCDevice.h"
#include "BaseTagDataPoint.h"
#include "DataAddressBACnet.h"
#include "IOItemValue.h"
#include "OutputLog.h"
#include "TaskQueueReq.h"
#include "TextInputZVString.h"
#include "TextOutputString.h"
#include "Value.h"
#include "ValueQualityTimestampStatus.h"
#include "ZVScopedLock.h"

#include <cctype>
#include <cstring>

namespace {

// Writes the source refuses finish at once with this code.
constexpr uint8_t WriteRefusedCode = 2;

// The result true means that the write is already finished, against false from Write for one that
// was queued. A write without a request has nobody to inform, so it is dropped with the same
// result.
bool RefuseBACnetWrite(TaskQueueReqTagCommand* request, unsigned int id, char const* text = nullptr)
{
    if (request != nullptr) {
        if (text != nullptr)
            request->LogError(g_DriverBACnetModule, id, text);
        else
            request->LogError(g_DriverBACnetModule, id);
        request->SetCompletionCode(WriteRefusedCode);
    }
    return true;
}

// Letters and digits of a name, lower case: "AnalogInput", "analog-input"
// and "Analog_Input" compare equal.
std::string NameKey(std::string const& name)
{
    std::string key;
    // The casts to unsigned char are needed because isalnum and tolower are undefined for negative
    // char values, which bytes above 127 can be.
    for (char c : name)
        if (std::isalnum(static_cast<unsigned char>(c)))
            key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

// The enumeration's value of a name, exactly or in any of the usual
// spellings.
bool FindEnumName(EnumMetadata::Metadata const& table, std::string const& name, int& value)
{
    // The exact name is tried first, so the slower comparison of reduced names runs only for other
    // spellings.
    if (EnumMetadata::Entry const* entry = table.FindEnumEntry(name.c_str())) {
        value = entry->m_Value;
        return true;
    }
    std::string const key = NameKey(name);
    // A name of punctuation alone, such as "--", reduces to nothing and must not match a table
    // name that does the same.
    if (key.empty())
        return false;
    // The first entry with an equal key wins if several names differ only in case or punctuation.
    for (unsigned int i = 0; i < table.m_EntryCount; ++i)
        if (NameKey(table.m_pEntries[i].m_pName) == key) {
            value = table.m_pEntries[i].m_Value;
            return true;
        }
    return false;
}

// Returns false when the value's type has no bits to pick from, and then leaves the output
// untouched. For the value 6, bit 1 is set and bit 0 is clear.
bool ExtractBit(CValue const& value, uint32_t bit, bool& set)
{
    uint64_t bits = 0;
    switch (value.GetType()) {
    case ET_BOOL:
        bits = value.GetBool() ? 1 : 0;
        break;
    case ET_UDINT:
        bits = value.GetUDINT();
        break;
    case ET_DINT:
        // Going through uint32_t prevents sign extension: -1 has bits 0 to 31 set, but bit 40
        // reads as clear.
        bits = static_cast<uint32_t>(value.GetDINT());
        break;
    case ET_LWORD:
        bits = value.GetULINT();
        break;
    default:
        return false;
    }
    // The range is tested before the shift, since shifting a 64-bit number by 64 or more is
    // undefined. Such a bit number reads as clear and is not an error.
    set = bit < 64 && ((bits >> bit) & 1) != 0;
    return true;
}

} // namespace

// --- resolving ----------------------------------------------------------------------

namespace {

// The object an address names: by name through the object list, else by its
// identifier or its type and instance. ErrorNone or the tag error.
int BACnetResolveAddressObject(DataAddressBACnet const& address, BACnetDeviceObjects const& objects,
                               unsigned int& objectType, unsigned int& instance)
{
    switch (address.GetObjectRefType()) {
    case DataAddressBACnet::ObjectRefName: {
        uint32_t identifier = 0;
        unsigned int type = 0;
        if (!objects.FindObject(address.GetObjectNameOrType(), identifier, type))
            return BACnetIODataPointTag::ErrorObjectNotFound;
        objectType = type;
        // The identifier holds the instance in its low 22 bits. The type came separately from the
        // lookup.
        instance = identifier & 0x3FFFFF;
        return BACnetIODataPointTag::ErrorNone;
    }
    case DataAddressBACnet::ObjectRefId:
        // An identifier is the type in the upper 10 bits and the instance in the lower 22.
        // 0x00800005 splits into type 2 and instance 5. The object list is not consulted, so an
        // object the device lacks still resolves here.
        objectType = address.GetObjectIdOrTypeId() >> 22;
        instance = address.GetObjectIdOrTypeId() & 0x3FFFFF;
        return BACnetIODataPointTag::ErrorNone;
    case DataAddressBACnet::ObjectRefTypeName: {
        int type = 0;
        // The type may be spelled in any way FindEnumName accepts, and an unknown one is reported
        // as a bad type, not as a missing object.
        if (!FindEnumName(BACnetEnumMetadata::g_ObjectType, address.GetObjectNameOrType(), type))
            return BACnetIODataPointTag::ErrorObjectType;
        objectType = static_cast<unsigned int>(type) & 0x3FF;
        instance = address.GetObjectInstanceNumber() & 0x3FFFFF;
        return BACnetIODataPointTag::ErrorNone;
    }
    case DataAddressBACnet::ObjectRefTypeNumber:
        // A type has 10 bits, so 1023 is the highest. A larger number is refused, because masking
        // it would silently address another type.
        if (address.GetObjectIdOrTypeId() > 0x3FF)
            return BACnetIODataPointTag::ErrorObjectType;
        objectType = address.GetObjectIdOrTypeId();
        instance = address.GetObjectInstanceNumber() & 0x3FFFFF;
        return BACnetIODataPointTag::ErrorNone;
    default:
        return BACnetIODataPointTag::ErrorItemNameFormat;
    }
}

} // namespace

// The object and property fields count only while the error code is ErrorNone. After a failure
// they can still hold parts of an earlier address, so every user of a tag must check the code
// first.
void BACnetIODataPointTag::SetFromDataPoint(DataAddressBACnet const* address, BACnetDeviceObjects const& objects)
{
    // The error is set before anything can return, so a null address leaves the tag marked as
    // having a bad item name.
    m_Error = ErrorItemNameFormat;
    if (address == nullptr)
        return;
    int const objectError = BACnetResolveAddressObject(*address, objects, m_ObjectType, m_Instance);
    if (objectError != ErrorNone) {
        m_Error = objectError;
        return;
    }
    // A property given by number is taken as it is, without checking that the number is known.
    // Only a name has to be found in the enumeration.
    if (address->GetPropertyIdentifier() != DataAddressBACnet::NotGiven) {
        m_Property = address->GetPropertyIdentifier();
    } else {
        int property = 0;
        if (!FindEnumName(BACnetEnumMetadata::g_PropertyIdentifier, address->GetPropertyName(), property)) {
            m_Error = ErrorPropertyName;
            return;
        }
        m_Property = static_cast<uint32_t>(property);
    }
    // May be NotGiven, which IOReadVMValue takes as a request for the whole value.
    m_BitNumber = address->GetBitNumber();
    m_Error = ErrorNone;
}

// --- the source ------------------------------------------------------------------------

BACnetIODataSource::BACnetIODataSource(BACnetDeviceAccess& device) : m_Device(device) {}

BACnetIODataSource::~BACnetIODataSource() = default;

void BACnetIODataSource::Resolve(CBaseTagDataPoint* dataPoint)
{
    CZVScopedLock const lock(GetIODataSourceLock());
    // The index operator creates the entry if there is none, so one call serves both new and
    // renamed points. The cast gives null for a missing address or one of another class, and the
    // tag then gets the item name error.
    m_Tags[dataPoint].SetFromDataPoint(dynamic_cast<DataAddressBACnet const*>(GetDataAddress(dataPoint)), m_Objects);
}

void BACnetIODataSource::OnAddIODataTag(CBaseTagDataPoint* dataPoint)
{
    // Must come before the update below, because a read of a point that is not in m_Tags reports
    // it as missing from the map.
    Resolve(dataPoint);
    // A new point reads what the source has for it now (most often "not
    // read yet"), not the quality it was made with, until the next scan.
    dataPoint->UpdateValueFromDataSource(false);
}

void BACnetIODataSource::OnRemoveIODataTag(CBaseTagDataPoint* dataPoint)
{
    CZVScopedLock const lock(GetIODataSourceLock());
    // The map's keys are plain pointers that UpdateDeviceObjectList passes on to GetDataAddress,
    // so a point must leave the map before it is destroyed. Its stored value stays, as other tags
    // may use the same property.
    m_Tags.erase(dataPoint);
}

void BACnetIODataSource::OnIODataTagIOItemNameChange(CBaseTagDataPoint* dataPoint)
{
    // Only the address changes here. If nothing is stored for the new property, the point reads as
    // "not read yet" until a scan brings it.
    Resolve(dataPoint);
}

// Returns null for text that does not parse, and the half-filled address is freed on the way out.
// On success the caller takes ownership of the object.
DataAddress* BACnetIODataSource::ParseDataAddress(CBaseTagDataPoint*, std::string const& text)
{
    auto address = std::make_unique<DataAddressBACnet>();
    TextInputZVString in(text.c_str(), "IOItemName");
    if (!address->ParseAddress(in))
        return nullptr;
    return address.release();
}

void BACnetIODataSource::UpdateDeviceObjectList(BACnetDeviceObjects const& objects)
{
    {
        CZVScopedLock const lock(GetIODataSourceLock());
        // The new list has to be in place before the loop, since names are looked up in it. A tag
        // whose object was not found earlier can become valid here, and a valid one can lose its
        // object.
        m_Objects = objects;
        for (auto& entry : m_Tags)
            entry.second.SetFromDataPoint(
                dynamic_cast<DataAddressBACnet const*>(GetDataAddress(entry.first)), m_Objects);
    }
    // Called after the inner scope has released the lock, as is done after a completed
    // transaction.
    UpdateTagsAfterGoodScan();
}

void BACnetIODataSource::UpdateTagQuality(uint16_t quality)
{
    {
        CZVScopedLock const lock(GetIODataSourceLock());
        // The stored values change first. If only the tags were changed, the next IOReadVMValue
        // would bring back the old quality from the store.
        m_Values.UpdateQuality(quality);
    }
    IODataSource::UpdateTagQuality(quality, CZVTimestamp::UTCNow());
}

// With an empty position the objects are listed, and with an object's name its properties. The
// result is true in every case, so an unknown object or browse type shows as an empty list.
bool BACnetIODataSource::GetIOItemNameEnum(int browseType, std::string const& position, TagIcon,
                                           CTagPropertyEnumeration& entries)
{
    CZVScopedLock const lock(GetIODataSourceLock());
    if (browseType == BrowseItems) {
        if (position.empty()) {
            // Sorts the objects by name and keeps the first of several with the same name. The
            // pointers into m_Objects hold because the lock is kept for the whole call.
            std::map<std::string, BACnetDeviceObjects::Object const*> byName;
            // Objects of a type without known properties are left out, as opening their branch
            // would show nothing.
            for (auto const& entry : m_Objects.GetObjects())
                if (g_ObjectProperties.GetObjectProperties(entry.second.m_Type).m_Count > 0)
                    byName.emplace(entry.second.m_Name, &entry.second);
            for (auto const& entry : byName) {
                DataAddressBACnet address;
                address.SetObjectName(entry.first);
                CTextOutputString text;
                address.PrintObjectNameOrType(text);
                entries.AddEnumValue(true, TagIconBranch, entry.first, text.GetString());
            }
            return true;
        }
        uint32_t identifier = 0;
        unsigned int type = 0;
        if (!m_Objects.FindObject(position, identifier, type))
            return true;
        BACnetObjectPropertyList const list = g_ObjectProperties.GetObjectProperties(type);
        for (size_t i = 0; i < list.m_Count; ++i) {
            // The entry carries the complete item name, with the object and the property joined by
            // a dot, not the property alone.
            std::string const name = position + "." +
                                     BACnetEnumMetadata::LookupPropertyIdentifier(list.m_pProperties[i].m_PropertyId);
            entries.AddEnumValue(false, name, name);
        }
        return true;
    }
    if (browseType == BrowsePath)
        GetBrowsePathToObject(position, entries);
    return true;
}

void BACnetIODataSource::GetBrowsePathToObject(std::string const& text, CTagPropertyEnumeration& entries) const
{
    DataAddressBACnet address;
    TextInputZVString in(text.c_str(), "IOItemName");
    if (!address.ParseAddress(in))
        return;
    std::string objectName;
    if (address.GetObjectRefType() == DataAddressBACnet::ObjectRefName) {
        objectName = address.GetObjectNameOrType();
    } else {
        // An object named by its identifier or instance is reached through
        // its name: only an object of the list, listed when browsing (its
        // type has properties) and the one its name leads to.
        unsigned int type = 0;
        unsigned int instance = 0;
        if (BACnetResolveAddressObject(address, m_Objects, type, instance) != BACnetIODataPointTag::ErrorNone)
            return;
        // Type and instance are packed back into the identifier, which is the key of the object
        // list. That way all forms of address other than a name share one lookup.
        uint32_t const identifier = BACnetDeviceObjects::MakeObjectIdentifier(type, instance);
        auto const object = m_Objects.GetObjects().find(identifier);
        if (object == m_Objects.GetObjects().end() || g_ObjectProperties.GetObjectProperties(type).m_Count == 0)
            return;
        // Looks the name up again to see where it leads. If two objects are called "Pump" and the
        // name finds the first, an address of the second gets no path, since browsing by that name
        // would end at the wrong object.
        uint32_t named = 0;
        unsigned int namedType = 0;
        if (!m_Objects.FindObject(object->second.m_Name, named, namedType) || named != identifier)
            return;
        objectName = object->second.m_Name;
    }
    entries.AddEnumValue(true, objectName, objectName);
    // The name is empty when the address gave the property by number, and the enumeration then
    // supplies it.
    std::string property = address.GetPropertyName();
    if (property.empty())
        property = BACnetEnumMetadata::LookupPropertyIdentifier(static_cast<int>(address.GetPropertyIdentifier()));
    entries.AddEnumValue(false, property, property);
}

int BACnetIODataSource::GetIOItemNameValidationType(CBaseTagDataPoint const*) const
{
    return ValidationBACnetAddress;
}

char const* BACnetIODataSource::TranslateTagConfigurationErrorCode(int code) const
{
    // Handles the codes of address resolving, 20 to 25, and leaves all others to the base class.
    switch (code) {
    case BACnetIODataPointTag::ErrorMissingFromMap:
        return "Internal error: the tag is missing from the tag map";
    case BACnetIODataPointTag::ErrorItemNameFormat:
        return "The IOItemName is not in the correct format";
    case BACnetIODataPointTag::ErrorObjectNotFound:
        return "The Object does not exist in the device";
    case BACnetIODataPointTag::ErrorObjectType:
        return "The Object Type is not valid";
    case BACnetIODataPointTag::ErrorPropertyName:
        return "The property name is invalid";
    case BACnetIODataPointTag::ErrorPropertyNotSupported:
        return "The property name is valid, but not supported by the object";
    default:
        return IODataSourceVMValue::TranslateTagConfigurationErrorCode(code);
    }
}

// Checks from the outside in: the point must be in the map, then its address must have resolved,
// and last comes the error stored with the property. A property that has no stored entry yet
// counts as no error.
int BACnetIODataSource::GetTagConfigErrorCode(CBaseTagDataPoint const* dataPoint) const
{
    CZVScopedLock const lock(GetIODataSourceLock());
    auto const found = m_Tags.find(dataPoint);
    if (found == m_Tags.end())
        return BACnetIODataPointTag::ErrorMissingFromMap;
    BACnetIODataPointTag const& tag = found->second;
    if (tag.GetErrorCode() != BACnetIODataPointTag::ErrorNone)
        return tag.GetErrorCode();
    BACnetPropertyValues::Stored const* stored = m_Values.Find(tag.GetObjectIdentifier(), tag.GetProperty());
    return stored != nullptr ? stored->m_Error : BACnetIODataPointTag::ErrorNone;
}

unsigned int BACnetIODataSource::GetStringIODataSizeInBits(CBaseTagDataPoint const* dataPoint) const
{
    return IODataSourceVMValue::GetStringIODataSizeInBits(dataPoint);
}

// Returns the number of transactions started, 1 or 0. Nothing is started while an earlier read is
// still under way, so scans do not pile up on a slow device.
unsigned int BACnetIODataSource::StartIODataSourceReadTransactions(TaskQueueReqTagCommand* request)
{
    BACnetInvokeIDCounter* invokeIds = m_Device.GetBACnetInvokeIDCounter();
    BACnetTransCSRReadProperties* read = nullptr;
    {
        CZVScopedLock const lock(GetIODataSourceLock());
        read = BuildScanLocked(request, invokeIds);
        if (read == nullptr)
            return 0;
        // Recorded under the lock and before queueing. Otherwise the read could complete on the
        // device's task before the pointer is set, and its result would be turned away as unknown.
        m_pReadInProgress = read;
    }
    // Queued outside the source's lock: the queue takes locks of its own.
    m_Device.QueueBACnetTransaction(read, request != nullptr ? PriorityCommandScan : PriorityScan);
    return 1;
}

// The caller must hold the lock and owns the result until it is queued.
BACnetTransCSRReadProperties* BACnetIODataSource::BuildScanLocked(TaskQueueReqTagCommand* request,
                                                                 BACnetInvokeIDCounter* invokeIds)
{
    if (m_Tags.empty() || invokeIds == nullptr || m_pReadInProgress != nullptr)
        return nullptr;
    auto* read = new BACnetTransCSRReadProperties(m_Device.GetBACnetTransactionHost(),
                                                  m_Device.GetBACnetDeviceIdentification(), request,
                                                  m_Device.GetBACnetDeviceInformation(), *invokeIds,
                                                  m_Device.GetBACnetDeviceInstance());
    for (auto const& entry : m_Tags) {
        BACnetIODataPointTag const& tag = entry.second;
        if (tag.GetErrorCode() != BACnetIODataPointTag::ErrorNone)
            continue;
        BACnetPropertyValues::Stored const* stored = m_Values.Find(tag.GetObjectIdentifier(), tag.GetProperty());
        // A property stored with an error is left out of this scan, except when the code says that
        // the object was not found or the property is not supported. Those two are asked for
        // again.
        if (stored != nullptr && stored->m_Error != 0 && stored->m_Error != BACnetIODataPointTag::ErrorPropertyNotSupported &&
            stored->m_Error != BACnetIODataPointTag::ErrorObjectNotFound)
            continue;
        // Tags of the same property share its one read.
        bool duplicate = false;
        // Two tags on bits 0 and 3 of one property differ only in their bit number, so they need a
        // single entry. Both later pick their bit from the same stored value.
        for (BACnetTransCSRRead::Entry const& queued : read->GetEntries())
            duplicate = duplicate ||
                        (queued.m_Object == tag.GetObjectIdentifier() && queued.m_Property == tag.GetProperty());
        if (!duplicate)
            read->AddProperty(tag.GetObjectIdentifier(), tag.GetProperty());
    }
    // Happens when every tag is unresolved or was skipped. The transaction was never queued, so it
    // still belongs to this method and has to be deleted here.
    if (read->GetEntries().empty()) {
        delete read;
        return nullptr;
    }
    return read;
}

// Writes are recognised by their class and the scan's read by its pointer. False tells the caller
// that the transaction is not one of this source's.
bool BACnetIODataSource::ProcessIODataSourceCompletedTransaction(CChannelTrans* transaction)
{
    if (auto* write = dynamic_cast<BACnetTransCSRWriteProperty*>(transaction)) {
        // A failed write is finished too, but the stored value stays as it was last read or
        // written.
        if (!write->IsSuccess())
            return true;
        {
            CZVScopedLock const lock(GetIODataSourceLock());
            // The written value is stored as if it had been read, so that tags show it now and not
            // only after the next scan.
            m_Values.AddGoodValue(write->GetObject(), write->GetProperty(), write->GetValue(), CZVTimestamp::UTCNow());
        }
        UpdateTagsAfterGoodScan();
        return true;
    }
    {
        CZVScopedLock const lock(GetIODataSourceLock());
        // The null test is needed because m_pReadInProgress is null while no read runs, and the
        // two would compare equal. A read that was cancelled no longer matches, so results that
        // still arrive from it are ignored.
        if (transaction == nullptr || transaction != m_pReadInProgress)
            return false;
        // Cleared on success and failure alike, since BuildScanLocked refuses a new scan as long
        // as it is set.
        m_pReadInProgress = nullptr;
        m_LastCompletion = transaction->GetCompletionCode();
        if (transaction->IsSuccess()) {
            // The cast holds because the pointer matched m_pReadInProgress, which is only ever set
            // to a read built by BuildScanLocked. The whole store is replaced, not merged.
            m_Values = static_cast<BACnetTransCSRReadProperties*>(transaction)->GetPropertyValues();
            m_LastDeviceError = 0;
            m_LastErrorText.clear();
        } else {
            m_LastDeviceError = transaction->GetDeviceErrorCode();
            m_LastErrorText = transaction->GetErrorText();
            // The values were not read again: they stay, no longer good. A
            // device that answered with an error says so as a refused write
            // does (device failure), not as a lost link.
            uint8_t const code = transaction->GetCompletionCode();
            // Both codes stand for a device that could not be reached, and they give the
            // communication failure quality. A device error gives device failure, and any other
            // code the general error quality.
            bool const unanswered = code == TagCompletionNoResponse || code == TagCompletionCommunicationFailure;
            m_Values.UpdateQuality(unanswered                         ? PLCDeviceQualityCommFailure
                                   : code == TagCompletionDeviceError ? PLCDeviceQualityDeviceFailure
                                                                      : PLCDeviceQualityError);
        }
    }
    UpdateTagsAfterGoodScan();
    return true;
}

void BACnetIODataSource::CancelIODataSourceReadTransactions()
{
    CChannelTrans* read = nullptr;
    {
        CZVScopedLock const lock(GetIODataSourceLock());
        // Taking and clearing the pointer in one locked step means that a completion running at
        // the same time either comes first or finds no match. The device is then called without
        // the lock, as when queueing.
        read = m_pReadInProgress;
        m_pReadInProgress = nullptr;
    }
    if (read != nullptr)
        m_Device.CancelBACnetTransaction(read);
}

void BACnetIODataSource::GetIODataSourceTagStatusReport(CTagStatusReport&) {}

bool BACnetIODataSource::ValidateIODataSource(COutputLog&)
{
    return true;
}

// Answers from the stored values alone. Each failure returns its code and sets the same problem in
// the status and quality, and the status value itself is filled in only when the read succeeds.
int BACnetIODataSource::IOReadVMValue(CBaseTagDataPoint* dataPoint, CValue& value, CValueQualityTimestampStatus& vqts)
{
    CZVScopedLock const lock(GetIODataSourceLock());
    auto const found = m_Tags.find(dataPoint);
    // The iterator is used only if the point was found. A missing point gets an error code, so the
    // return below also protects the later use of the iterator.
    int const error = found == m_Tags.end() ? BACnetIODataPointTag::ErrorMissingFromMap : found->second.GetErrorCode();
    if (error != BACnetIODataPointTag::ErrorNone) {
        vqts.m_Quality = QualityConfigError;
        vqts.m_Status = static_cast<uint32_t>(error);
        return error;
    }
    BACnetIODataPointTag const& tag = found->second;
    BACnetPropertyValues::Stored const* stored = m_Values.Find(tag.GetObjectIdentifier(), tag.GetProperty());
    if (stored == nullptr) {
        // No value yet, and no configuration error: the point waits for its
        // first read with the status "not read yet".
        vqts.m_Quality = QualityNotYetRead;
        vqts.m_Status = ReadNotYetRead;
        return ReadNoValueYet;
    }
    // Quality and timestamp are passed on before the error check, so a property stored with an
    // error still reports when and how it was read.
    vqts.m_Quality = stored->m_Quality;
    vqts.m_Timestamp = stored->m_Timestamp;
    if (stored->m_Error != 0) {
        vqts.m_Status = static_cast<uint32_t>(stored->m_Error);
        return stored->m_Error;
    }
    stored->m_Value.GetVMValue(value);
    if (tag.GetBitNumber() != DataAddressBACnet::NotGiven) {
        bool set = false;
        // A type without bits, such as a string, cannot satisfy an address with a bit number. The
        // whole value was already copied to the output, so it is reset to keep it from being taken
        // for the bit.
        if (!ExtractBit(value, tag.GetBitNumber(), set)) {
            value.SetUndefined();
            vqts.m_Quality = QualityConfigError;
            vqts.m_Status = ReadNotConvertible;
            return ReadNotConvertible;
        }
        // The result becomes a BOOL in place of the number: a stored 6 read through bit 1 gives
        // true.
        value = CValue(set);
    }
    vqts.m_Value = value;
    vqts.m_Status = CValueQualityStatus::StatusValid;
    return ReadOk;
}

// Returns true when the write was refused and is over, and false when it was queued and will
// finish with its transaction.
bool BACnetIODataSource::Write(CBaseTagDataPoint* dataPoint, BACnetValue const& value, TaskQueueReqTagCommand* request)
{
    BACnetInvokeIDCounter* invokeIds = m_Device.GetBACnetInvokeIDCounter();
    uint32_t object = 0;
    uint32_t property = 0;
    {
        CZVScopedLock const lock(GetIODataSourceLock());
        auto const found = m_Tags.find(dataPoint);
        if (found == m_Tags.end())
            return RefuseBACnetWrite(request, BACNET_MSG_TAG_NOT_IN_MAP);
        int const error = found->second.GetErrorCode();
        if (error != BACnetIODataPointTag::ErrorNone)
            return RefuseBACnetWrite(request, BACNET_MSG_TAG_CONFIG_INVALID, TranslateTagConfigurationErrorCode(error));
        // Object and property are copied out, so the lock can be released before the transaction
        // is built and queued. The tag may be renamed or removed afterwards without affecting this
        // write.
        object = found->second.GetObjectIdentifier();
        property = found->second.GetProperty();
    }
    // Checked after the tag, so a configuration error is reported in preference to the missing
    // channel.
    if (invokeIds == nullptr)
        return RefuseBACnetWrite(request, BACNET_MSG_TAG_CONFIG_INVALID, "The device has no channel");
    // From here on the device owns the transaction, and its completion comes back through
    // ProcessIODataSourceCompletedTransaction.
    m_Device.QueueBACnetTransaction(
        new BACnetTransCSRWriteProperty(m_Device.GetBACnetTransactionHost(), m_Device.GetBACnetDeviceIdentification(),
                                        request, m_Device.GetBACnetDeviceInformation(), *invokeIds,
                                        m_Device.GetBACnetDeviceInstance(), object, property, value),
        PriorityWrite);
    return false;
}

bool BACnetIODataSource::GetPropertyValueType(CBaseTagDataPoint const* dataPoint, int& type) const
{
    CZVScopedLock const lock(GetIODataSourceLock());
    auto const found = m_Tags.find(dataPoint);
    if (found == m_Tags.end() || found->second.GetErrorCode() != BACnetIODataPointTag::ErrorNone)
        return false;
    BACnetIODataPointTag const& tag = found->second;
    BACnetPropertyValues::Stored const* stored = m_Values.Find(tag.GetObjectIdentifier(), tag.GetProperty());
    // A stored Null says nothing about the type the property takes otherwise, so it falls through
    // to the standard type just like a property that was never read.
    if (stored != nullptr && stored->m_Error == 0 && stored->m_Value.GetType() != BACnetValue::Null) {
        type = stored->m_Value.GetType();
        return true;
    }
    return g_ObjectProperties.GetStandardValueType(tag.GetObjectType(), tag.GetProperty(), type);
}

bool BACnetIODataSource::IOWriteVMValue(CBaseTagDataPoint* dataPoint, CValue const& value,
                                        TaskQueueReqTagCommand* request)
{
    // Devices refuse a value of another type than the property's, so the
    // value goes in the type the property last read as, or before any read
    // in its standard type; only a property of neither takes the value's.
    BACnetValue converted;
    int type = BACnetValue::Null;
    // The lookup takes the lock and releases it again, and Write takes it anew and checks the tag
    // itself. A tag that is not resolved therefore gets its proper error there.
    if (GetPropertyValueType(dataPoint, type)) {
        // A Real or Double property takes a number as every driver's float
        // item does (IOItemValue): exactly, or the nearest float for a
        // fraction, never a non-zero number as 0.
        ElementaryType const floating = type == BACnetValue::Real     ? ET_REAL
                                        : type == BACnetValue::Double ? ET_LREAL
                                                                      : ET_UNDEFINED;
        // Tested before the conversion, so a number that the floating type cannot take is refused
        // with its text and the type's name. Other property types skip this test.
        if (floating != ET_UNDEFINED && !IOItemValue::Fits(value, floating)) {
            IOItemValue::Refuse(request, IOItemValue::ValueText(value),
                                std::string("a BACnet ") + BACnetValue::GetTypeName(type));
            return true;
        }
        if (!converted.SetFromVMValueAs(value, type)) {
            std::string const text =
                std::string("The value cannot be written as a BACnet ") + BACnetValue::GetTypeName(type);
            return RefuseBACnetWrite(request, BACNET_MSG_TAG_CONFIG_INVALID, text.c_str());
        }
    } else if (!converted.SetFromVMValue(value)) {
        return RefuseBACnetWrite(request, BACNET_MSG_TAG_CONFIG_INVALID, "The value cannot be written as a BACnet value");
    }
    return Write(dataPoint, converted, request);
}

bool BACnetIODataSource::IOWriteWSTRING(CBaseTagDataPoint* dataPoint, std::string const& value,
                                        TaskQueueReqTagCommand* request)
{
    BACnetValue converted;
    // Text goes out as a character string whatever type the property has, without the type lookup
    // that IOWriteVMValue makes.
    converted.SetCharacterStringValue(value);
    return Write(dataPoint, converted, request);
}

std::string BACnetIODataSource::GetLastReadErrorText() const
{
    CZVScopedLock const lock(GetIODataSourceLock());
    // Copied under the lock, because a completing read can rewrite the text on the device's task.
    return m_LastErrorText;
}

BACnetPropertyValues BACnetIODataSource::GetValuesCopy() const
{
    CZVScopedLock const lock(GetIODataSourceLock());
    // A snapshot of its own, which later scans do not change.
    return m_Values;
}

BACnetDeviceObjects BACnetIODataSource::GetObjectsCopy() const
{
    CZVScopedLock const lock(GetIODataSourceLock());
    return m_Objects;
}

bool BACnetIODataSource::IsReadInProgress() const
{
    CZVScopedLock const lock(GetIODataSourceLock());
    // True from the moment a scan is built until its read completes or is cancelled, so the time
    // spent waiting in the queue is included.
    return m_pReadInProgress != nullptr;
}
