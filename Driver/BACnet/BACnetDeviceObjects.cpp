#include "BACnetDeviceObjects.h"

#include "BACnetEnumMetadata.h"
#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "BinaryOutputBuffer.h"
#include "MessageHintsSend.h"
#include "OutputLog.h"
#include "TagFile.h"
#include "TagFileCollection.h"
#include "TextOutput.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <stdexcept>

// --- object list -----------------------------------------------------------------------

void BACnetDeviceObjects::AddObject(uint32_t identifier, std::string const& name)
{
    // Identifiers arrive mostly in ascending order (a file, a device's list):
    // the end is the usual insertion point.
    auto const at = m_Objects.lower_bound(identifier);
    if (at != m_Objects.end() && at->first == identifier)
        return;
    Object& object = m_Objects.emplace_hint(at, identifier, Object{})->second;
    object.m_Type = identifier >> 22;
    object.m_Instance = identifier & 0x3FFFFF;
    object.m_Name = name;
    m_Names.emplace(name, identifier);
}

bool BACnetDeviceObjects::FindObject(std::string const& name, uint32_t& identifier, unsigned int& type) const
{
    auto const found = m_Names.find(name);
    if (found == m_Names.end())
        return false;
    identifier = found->second;
    type = identifier >> 22;
    return true;
}

void BACnetDeviceObjects::Clear()
{
    m_DatabaseRevision = 0;
    m_Objects.clear();
    m_Names.clear();
}

void BACnetDeviceObjects::SaveDeviceObjectList(CBinaryOutput& out) const
{
    out << FileVersion << static_cast<unsigned int>(m_DatabaseRevision)
        << static_cast<unsigned int>(m_Objects.size());
    for (auto const& [identifier, object] : m_Objects)
        out << static_cast<unsigned int>(identifier) << object.m_Name;
}

namespace {

// An object takes at least its identifier and a one-byte name length.
constexpr unsigned int BACnetCachedObjectMinimumSize = 5;

unsigned int BACnetBytesLeft(CBinaryInput& in)
{
    unsigned int const length = in.GetLength();
    unsigned int const position = in.Tell();
    return length > position ? length - position : 0;
}

} // namespace

void BACnetDeviceObjects::LoadDeviceObjectList(CBinaryInput& in)
{
    unsigned short version = 0;
    in >> version;
    if (version != FileVersion)
        throw std::invalid_argument("Bad version");
    unsigned int revision = 0;
    unsigned int count = 0;
    in >> revision >> count;
    m_DatabaseRevision = revision;
    // A count the remaining bytes cannot hold is read as "until the end".
    unsigned int const fits = BACnetBytesLeft(in) / BACnetCachedObjectMinimumSize;
    bool const toEnd = count > fits;
    for (unsigned int index = 0; toEnd || index < count; ++index) {
        unsigned int const left = BACnetBytesLeft(in);
        if (toEnd && left == 0)
            break;
        unsigned int identifier = 0;
        in >> identifier;
        // A code point takes at least one byte: no name is longer than
        // what is left.
        std::string name;
        in.ReadWString(std::min(BACnetBytesLeft(in), CBinaryInput::MaxStringCodePoints), name);
        AddObject(identifier, name);
    }
}

void BACnetDeviceObjects::InitialiseDeviceObjectList(TagFileCollection* files, std::string const& extension)
{
    Clear();
    if (files == nullptr)
        return;
    TagFile* file = files->FindCreateTagFile(extension, ObjectListTagFileVersion);
    if (file == nullptr || file->GetContent().IsEmpty())
        return;
    std::unique_ptr<CBinaryInput> in(file->GetContent().GetBinaryInput(BinaryStringLength7Bit));
    if (in == nullptr)
        return;
    try {
        LoadDeviceObjectList(*in);
    } catch (std::exception const&) {
        // The objects read before the fault stay; the next object query
        // replaces the file.
    }
}

void BACnetDeviceObjects::FlushDeviceObjectList(TagFileCollection* files, std::string const& extension) const
{
    if (files == nullptr)
        return;
    TagFile* file = files->FindCreateTagFile(extension, ObjectListTagFileVersion);
    if (file == nullptr)
        return;
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    SaveDeviceObjectList(out);
    file->UpdateGeneratedTagFile(out);
}

