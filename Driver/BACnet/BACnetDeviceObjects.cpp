/*
 * Holds what is known about a BACnet device and about the standard object types. The object list
 * maps identifiers to names and back, is filled through AddObject, and travels to and from a tag
 * file in one binary layout that the load and save methods must keep in step. The device
 * information stores the address and protocol facts used to direct messages and to match their
 * senders. The property table is built once, on the first lookup, with the rows of a type sorted
 * by property number; searches, size estimates and value types all rest on that order and on the
 * kind stored in a row.
 */
#include "BACnetDeviceObjects.h"

#include "BACnetEnumMetadata.h"
#include "BACnetValue.h"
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
    // The first entry for an identifier wins: adding it again, even with another name, changes
    // neither the list nor the name index.
    if (at != m_Objects.end() && at->first == identifier)
        return;
    // The position from lower_bound is the right hint for a new key, so the tree is not searched a
    // second time.
    Object& object = m_Objects.emplace_hint(at, identifier, Object{})->second;
    // An identifier packs the object type into its top 10 bits and the instance into the low 22.
    // For example 0x02000005 gives type 8 and instance 5.
    object.m_Type = identifier >> 22;
    object.m_Instance = identifier & 0x3FFFFF;
    object.m_Name = name;
    // The name index has to be filled together with the list, because FindObject looks only here.
    m_Names.emplace(name, identifier);
}

// Looks a name up in the index and takes the type from the identifier itself, without visiting
// m_Objects. When the name is unknown, both output arguments keep their old values.
bool BACnetDeviceObjects::FindObject(std::string const& name, uint32_t& identifier, unsigned int& type) const
{
    auto const found = m_Names.find(name);
    if (found == m_Names.end())
        return false;
    identifier = found->second;
    type = identifier >> 22;
    return true;
}

// List and index are emptied together; a name left behind would make FindObject return an
// identifier that the list no longer holds.
void BACnetDeviceObjects::Clear()
{
    m_DatabaseRevision = 0;
    m_Objects.clear();
    m_Names.clear();
}

// Layout: version, database revision, object count, then identifier and name for each object. Type
// and instance are not written, since AddObject derives them from the identifier.
// LoadDeviceObjectList reads the fields in the same order and widths, so a change here needs the
// same change there and a new FileVersion.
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

// A position at or past the end gives 0; a plain subtraction of unsigned numbers would wrap to a
// huge count there.
unsigned int BACnetBytesLeft(CBinaryInput& in)
{
    unsigned int const length = in.GetLength();
    unsigned int const position = in.Tell();
    return length > position ? length - position : 0;
}

} // namespace

// Adds to whatever the list already holds, so a caller wanting just the stored objects clears it
// first, as InitialiseDeviceObjectList does. Errors leave as exceptions, and objects added up to
// that point remain.
void BACnetDeviceObjects::LoadDeviceObjectList(CBinaryInput& in)
{
    unsigned short version = 0;
    in >> version;
    // Checked before a member is touched, so a stream of another version leaves the object as it
    // was.
    if (version != FileVersion)
        throw std::invalid_argument("Bad version");
    unsigned int revision = 0;
    unsigned int count = 0;
    in >> revision >> count;
    // Set before the objects are read, so the revision stays even when a later read throws.
    m_DatabaseRevision = revision;
    // A count the remaining bytes cannot hold is read as "until the end".
    unsigned int const fits = BACnetBytesLeft(in) / BACnetCachedObjectMinimumSize;
    // With 50 bytes left at most 10 objects fit. A count of 3 is taken at its word and reading
    // stops after 3, while a count of 1000 switches to reading until no byte is left. The loop is
    // thus bounded by the data and not by a damaged count.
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
        // The bytes left are measured again, because reading the identifier has moved the position
        // since the top of the loop. The smaller of that and MaxStringCodePoints limits the name.
        in.ReadWString(std::min(BACnetBytesLeft(in), CBinaryInput::MaxStringCodePoints), name);
        AddObject(identifier, name);
    }
}

// Replaces the list by the one stored under the extension. It is cleared first, so without a
// collection, a file or any content the result is an empty list with revision 0, not the previous
// device's objects.
void BACnetDeviceObjects::InitialiseDeviceObjectList(TagFileCollection* files, std::string const& extension)
{
    Clear();
    if (files == nullptr)
        return;
    // Two versions are in play: ObjectListTagFileVersion goes with the tag file, FileVersion
    // stands at the start of its content and is checked by LoadDeviceObjectList.
    TagFile* file = files->FindCreateTagFile(extension, ObjectListTagFileVersion);
    if (file == nullptr || file->GetContent().IsEmpty())
        return;
    // The reader belongs to this function and is released on every path, also when loading throws.
    // The string length format must be the one FlushDeviceObjectList writes with.
    std::unique_ptr<CBinaryInput> in(file->GetContent().GetBinaryInput(BinaryStringLength7Bit));
    if (in == nullptr)
        return;
    try {
        // A wrong version arrives here as an exception too; the list then stays empty with
        // revision 0.
        LoadDeviceObjectList(*in);
    } catch (std::exception const&) {
        // The objects read before the fault stay; the next object query
        // replaces the file.
    }
}

