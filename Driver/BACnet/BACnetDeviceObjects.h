#pragma once

// What the driver knows of one BACnet device: its objects (identifier and
// name), how to address it and which services it supports, and the table of
// properties each standard object type has.
#include "BACnetDeviceAddress.h"
#include "ZVSocket.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CBinaryInput;
class CBinaryOutput;
class COutputLog;
class CTextOutput;
class MessageHintsSend;
class TagFileCollection;

// The object-list cache: objects by identifier (type in the high 10 bits,
// instance in the low 22) and by name.
class BACnetDeviceObjects {
public:
    struct Object {
        unsigned int m_Type = 0;
        unsigned int m_Instance = 0;
        std::string m_Name;
    };

    static constexpr unsigned int MakeObjectIdentifier(unsigned int type, unsigned int instance)
    {
        return (type << 22) | (instance & 0x3FFFFF);
    }

    // An identifier already present is ignored; the name map keeps the
    // first object of each name.
    void AddObject(uint32_t identifier, std::string const& name);
    // The identifier and type of the object of that name; false when absent.
    bool FindObject(std::string const& name, uint32_t& identifier, unsigned int& type) const;

    void Clear();

    // The cache file: u16 version 1, u32 database revision, u32 count, then
    // per object (ascending identifier) u32 identifier and its name as a
    // stream string.
    static constexpr unsigned short FileVersion = 1;
    // The version at which the device type offers its "ObjectList" file.
    static constexpr unsigned int ObjectListTagFileVersion = 378;
    void SaveDeviceObjectList(CBinaryOutput& out) const;
    // Adds the file's objects to the list. A version other than 1 throws
    // std::invalid_argument("Bad version"); a file cut short throws the
    // input's end-of-data exception with the objects read so far kept. A
    // count larger than the bytes left could hold is never trusted: the
    // objects are read until the input ends.
    void LoadDeviceObjectList(CBinaryInput& in);
    // The list from the tag's file of that extension (made when missing);
    // a file that cannot be read leaves the objects read before it failed.
    void InitialiseDeviceObjectList(TagFileCollection* files, std::string const& extension);
    // Stores the list as the tag's generated file of that extension.
    void FlushDeviceObjectList(TagFileCollection* files, std::string const& extension) const;
    void PrintDeviceObjectList(CTextOutput& out) const;

    uint32_t GetDatabaseRevision() const { return m_DatabaseRevision; }
    void SetDatabaseRevision(uint32_t revision) { m_DatabaseRevision = revision; }
    size_t GetObjectCount() const { return m_Objects.size(); }
    std::map<uint32_t, Object> const& GetObjects() const { return m_Objects; }

private:
    uint32_t m_DatabaseRevision = 0;
    std::map<uint32_t, Object> m_Objects;
    std::map<std::string, uint32_t> m_Names;
};

// What the discovery learns of a device.
class BACnetDeviceInformation {
public:
    static constexpr unsigned int ServiceReadPropertyMultiple = 14;
    static constexpr unsigned int ServiceReadRange = 35;

    // The device's socket address (from its I-Am).
    void SetDestination(ZVSocketAddress const& address, unsigned int length);
    void SetNetworkAddress(BACnetDeviceAddress const& address);
    bool HasNetworkAddress() const { return m_bHasNetworkAddress; }
    // Network 0 without MAC bytes when the device sent none.
    BACnetDeviceAddress const& GetNetworkAddress() const { return m_NetworkAddress; }
    // Int hint 2 = the address length, the socket address in the hints'
    // blob, then the network address when there is one.
    void SetDestinationInMessageSendHints(MessageHintsSend& hints) const;
    bool HasDestination() const { return m_DestinationLength > 0; }
    // True when the address is the device's (or no destination is known).
    bool IsFromDestination(void const* address, unsigned int length) const;
    ZVSocketAddress const& GetDestination() const { return m_Destination; }
    unsigned int GetDestinationLength() const { return m_DestinationLength; }

    bool SupportsReadPropertyMultiple() const { return m_bReadPropertyMultiple; }
    void SetSupportsReadPropertyMultiple(bool supported) { m_bReadPropertyMultiple = supported; }
    bool SupportsReadRange() const { return m_bReadRange; }
    void SetSupportsReadRange(bool supported) { m_bReadRange = supported; }
    // Protocol version 2 or more, or revision above 13, once both were read.
    bool SupportsPropertyList() const;
    void SetProtocolVersion(unsigned int version, unsigned int revision);

    unsigned int GetMaxAPDULengthAccepted() const { return m_MaxAPDU; }
    void SetMaxAPDULengthAccepted(unsigned int length) { m_MaxAPDU = length; }
    void SetVendorAndModel(std::string const& vendor, std::string const& model);
    std::string const& GetVendorAndModel() const { return m_VendorModel; }
    unsigned int m_Segmentation = 0;
    uint32_t m_DatabaseRevision = 1;
    uint32_t m_ObjectCount = 1;

    void DumpDeviceInformation(COutputLog* log) const;

private:
    ZVSocketAddress m_Destination{};
    unsigned int m_DestinationLength = 0;
    std::string m_HostName;
    bool m_bHasNetworkAddress = false;
    BACnetDeviceAddress m_NetworkAddress;
    bool m_bReadPropertyMultiple = false;
    bool m_bReadRange = false;
    std::string m_VendorModel;
    unsigned int m_MaxAPDU = 256;
    bool m_bProtocolRead = false;
    unsigned int m_ProtocolVersion = 1;
    unsigned int m_ProtocolRevision = 0;
};

// The properties of the standard object types, sorted by identifier within
// each type. The value kind gives the size a value takes in a reply.
struct BACnetObjectProperty {
    uint16_t m_PropertyId;
    uint8_t m_bArray;
    uint8_t m_ValueKind;
};

struct BACnetObjectPropertyList {
    BACnetObjectProperty const* m_pProperties = nullptr;
    size_t m_Count = 0;
};

class BACnetObjectPropertyTable {
public:
    static constexpr unsigned int ObjectTypeCount = 63;
    // Estimate for a value of unknown or variable size.
    static constexpr unsigned int UnknownSize = 255;

    // The type's properties; empty for a type outside the table or one
    // without an entry.
    BACnetObjectPropertyList GetObjectProperties(unsigned int objectType) const;
    // Bisection within the type's list; null when absent.
    BACnetObjectProperty const* FindPropertyById(unsigned int objectType, unsigned int propertyId) const;
    // The bytes a value of the kind takes in a reply.
    static unsigned int GetValueSizeEstimate(unsigned int valueKind);
    // The estimate of one property of an object type (UnknownSize when
    // the property is not in the table).
    unsigned int EstimateValueSize(unsigned int objectType, unsigned int propertyId) const;
    // The application type (BACnetValue::Type) the standard gives a single
    // value of the property: Real, Double, Unsigned Integer, Signed Integer,
    // Boolean or Enumerated. False for a property outside the table, an
    // array, or one of another kind (texts, bit strings, constructed values).
    bool GetStandardValueType(unsigned int objectType, unsigned int propertyId, int& type) const;
};

extern BACnetObjectPropertyTable const g_ObjectProperties;