void BACnetDeviceObjects::PrintDeviceObjectList(CTextOutput& out) const
{
    out.PrintLine("ObjectList: DatabaseRevision %d", static_cast<int>(m_DatabaseRevision));
    for (auto const& [identifier, object] : m_Objects)
        out.PrintLine("%07Xh: Type %d (%s), Instance %d '%s'", identifier, static_cast<int>(object.m_Type),
                      BACnetEnumMetadata::LookupObjectType(static_cast<int>(object.m_Type)),
                      static_cast<int>(object.m_Instance), object.m_Name.c_str());
}

// --- device information -------------------------------------------------------------

void BACnetDeviceInformation::SetDestination(ZVSocketAddress const& address, unsigned int length)
{
    m_DestinationLength = std::min<unsigned int>(length, sizeof m_Destination);
    m_Destination = ZVSocketAddress{};
    std::memcpy(&m_Destination, &address, m_DestinationLength);
    m_HostName.clear();
    ZVSocket::ZVGetNameInfo(&m_Destination, m_DestinationLength, m_HostName);
}

void BACnetDeviceInformation::SetNetworkAddress(BACnetDeviceAddress const& address)
{
    m_NetworkAddress = address;
    m_bHasNetworkAddress = true;
}

void BACnetDeviceInformation::SetDestinationInMessageSendHints(MessageHintsSend& hints) const
{
    hints.SetIntValue(2, static_cast<int>(m_DestinationLength));
    if (m_DestinationLength > 0)
        hints.WriteToBinaryDataBlob(&m_Destination, m_DestinationLength);
    if (m_bHasNetworkAddress)
        m_NetworkAddress.WriteToMessageHintsSend(true, hints);
}

bool BACnetDeviceInformation::IsFromDestination(void const* address, unsigned int length) const
{
    if (m_DestinationLength == 0)
        return true;
    if (length != m_DestinationLength || address == nullptr)
        return false;
    auto const* a = static_cast<sockaddr const*>(address);
    if (a->sa_family == AF_INET && m_Destination.m_Address.sa_family == AF_INET) {
        auto const* in = static_cast<sockaddr_in const*>(address);
        return in->sin_port == m_Destination.m_IPv4.sin_port &&
               in->sin_addr.s_addr == m_Destination.m_IPv4.sin_addr.s_addr;
    }
    return std::memcmp(address, &m_Destination, length) == 0;
}

bool BACnetDeviceInformation::SupportsPropertyList() const
{
    return m_bProtocolRead && (m_ProtocolVersion >= 2 || m_ProtocolRevision > 13);
}

void BACnetDeviceInformation::SetProtocolVersion(unsigned int version, unsigned int revision)
{
    m_ProtocolVersion = version;
    m_ProtocolRevision = revision;
    m_bProtocolRead = true;
}

void BACnetDeviceInformation::SetVendorAndModel(std::string const& vendor, std::string const& model)
{
    m_VendorModel = vendor + " " + model;
}

void BACnetDeviceInformation::DumpDeviceInformation(COutputLog* log) const
{
    if (log == nullptr)
        return;
    auto const yesNo = [](bool value) { return value ? "Yes" : "No"; };
    log->Print("UDP Destination:          %s", m_HostName.c_str());
    if (m_bHasNetworkAddress) {
        char text[160];
        m_NetworkAddress.PrintDeviceAddress(text, sizeof text);
        log->Print("NDPU Destination:         %s", text);
    } else {
        log->Print("NDPU Destination:         None");
    }
    log->Print("Vendor/Model:             %s", m_VendorModel.c_str());
    if (m_bProtocolRead)
        log->Print("Protocol Version:         %u.%u", m_ProtocolVersion, m_ProtocolRevision);
    else
        log->Print("Protocol Version:         Not Available");
    log->Print("ReadPropertyMultiple:     %s", yesNo(m_bReadPropertyMultiple));
    log->Print("ReadRange:                %s", yesNo(m_bReadRange));
    log->Print("Max APDU Length Accepted: %u", m_MaxAPDU);
    log->Print("Segmentation Supported:   %u", m_Segmentation);
    log->Print("Database Revision:        %u", m_DatabaseRevision);
    log->Print("Object Count:             %u", m_ObjectCount);
}

// --- property table -------------------------------------------------------------------