// Writes the list under the same extension, tag file version and string format that
// InitialiseDeviceObjectList reads. Without a collection or a file it does nothing and reports
// nothing.
void BACnetDeviceObjects::FlushDeviceObjectList(TagFileCollection* files, std::string const& extension) const
{
    if (files == nullptr)
        return;
    TagFile* file = files->FindCreateTagFile(extension, ObjectListTagFileVersion);
    if (file == nullptr)
        return;
    // The whole list is put together in memory first, so the tag file is handed complete content
    // in one call.
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    SaveDeviceObjectList(out);
    file->UpdateGeneratedTagFile(out);
}

// One line per object in identifier order. The identifier is printed as at least seven hex digits:
// type 8, instance 5 appears as 2000005h.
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
    // Cut to the size of the storage, so the copy below cannot run past it, whatever length the
    // caller passes.
    m_DestinationLength = std::min<unsigned int>(length, sizeof m_Destination);
    // Zeroed before the copy so that a shorter address leaves no bytes of the previous one behind.
    // The source must therefore be a different object from m_Destination.
    m_Destination = ZVSocketAddress{};
    std::memcpy(&m_Destination, &address, m_DestinationLength);
    // Emptied before the lookup, so the name of the former address cannot stay on if the lookup
    // writes none.
    m_HostName.clear();
    ZVSocket::ZVGetNameInfo(&m_Destination, m_DestinationLength, m_HostName);
}

void BACnetDeviceInformation::SetNetworkAddress(BACnetDeviceAddress const& address)
{
    m_NetworkAddress = address;
    m_bHasNetworkAddress = true;
}

// The length is written even when it is 0, while the address bytes follow only if there are some.
// The network address is a separate part, added once SetNetworkAddress has been called.
void BACnetDeviceInformation::SetDestinationInMessageSendHints(MessageHintsSend& hints) const
{
    hints.SetIntValue(2, static_cast<int>(m_DestinationLength));
    if (m_DestinationLength > 0)
        hints.WriteToBinaryDataBlob(&m_Destination, m_DestinationLength);
    if (m_bHasNetworkAddress)
        m_NetworkAddress.WriteToMessageHintsSend(true, hints);
}

// Tells whether a received message came from the configured device. As long as no destination is
// set, every sender is accepted, even a null address.
bool BACnetDeviceInformation::IsFromDestination(void const* address, unsigned int length) const
{
    if (m_DestinationLength == 0)
        return true;
    // This also guarantees that the comparisons below stay within both addresses, as
    // m_DestinationLength never exceeds the storage.
    if (length != m_DestinationLength || address == nullptr)
        return false;
    auto const* a = static_cast<sockaddr const*>(address);
    // For IPv4 just port and address count. sockaddr_in ends in padding that may differ between
    // two copies of the same endpoint, so comparing all bytes could reject a genuine reply. Both
    // sides are in network byte order and need no conversion.
    if (a->sa_family == AF_INET && m_Destination.m_Address.sa_family == AF_INET) {
        auto const* in = static_cast<sockaddr_in const*>(address);
        return in->sin_port == m_Destination.m_IPv4.sin_port &&
               in->sin_addr.s_addr == m_Destination.m_IPv4.sin_addr.s_addr;
    }
    // Other address families must agree in every byte of the given length.
    return std::memcmp(address, &m_Destination, length) == 0;
}

// False until SetProtocolVersion has been called, so an unqueried device counts as not supporting
// it. Afterwards 1.13 gives false, 1.14 gives true, and so does 2.0 whatever its revision.
bool BACnetDeviceInformation::SupportsPropertyList() const
{
    return m_bProtocolRead && (m_ProtocolVersion >= 2 || m_ProtocolRevision > 13);
}

// Sets the flag that SupportsPropertyList and DumpDeviceInformation need to tell a version that
// was read from one that is still unknown.
void BACnetDeviceInformation::SetProtocolVersion(unsigned int version, unsigned int revision)
{
    m_ProtocolVersion = version;
    m_ProtocolRevision = revision;
    m_bProtocolRead = true;
}

// The blank is added even if one part is empty, so an empty vendor gives a text that starts with a
// blank.
void BACnetDeviceInformation::SetVendorAndModel(std::string const& vendor, std::string const& model)
{
    m_VendorModel = vendor + " " + model;
}

// A null log makes this a no-op. Facts that may be missing are printed as "None" or "Not
// Available", so the number of lines is the same for each device.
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

// Value kinds: what a property's value is on the wire. The numbers are the
// size classes of GetValueSizeEstimate; a kind it does not know (texts,
// lists, bit strings of any length, constructed values) is estimated at
// UnknownSize.
enum BACnetValueKind : uint8_t {
    // GetValueSizeEstimate tests the bare numbers, so renumbering a kind here moves it to another
    // size class. KindReal, 3, yields 5 bytes there; KindText, 1, matches no case and ends at
    // UnknownSize.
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
    KindSigned = 21,
    KindDate = 27,
    KindEnum = 32,
    KindTime = 38,
    KindDateTime = 113,
    KindDouble = 148,
};

// The kind of a property wherever its kind does not depend on the object
// type; the types override the rest (present-value above all).
uint8_t CommonKind(unsigned int property)
{
    // A property can stand in one group only, as a repeated case label does not compile. One that
    // is in no group becomes KindText, the cautious answer: its size is unknown and
    // GetStandardValueType returns false for it.
    switch (property) {
    case 0: case 1: case 35:
        return KindEventTransitions; // acked-transitions, ack-required, event-enable
    case 10: case 11: case 17: case 42: case 62: case 63: case 64: case 73: case 74: case 88: case 98: case 113:
    case 118: case 120: case 124: case 128: case 134: case 139: case 146: case 147: case 148: case 153: case 155:
    case 162: case 167: case 177: case 178: case 180: case 182: case 186: case 191: case 195: case 204: case 213:
    case 219: case 227: case 229: case 230: case 232: case 244: case 253: case 255: case 273: case 274: case 283:
    case 285: case 289: case 290: case 294: case 297: case 301: case 309: case 326: case 339: case 341: case 356:
    case 366: case 369: case 377: case 381: case 393: case 394: case 399: case 403: case 404: case 412: case 419:
    case 425: case 437: case 438: case 443: case 444: case 446: case 458: case 465: case 469: case 476: case 483:
    case 493: case 503: case 506:
        return KindUnsigned;
    // Present-value (85) and 104 count as real here, which suits the analog types. A type whose
    // values are of another kind has to override them.
    case 14: case 21: case 22: case 25: case 26: case 34: case 45: case 49: case 59: case 61: case 65: case 68: case 69:
    case 85: case 93: case 104: case 106: case 108: case 125: case 135: case 136: case 151: case 156: case 176:
    case 188: case 215: case 375: case 376: case 379: case 382: case 383: case 384: case 390: case 420: case 454:
    case 460:
        return KindReal;
    case 36:
        return KindEventState;
    case 52:
        return KindLimitEnable;
    case 37: case 41: case 72: case 79: case 84: case 90: case 92: case 100: case 107: case 112: case 158:
    case 160: case 161: case 163: case 164: case 196: case 197: case 208: case 226: case 231: case 233: case 235:
    case 260: case 261: case 263: case 264: case 275: case 296: case 300: case 318: case 338: case 359: case 370:
    case 378: case 385: case 395: case 398: case 408: case 417: case 426: case 427: case 435: case 448: case 453:
    case 456: case 457: case 462: case 467: case 477: case 482:
        return KindSmallEnum;
    case 75: case 183: case 459: case 468: case 473: case 474:
        return KindObjectId;
    case 9: case 13: case 24: case 47: case 81: case 99: case 133: case 144: case 193: case 205: case 271: case 282:
    case 287: case 291: case 292: case 295: case 298: case 308: case 344: case 353: case 355: case 357: case 360:
    case 365: case 373: case 386: case 397: case 402: case 410: case 413: case 416: case 422: case 442: case 452:
    case 478: case 479: case 497: case 505:
        return KindBoolean;
    case 103:
        return KindReliability;
    case 111: case 347:
        return KindStatusFlags;
    case 20: case 27: case 50: case 82: case 94: case 117: case 455:
        return KindUnits;
    case 6: case 15: case 33: case 66: case 67: case 126: case 137: case 140: case 141: case 145: case 173:
    case 323:
        return KindUnsigned32;
    case 119: case 267: case 319:
        return KindSigned;
    case 130: case 157: case 203: case 250:
        return KindTimeStamp;
    case 56:
        return KindDate;
    case 57:
        return KindTime;
    case 16: case 71: case 114: case 115: case 142: case 143: case 149: case 150: case 179: case 189: case 192:
    case 254: case 270: case 278: case 280: case 281: case 340:
        return KindDateTime;
    default:
        return KindText; // texts, lists and constructed values
    }
}

// BACnetARRAY properties: a read without an index returns every element.
bool IsArrayProperty(unsigned int property)
{
    // The array flag outranks the kind: 130 has the kind KindTimeStamp with a size of its own, yet
    // as an array it is estimated at UnknownSize. Property 2 is listed for the command type;
    // BuildTable resets the flag for the loop type.
    switch (property) {
    case 2: case 3: case 7: case 39: case 76: case 86: case 87: case 110: case 123: case 130:
    case 154: case 169: case 172: case 209: case 210: case 220: case 221: case 228: case 246: case 256: case 257:
    case 258: case 259: case 288: case 302: case 304: case 305: case 343: case 345: case 346: case 351: case 352:
    case 363: case 367: case 368: case 371: case 396: case 406: case 421: case 430: case 434: case 441: case 447:
    case 449: case 450: case 451: case 464: case 472: case 475: case 480: case 486: case 494: case 495: case 496:
    case 504:
        return true;
    default:
        return false;
    }
}