namespace {

// Value kinds: what a property's value is on the wire.
enum BACnetValueKind : uint8_t {
    KindObjectId = 0,
    KindText = 1,
    KindUnsigned = 2,
    KindReal = 3,
    KindStatusFlags = 4,
    KindEventState = 5,
    KindReliability = 6,
    KindBoolean = 7,
    KindUnsigned32 = 8,
    KindUnits = 9,
    KindLimitEnable = 10,
    KindEventTransitions = 11,
    KindSmallEnum = 12,
    KindTimeStamp = 14,
    KindList = 20,
    KindDateTime = 113,
};

// The kind of a property wherever its kind does not depend on the object
// type.
uint8_t CommonKind(unsigned int property)
{
    switch (property) {
    case 0: case 35: return KindEventTransitions;                    // acked-transitions, event-enable
    case 17: case 113: case 118: case 356: return KindUnsigned;      // notification-class, time-delay(-normal), update-interval
    case 22: case 25: case 45: case 59: case 65: case 69: case 85: case 104: case 106: return KindReal;
    case 36: return KindEventState;
    case 52: return KindLimitEnable;
    case 72: case 79: case 84: case 112: case 107: return KindSmallEnum; // notify-type, object-type, polarity, system-status, segmentation
    case 75: return KindObjectId;
    case 81: case 353: case 355: case 357: return KindBoolean;
    case 103: return KindReliability;
    case 111: return KindStatusFlags;
    case 117: return KindUnits;
    case 6: case 7: case 15: case 16: case 33: case 34: case 114: case 115: case 116: return KindUnsigned32;
    case 62: case 74: case 98: case 120: case 139: case 155: case 73: case 11: return KindUnsigned;
    case 130: return KindTimeStamp;
    case 56: case 57: return KindDateTime; // local-date, local-time
    default: return KindText;              // texts, lists and arrays
    }
}

bool IsArrayProperty(unsigned int property)
{
    switch (property) {
    case 76: case 87: case 110: case 130: case 351: case 352: case 371: case 4: case 46: return true;
    default: return false;
    }
}

using PropertyRows = std::vector<BACnetObjectProperty>;

// The rows of a type: each property with its common kind, then the type's
// own kinds over them, sorted by identifier.
PropertyRows MakeRows(std::initializer_list<unsigned int> properties,
                      std::initializer_list<std::pair<unsigned int, uint8_t>> kinds = {})
{
    PropertyRows rows;
    for (unsigned int property : properties)
        rows.push_back({static_cast<uint16_t>(property), static_cast<uint8_t>(IsArrayProperty(property) ? 1 : 0),
                        CommonKind(property)});
    for (auto const& kind : kinds)
        for (BACnetObjectProperty& row : rows)
            if (row.m_PropertyId == kind.first)
                row.m_ValueKind = kind.second;
    std::sort(rows.begin(), rows.end(),
              [](BACnetObjectProperty const& a, BACnetObjectProperty const& b) { return a.m_PropertyId < b.m_PropertyId; });
    rows.erase(std::unique(rows.begin(), rows.end(),
                           [](BACnetObjectProperty const& a, BACnetObjectProperty const& b) {
                               return a.m_PropertyId == b.m_PropertyId;
                           }),
               rows.end());
    return rows;
}

// Properties every object has, and those of intrinsic reporting.
#define ZV_BACNET_CORE 28, 75, 77, 79, 168, 371
#define ZV_BACNET_STATUS 36, 81, 103, 111
#define ZV_BACNET_REPORTING 0, 17, 35, 72, 113, 130, 351, 352, 353, 354, 355, 356
#define ZV_BACNET_ANALOG_LIMITS 25, 45, 52, 59
#define ZV_BACNET_COMMANDABLE 87, 104

std::array<PropertyRows, BACnetObjectPropertyTable::ObjectTypeCount> BuildTable()
{
    std::array<PropertyRows, BACnetObjectPropertyTable::ObjectTypeCount> table;
    // analog-input, -output, -value
    table[0] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, ZV_BACNET_REPORTING, ZV_BACNET_ANALOG_LIMITS, 22, 31, 65,
                         69, 85, 106, 117, 118, 357});
    table[1] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, ZV_BACNET_REPORTING, ZV_BACNET_ANALOG_LIMITS,
                         ZV_BACNET_COMMANDABLE, 22, 31, 65, 69, 85, 106, 117, 357},
                        {{85, KindReal}, {104, KindReal}});
    table[2] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, ZV_BACNET_REPORTING, ZV_BACNET_ANALOG_LIMITS,
                         ZV_BACNET_COMMANDABLE, 22, 65, 69, 85, 117, 357},
                        {{85, KindReal}, {104, KindReal}});
    // binary-input, -output, -value: present-value and alarm-value are
    // enumerations of one value.
    std::initializer_list<std::pair<unsigned int, uint8_t>> const binaryKinds = {
        {85, KindSmallEnum}, {104, KindSmallEnum}, {6, KindSmallEnum}, {84, KindSmallEnum}, {33, KindDateTime},
        {34, KindUnsigned32}, {114, KindDateTime}, {115, KindDateTime}, {116, KindDateTime}, {15, KindUnsigned32},
        {16, KindUnsigned32}};
    table[3] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, ZV_BACNET_REPORTING, 4, 6, 15, 16, 31, 33, 34, 46, 84, 85,
                         114, 115, 116, 357},
                        binaryKinds);
    table[4] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, ZV_BACNET_REPORTING, ZV_BACNET_COMMANDABLE, 4, 15, 16,
                         31, 33, 34, 40, 46, 66, 67, 84, 85, 114, 115, 116, 357},
                        binaryKinds);
    table[5] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, ZV_BACNET_REPORTING, ZV_BACNET_COMMANDABLE, 4, 6, 15, 16,
                         33, 34, 40, 46, 66, 67, 85, 114, 115, 116, 357},
                        binaryKinds);
    // device
    table[8] = MakeRows({ZV_BACNET_CORE, 10, 11, 12, 24, 30, 44, 55, 56, 57, 58, 62, 63, 64, 70, 73, 76, 96, 97, 98,
                         107, 112, 119, 120, 121, 139, 152, 153, 154, 155, 157},
                        {{96, KindList}, {97, KindList}, {119, KindUnsigned}, {12, KindText}, {44, KindText},
                         {55, KindUnsigned}, {58, KindText}, {70, KindText}, {121, KindText}, {155, KindUnsigned},
                         {63, KindSmallEnum}, {64, KindSmallEnum}, {24, KindBoolean}, {10, KindUnsigned},
                         {11, KindUnsigned}});
    // multi-state input, output, value: present-value is a state number.
    std::initializer_list<std::pair<unsigned int, uint8_t>> const multiStateKinds = {
        {85, KindUnsigned}, {104, KindUnsigned}, {74, KindUnsigned}, {7, KindList}, {39, KindList}, {110, KindList}};
    table[13] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, ZV_BACNET_REPORTING, 7, 31, 39, 74, 85, 110, 357},
                         multiStateKinds);
    table[14] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, ZV_BACNET_REPORTING, ZV_BACNET_COMMANDABLE, 31, 40, 74,
                          85, 110, 357},
                         multiStateKinds);
    table[19] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, ZV_BACNET_REPORTING, ZV_BACNET_COMMANDABLE, 7, 39, 74, 85,
                          110, 357},
                         multiStateKinds);
    return table;
}