using PropertyRows = std::vector<BACnetObjectProperty>;
using KindOverrides = std::initializer_list<std::pair<unsigned int, uint8_t>>;

// The rows of a type: each property with its common kind, then the type's
// own kinds over them, sorted by identifier.
PropertyRows MakeRows(std::initializer_list<unsigned int> properties, KindOverrides kinds = {})
{
    // Takes the property numbers in any order. An override for a property the type does not have
    // simply finds no row, which lets several types share one set of overrides.
    PropertyRows rows;
    for (unsigned int property : properties)
        rows.push_back({static_cast<uint16_t>(property), static_cast<uint8_t>(IsArrayProperty(property) ? 1 : 0),
                        CommonKind(property)});
    // For the calendar, 85 enters with KindReal from CommonKind and leaves with KindBoolean. This
    // runs before duplicates are dropped, so repeated rows get the same kind and it does not
    // matter which of them survives.
    for (auto const& kind : kinds)
        for (BACnetObjectProperty& row : rows)
            if (row.m_PropertyId == kind.first)
                row.m_ValueKind = kind.second;
    // FindPropertyById searches by halving and relies on this order. Rows changed later must keep
    // their property number.
    std::sort(rows.begin(), rows.end(),
              [](BACnetObjectProperty const& a, BACnetObjectProperty const& b) { return a.m_PropertyId < b.m_PropertyId; });
    // Must follow the sort, since std::unique compares neighbours only. It lets a type's list
    // repeat a property that one of its groups already brings.
    rows.erase(std::unique(rows.begin(), rows.end(),
                           [](BACnetObjectProperty const& a, BACnetObjectProperty const& b) {
                               return a.m_PropertyId == b.m_PropertyId;
                           }),
               rows.end());
    return rows;
}

// Properties every object has (identity, description, profile, tags,
// auditing), the status group, those of intrinsic event reporting, the
// analog limits and those of a commandable value.
#define ZV_BACNET_CORE 28, 75, 77, 79, 168, 371, 485, 486, 498, 501
// These groups expand to bare comma-separated numbers, so they make sense only inside a braced
// list. Adding a number to one adds that property to each type using the group.
#define ZV_BACNET_STATUS 36, 81, 103, 111
#define ZV_BACNET_REPORTING 0, 17, 35, 72, 113, 130, 351, 352, 353, 354, 355, 356, 357
#define ZV_BACNET_ANALOG_LIMITS 25, 45, 52, 59, 388, 389
#define ZV_BACNET_COMMANDABLE 87, 104, 430, 431, 432, 433, 434
// Shared by the trend-log, event-log and trend-log-multiple types; audit-log lists its own smaller
// selection.
#define ZV_BACNET_LOG 126, 131, 133, 137, 140, 141, 142, 143, 144, 145, 173

// The index is the object type number, the same value as the top 10 bits of an identifier. An
// entry that is not assigned stays an empty vector, so its properties count as unknown. The
// highest index written is 62, so ObjectTypeCount has to be at least 63.
std::array<PropertyRows, BACnetObjectPropertyTable::ObjectTypeCount> BuildTable()
{
    std::array<PropertyRows, BACnetObjectPropertyTable::ObjectTypeCount> table;
    // analog-input, -output, -value
    table[0] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, ZV_BACNET_REPORTING, ZV_BACNET_ANALOG_LIMITS, 22, 31, 65,
                         69, 85, 106, 117, 118, 387},
                        {{387, KindReal}});
    // CommonKind has no case for 387, so without this override it would be KindText and its size
    // unknown.
    table[1] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, ZV_BACNET_REPORTING, ZV_BACNET_ANALOG_LIMITS,
                         ZV_BACNET_COMMANDABLE, 22, 31, 65, 69, 85, 106, 117, 387},
                        {{387, KindReal}});
    // Unlike input and output it has no 387, so it needs no overrides.
    table[2] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, ZV_BACNET_REPORTING, ZV_BACNET_ANALOG_LIMITS,
                         ZV_BACNET_COMMANDABLE, 22, 65, 69, 85, 106, 117});
    // binary-input, -output, -value: present-value and alarm-value are
    // enumerations of one value.
    KindOverrides const binaryKinds = {{6, KindSmallEnum}, {85, KindSmallEnum}, {104, KindSmallEnum},
                                       {40, KindSmallEnum}, {387, KindSmallEnum}};
    // Of the shared overrides, 40 and 104 find no row in this type and have no effect. 85 changes
    // from KindReal to KindSmallEnum, which lowers its estimate from 5 bytes to 2.
    table[3] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, ZV_BACNET_REPORTING, 4, 6, 15, 16, 31, 33, 46, 84, 85,
                         114, 115, 387},
                        binaryKinds);
    table[4] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, ZV_BACNET_REPORTING, ZV_BACNET_COMMANDABLE, 4, 15, 16,
                         31, 33, 40, 46, 66, 67, 84, 85, 114, 115, 387},
                        binaryKinds);
    table[5] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, ZV_BACNET_REPORTING, ZV_BACNET_COMMANDABLE, 4, 6, 15, 16,
                         33, 46, 66, 67, 85, 114, 115},
                        binaryKinds);
    // calendar: present-value tells whether today is in the date list
    table[6] = MakeRows({ZV_BACNET_CORE, 23, 85, 103}, {{85, KindBoolean}});
    // command: present-value is the number of the action being written
    table[7] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, ZV_BACNET_REPORTING, 2, 3, 9, 47, 85, 433},
                        {{85, KindUnsigned}});
    // device
    table[8] = MakeRows({ZV_BACNET_CORE, 5, 10, 11, 12, 24, 30, 44, 56, 57, 58, 62, 63, 64, 70, 73, 76, 96, 97, 98,
                         107, 112, 116, 119, 120, 121, 122, 139, 152, 153, 154, 155, 157, 167, 169, 170, 171, 172,
                         193, 195, 196, 202, 203, 204, 206, 338, 339, 340, 341, 372, 481, 507});
    // event-enrollment
    table[9] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_REPORTING, 36, 37, 78, 83, 103, 111, 358, 359},
                        {{37, KindSmallEnum}});
    // file
    table[10] = MakeRows({ZV_BACNET_CORE, 13, 41, 42, 43, 71, 99, 141}, {{141, KindUnsigned}});
    // group: present-value is the list of the members' values
    table[11] = MakeRows({ZV_BACNET_CORE, 53, 85}, {{85, KindList}});
    // loop: the action is direct or reverse
    table[12] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, ZV_BACNET_REPORTING, 2, 14, 19, 20, 21, 22, 26, 27, 34,
                          49, 50, 60, 61, 68, 82, 85, 88, 93, 94, 108, 109, 118, 390},
                         {{2, KindSmallEnum}});
    // ...and a single value there, where a command's actions are an array.
    for (BACnetObjectProperty& row : table[12])
        if (row.m_PropertyId == 2)
            row.m_bArray = 0;
    // multi-state input, output, value: present-value is a state number.
    KindOverrides const multiStateKinds = {{85, KindUnsigned}, {104, KindUnsigned}, {40, KindUnsigned},
                                           {387, KindUnsigned}};
    table[13] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, ZV_BACNET_REPORTING, 7, 31, 39, 74, 85, 110, 387},
                         multiStateKinds);
    // As a commandable type it has 104 besides 85. Both are overridden to unsigned, since
    // CommonKind would call them real.
    table[14] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, ZV_BACNET_REPORTING, ZV_BACNET_COMMANDABLE, 31, 40, 74,
                          85, 110, 387},
                         multiStateKinds);
    // notification-class
    table[15] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, 1, 17, 86, 102});
    // program
    table[16] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, ZV_BACNET_REPORTING, 29, 48, 90, 91, 92, 100});
    // schedule: present-value is of any type
    table[17] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, ZV_BACNET_REPORTING, 32, 38, 54, 85, 88, 123, 174},
                         {{85, KindText}});
    // averaging
    table[18] = MakeRows({ZV_BACNET_CORE, 78, 124, 125, 135, 136, 146, 147, 148, 149, 150, 151});
    // multi-state-value
    table[19] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, ZV_BACNET_REPORTING, ZV_BACNET_COMMANDABLE, 7, 39, 74, 85,
                          110},
                         multiStateKinds);
    // trend-log
    table[20] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, ZV_BACNET_REPORTING, ZV_BACNET_LOG, 127, 128, 132, 134,
                          193, 195, 197, 205});
    // life-safety point and zone: present-value is a life-safety state
    KindOverrides const lifeSafetyKinds = {{85, KindSmallEnum}, {164, KindSmallEnum}};
    // CommonKind already makes 164 a small enumeration, so in effect only 85 changes. The lighting
    // output further down needs 164 as a real and overrides it.
    table[21] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, ZV_BACNET_REPORTING, 7, 31, 39, 85, 117, 156, 158, 159,
                          160, 161, 162, 163, 164, 166, 175},
                         lifeSafetyKinds);
    table[22] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, ZV_BACNET_REPORTING, 7, 31, 39, 85, 158, 159, 160, 161,
                          163, 164, 165, 166, 175},
                         lifeSafetyKinds);
    // accumulator: counts, so present-value and its limits are unsigned
    table[23] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, ZV_BACNET_REPORTING, 31, 45, 52, 59, 65, 85, 117, 182,
                          183, 184, 185, 186, 187, 190, 191, 192},
                         {{45, KindUnsigned}, {59, KindUnsigned}, {65, KindUnsigned}, {85, KindUnsigned},
                          {190, KindUnsigned}});
    // pulse-converter
    table[24] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, ZV_BACNET_REPORTING, ZV_BACNET_ANALOG_LIMITS, 22, 85,
                          117, 176, 177, 178, 179, 180, 181, 188, 189});
    // event-log
    table[25] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, ZV_BACNET_REPORTING, ZV_BACNET_LOG});
    // global-group: present-value holds the members' values
    table[26] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, ZV_BACNET_REPORTING, 85, 127, 128, 345, 346, 347, 348,
                          349, 350},
                         {{85, KindList}});
    // trend-log-multiple
    table[27] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, ZV_BACNET_REPORTING, ZV_BACNET_LOG, 132, 134, 193, 195,
                          197, 205});
    // load-control: present-value is the shed state
    table[28] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, ZV_BACNET_REPORTING, 85, 133, 142, 212, 213, 214, 215,
                          218, 219, 220, 221},
                         {{85, KindSmallEnum}});
    // structured-view
    table[29] = MakeRows({ZV_BACNET_CORE, 207, 208, 209, 210, 487, 488, 489, 490, 491});
    // access-door: present-value is the door value
    table[30] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, ZV_BACNET_REPORTING, ZV_BACNET_COMMANDABLE, 7, 39, 85,
                          226, 227, 228, 229, 230, 231, 232, 233, 234, 235},
                         {{85, KindSmallEnum}, {104, KindSmallEnum}});
    // timer: present-value counts down in milliseconds
    table[31] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, ZV_BACNET_REPORTING, 7, 54, 65, 69, 85, 88, 106, 189,
                          270, 393, 394, 395, 396, 397, 398},
                         {{65, KindUnsigned}, {69, KindUnsigned}, {85, KindUnsigned}, {106, KindUnsigned}});
    // access-credential
    table[32] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, ZV_BACNET_REPORTING, 244, 254, 255, 256, 257, 258, 259,
                          262, 263, 264, 267, 270, 271, 275, 276, 281, 289, 303, 306, 308, 319, 323, 364});
    // access-point
    table[33] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, ZV_BACNET_REPORTING, 245, 246, 247, 248, 249, 250, 251,
                          252, 253, 255, 258, 259, 260, 261, 272, 273, 274, 282, 283, 285, 289, 300, 301, 309, 320,
                          321, 322, 326},
                         {{247, KindSmallEnum}, {322, KindUnsigned}});
    // access-rights
    table[34] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, 133, 252, 288, 302, 323});
    // access-user
    table[35] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, 159, 265, 286, 310, 311, 317, 318, 323});
    // access-zone
    table[36] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, ZV_BACNET_REPORTING, 7, 266, 268, 269, 277, 278, 279,
                          280, 287, 290, 291, 292, 294, 295, 296, 297, 298, 323});
    // credential-data-input: present-value is an authentication factor
    table[37] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, ZV_BACNET_REPORTING, 85, 189, 304, 305},
                         {{85, KindText}, {189, KindTimeStamp}});
    // 38 is reserved: no object type.
    // bitstring-value and characterstring-value: present-value of any length
    table[39] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, ZV_BACNET_REPORTING, ZV_BACNET_COMMANDABLE, 7, 85, 342,
                          343},
                         {{85, KindText}, {104, KindText}});
    // A type with the commandable group whose present-value is not real must override 104 along
    // with 85; otherwise 104 would keep KindReal and be reported as a real number of 5 bytes.
    table[40] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, ZV_BACNET_REPORTING, ZV_BACNET_COMMANDABLE, 7, 39, 85},
                         {{85, KindText}, {104, KindText}});
    // date, time and date-time values and patterns
    KindOverrides const dateKinds = {{85, KindDate}, {104, KindDate}};
    // The plain and the pattern types share these sets. Date and time are estimated at 5 bytes,
    // the combination at 10.
    KindOverrides const timeKinds = {{85, KindTime}, {104, KindTime}};
    KindOverrides const dateTimeKinds = {{85, KindDateTime}, {104, KindDateTime}};
    table[41] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, ZV_BACNET_COMMANDABLE, 85}, dateKinds);
    table[42] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, ZV_BACNET_COMMANDABLE, 85}, dateKinds);
    table[43] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, ZV_BACNET_COMMANDABLE, 85, 344}, dateTimeKinds);
    table[44] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, ZV_BACNET_COMMANDABLE, 85, 344}, dateTimeKinds);
    // integer-value: signed; positive-integer-value: unsigned;
    // large-analog-value: double
    table[45] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, ZV_BACNET_REPORTING, ZV_BACNET_COMMANDABLE,
                          ZV_BACNET_ANALOG_LIMITS, 22, 65, 69, 85, 106, 117},
                         {{22, KindUnsigned}, {25, KindUnsigned}, {45, KindSigned}, {59, KindSigned},
                          {65, KindSigned}, {69, KindSigned}, {85, KindSigned}, {104, KindSigned},
                          {106, KindSigned}, {388, KindSigned}, {389, KindSigned}});
    // Each numeric property needs its own override here, as CommonKind gives real for most of them
    // and KindText for 388 and 389. A double is estimated at 10 bytes, twice a real.
    table[46] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, ZV_BACNET_REPORTING, ZV_BACNET_COMMANDABLE,
                          ZV_BACNET_ANALOG_LIMITS, 22, 65, 69, 85, 106, 117},
                         {{22, KindDouble}, {25, KindDouble}, {45, KindDouble}, {59, KindDouble},
                          {65, KindDouble}, {69, KindDouble}, {85, KindDouble}, {104, KindDouble},
                          {106, KindDouble}, {388, KindDouble}, {389, KindDouble}});
    // KindText leaves the size of both values open and gives them no standard type.
    table[47] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, ZV_BACNET_COMMANDABLE, 85},
                         {{85, KindText}, {104, KindText}});
    table[48] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, ZV_BACNET_REPORTING, ZV_BACNET_COMMANDABLE,
                          ZV_BACNET_ANALOG_LIMITS, 22, 65, 69, 85, 106, 117},
                         {{22, KindUnsigned}, {25, KindUnsigned}, {45, KindUnsigned}, {59, KindUnsigned},
                          {65, KindUnsigned}, {69, KindUnsigned}, {85, KindUnsigned}, {104, KindUnsigned},
                          {106, KindUnsigned}, {388, KindUnsigned}, {389, KindUnsigned}});
    table[49] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, ZV_BACNET_COMMANDABLE, 85}, timeKinds);
    table[50] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, ZV_BACNET_COMMANDABLE, 85}, timeKinds);
    // notification-forwarder
    table[51] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, 102, 360, 361, 362, 363});
    // alert-enrollment: present-value names the object that sent the alert
    table[52] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_REPORTING, 36, 85, 111}, {{85, KindObjectId}});
    // channel: present-value is of any type
    table[53] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, ZV_BACNET_REPORTING, 54, 85, 365, 366, 367, 368, 369, 370,
                          430, 431, 432, 433, 434},
                         {{85, KindText}});
    // lighting-output and binary-lighting-output
    table[54] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, ZV_BACNET_COMMANDABLE, 22, 85, 164, 373, 374, 375, 376,
                          377, 378, 379, 380, 381, 382, 383, 384, 385, 386},
                         {{164, KindReal}});
    // Reuses the binary overrides; 6 and 387 are not properties of this type, so those two entries
    // have no effect.
    table[55] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, ZV_BACNET_REPORTING, ZV_BACNET_COMMANDABLE, 15, 16, 33,
                          40, 66, 67, 84, 85, 114, 115, 373, 377, 384, 386},
                         binaryKinds);
    // network-port
    table[56] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, ZV_BACNET_REPORTING, 63, 64, 399, 400, 401, 402, 403, 404,
                          405, 406, 407, 408, 409, 410, 411, 412, 413, 414, 415, 416, 417, 418, 419, 420, 421, 422,
                          423, 424, 425, 426, 427, 428, 429, 435, 436, 437, 438, 439, 440, 441, 442, 443, 444, 445,
                          446, 482, 483},
                         {{63, KindUnsigned}, {64, KindUnsigned}});
    // elevator-group, escalator, lift
    table[57] = MakeRows({ZV_BACNET_CORE, 345, 465, 467, 470, 471, 474});
    // This type and the two next to it have no present-value, so the common kinds serve without
    // overrides.
    table[58] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, ZV_BACNET_REPORTING, 460, 461, 462, 463, 464, 468, 469,
                          473, 474, 477, 478, 479});
    table[59] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, ZV_BACNET_REPORTING, 447, 448, 449, 450, 451, 452, 453,
                          454, 455, 456, 457, 458, 459, 460, 461, 463, 464, 465, 468, 469, 472, 473, 474, 475, 476,
                          478, 480, 506});
    // staging
    table[60] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, ZV_BACNET_REPORTING, 22, 65, 69, 85, 88, 117, 492, 493,
                          494, 495, 496},
                         {{492, KindReal}});
    // audit-log and audit-reporter
    table[61] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, 126, 131, 133, 141, 145},
                         {{141, KindUnsigned32}});
    table[62] = MakeRows({ZV_BACNET_CORE, ZV_BACNET_STATUS, ZV_BACNET_REPORTING, 497, 499, 500, 503, 504, 505});
    return table;
}