std::array<PropertyRows, BACnetObjectPropertyTable::ObjectTypeCount> const& Table()
{
    static std::array<PropertyRows, BACnetObjectPropertyTable::ObjectTypeCount> const table = BuildTable();
    return table;
}

} // namespace

BACnetObjectPropertyTable const g_ObjectProperties;

BACnetObjectPropertyList BACnetObjectPropertyTable::GetObjectProperties(unsigned int objectType) const
{
    if (objectType >= ObjectTypeCount)
        return {};
    PropertyRows const& rows = Table()[objectType];
    return {rows.data(), rows.size()};
}

BACnetObjectProperty const* BACnetObjectPropertyTable::FindPropertyById(unsigned int objectType,
                                                                       unsigned int propertyId) const
{
    BACnetObjectPropertyList const list = GetObjectProperties(objectType);
    BACnetObjectProperty const* end = list.m_pProperties + list.m_Count;
    BACnetObjectProperty const* found = std::lower_bound(
        list.m_pProperties, end, propertyId,
        [](BACnetObjectProperty const& row, unsigned int id) { return row.m_PropertyId < id; });
    return found != end && found->m_PropertyId == propertyId ? found : nullptr;
}

unsigned int BACnetObjectPropertyTable::GetValueSizeEstimate(unsigned int valueKind)
{
    switch (valueKind) {
    case 0: case 3: case 8: case 16: case 21: case 27: case 38: case 39: return 5;
    case 2: case 5: case 6: case 9: case 32: return 3;
    case 4: case 10: case 11: return 3; // bit strings of 4, 2 and 3 bits
    case 7: return 1;
    case 12: case 24: case 28: case 74: return 2;
    case 14: return 13;
    case 113: case 148: return 10;
    default: return UnknownSize;
    }
}

unsigned int BACnetObjectPropertyTable::EstimateValueSize(unsigned int objectType, unsigned int propertyId) const
{
    BACnetObjectProperty const* row = FindPropertyById(objectType, propertyId);
    if (row == nullptr || row->m_bArray != 0)
        return UnknownSize;
    return GetValueSizeEstimate(row->m_ValueKind);
}