#undef ZV_BACNET_CORE
#undef ZV_BACNET_STATUS
#undef ZV_BACNET_REPORTING
#undef ZV_BACNET_ANALOG_LIMITS
#undef ZV_BACNET_COMMANDABLE
#undef ZV_BACNET_LOG

// The table is built by the first call, and C++ guarantees that this happens once even if threads
// arrive together. Being local to the function, it is also ready for code that runs during static
// initialisation, whatever the order of the source files.
std::array<PropertyRows, BACnetObjectPropertyTable::ObjectTypeCount> const& Table()
{
    static std::array<PropertyRows, BACnetObjectPropertyTable::ObjectTypeCount> const table = BuildTable();
    return table;
}

} // namespace

BACnetObjectPropertyTable const g_ObjectProperties;

// Returns a view into the table, not a copy: the rows stay valid until the table is destroyed at
// program exit and must not be freed.
BACnetObjectPropertyList BACnetObjectPropertyTable::GetObjectProperties(unsigned int objectType) const
{
    // Needed because the type part of an identifier has 10 bits and can reach 1023, far past the
    // table. An unknown type yields an empty list, which the lookups treat as property not found.
    if (objectType >= ObjectTypeCount)
        return {};
    PropertyRows const& rows = Table()[objectType];
    return {rows.data(), rows.size()};
}

// Binary search over the sorted rows of the type. Returns null for an unknown type, for an
// unassigned one such as 38, and for a property the type does not have.
BACnetObjectProperty const* BACnetObjectPropertyTable::FindPropertyById(unsigned int objectType,
                                                                       unsigned int propertyId) const
{
    BACnetObjectPropertyList const list = GetObjectProperties(objectType);
    BACnetObjectProperty const* end = list.m_pProperties + list.m_Count;
    BACnetObjectProperty const* found = std::lower_bound(
        list.m_pProperties, end, propertyId,
        [](BACnetObjectProperty const& row, unsigned int id) { return row.m_PropertyId < id; });
    // lower_bound stops at the first number not below the wanted one, which may be a different
    // property: asking the calendar for 86 lands on 103. Hence the test for equality after the
    // test for the end.
    return found != end && found->m_PropertyId == propertyId ? found : nullptr;
}

// Sizes are in bytes and include the tag. They are estimates for typical values, not upper limits.
unsigned int BACnetObjectPropertyTable::GetValueSizeEstimate(unsigned int valueKind)
{
    switch (valueKind) {
    // One tag byte and four bytes of content, as for a real, an object identifier, a date or a
    // time.
    case 0: case 3: case 8: case 16: case 21: case 27: case 38: case 39: return 5;
    // One tag byte and two bytes of value, enough for numbers up to 65535; a larger one takes more
    // than estimated.
    case 2: case 5: case 6: case 9: case 32: return 3;
    case 4: case 10: case 11: return 3; // bit strings of 4, 2 and 3 bits
    // An application-tagged boolean carries its value in the tag, so nothing follows it.
    case 7: return 1;
    // A tag and a single byte, so enumeration values up to 255 fit.
    case 12: case 24: case 28: case 74: return 2;
    case 14: return 13;
    // A double has eight bytes of content, too long for the length field in the tag, so an extra
    // length byte follows: 1 + 1 + 8. A date and time is two values of 5 bytes.
    case 113: case 148: return 10;
    default: return UnknownSize;
    }
}

// For type 0, property 85 is a real and gives 5; for type 3 the same property is a small
// enumeration and gives 2. Property 130 of type 0 is an array with an unknown number of elements,
// so the answer is UnknownSize, as it is for a property the type lacks.
unsigned int BACnetObjectPropertyTable::EstimateValueSize(unsigned int objectType, unsigned int propertyId) const
{
    BACnetObjectProperty const* row = FindPropertyById(objectType, propertyId);
    if (row == nullptr || row->m_bArray != 0)
        return UnknownSize;
    return GetValueSizeEstimate(row->m_ValueKind);
}

// Maps the kind in the table to a BACnetValue type where one simple type describes the value. On
// false, type is left untouched, so the caller must test the result first.
bool BACnetObjectPropertyTable::GetStandardValueType(unsigned int objectType, unsigned int propertyId, int& type) const
{
    BACnetObjectProperty const* row = FindPropertyById(objectType, propertyId);
    // Arrays are refused whatever the kind of their elements, since a read without an index
    // returns the whole array and not one value.
    if (row == nullptr || row->m_bArray != 0)
        return false;
    switch (row->m_ValueKind) {
    case KindReal:
        type = BACnetValue::Real;
        return true;
    case KindDouble:
        type = BACnetValue::Double;
        return true;
    case KindUnsigned:
    // The two unsigned kinds differ only in their estimated size, 3 bytes against 5; the value
    // type is the same.
    case KindUnsigned32:
        type = BACnetValue::UnsignedInteger;
        return true;
    case KindSigned:
        type = BACnetValue::SignedInteger;
        return true;
    case KindBoolean:
        type = BACnetValue::Boolean;
        return true;
    // These kinds exist separately for their sizes; on the wire they are all enumerations.
    case KindEventState:
    case KindReliability:
    case KindUnits:
    case KindSmallEnum:
    case KindEnum:
        type = BACnetValue::Enumerated;
        return true;
    // Texts, lists, bit strings, object identifiers, dates, times and time stamps end here, as
    // they have no mapping above.
    default:
        return false;
    }
}
