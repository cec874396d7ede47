#pragma once

// Configuration blocks of tags: their layout by (configuration version, tag
// type), the block itself with its table of texts, and how a block is built
// from a tag's property values.
//
// A configuration block is the base configuration of the version (its first
// byte is the tag's user-rights zone), then the fields of the type's saved
// property types: the properties of each type from the one below the tag base
// down to the type itself, each in registration order, those the version has.
// Fields are packed, sized by GetFieldTypeInformation. A pointer field holds
// a PointerValue that refers to an entry of the block's text table.
#include "DriverKitExport.h"
#include "ElementaryType.h"
#include "TagBytesMemory.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class CColourValue;
class CMetadataTagAlarm;
class CMetadataTagTimer;
class CValue;
class CZVModule;
class CZVObjPropertyType;
class MetadataTagType;
struct PointerValue;

// Size of the base configuration for a configuration version. One table in
// the code; a row never changes once files with its version exist.
DRIVERKIT_API unsigned int GetSizeOfTagBaseConfigStr(unsigned int version);

class DRIVERKIT_API MetadataTagMemoryLayout {
public:
    struct Field {
        unsigned int m_PropertyId;
        std::string m_Name;
        ElementaryType m_ElemType;      // POINTER for a pointer field
        ElementaryType m_ElementType;   // a pointer field's value type, else ET_UNDEFINED
        unsigned int m_Size;
        unsigned int m_Offset;
        CZVModule const* m_pModule;
        CZVObjPropertyType const* m_pProperty;
    };

    // The configuration layout of type at version.
    MetadataTagMemoryLayout(unsigned int version, MetadataTagType const& type);

    unsigned int GetVersion() const { return m_Version; }
    unsigned int GetBaseSize() const { return m_BaseSize; }
    unsigned int GetTotalSize() const { return m_TotalSize; }
    std::vector<Field> const& GetFields() const { return m_Fields; }
    // The field named exactly name, or null.
    Field const* FindField(std::string const& name) const;

private:
    unsigned int m_Version;
    unsigned int m_BaseSize;
    unsigned int m_TotalSize = 0;
    std::vector<Field> m_Fields;
};

// The run-time data block of a run-time data type: the header (i64 time in
// ms at 0, u16 quality at 8), the value fields from 10 (the data type's
// property types as in a configuration layout), then one alarm record per
// alarm of each condition (416 bytes, its u32 sequence number, 4 bytes kept
// zero: ZVAlarmData::BlockSize), then one
// 16-byte record per timer the version has. That is the total size. A data
// type that is not of fixed size adds its array after it: the last field,
// of type COMPOSITE with the element type recorded, at the total size and of
// size 0; a block holds (block size - total size) / element size elements.
class DRIVERKIT_API MetadataTagDataLayout {
public:
    static constexpr unsigned int TimeOffset = 0;
    static constexpr unsigned int QualityOffset = 8;
    static constexpr unsigned int HeaderSize = 10;
    static constexpr unsigned int AlarmRecordSize = 416;
    static constexpr unsigned int AlarmRecordStride = AlarmRecordSize + 8;
    static constexpr unsigned int TimerRecordSize = 16;

    struct Alarm {
        unsigned int m_Offset;
        CMetadataTagAlarm const* m_pCondition;
        unsigned int m_Index;   // within the condition's count
    };
    struct Timer {
        unsigned int m_Offset;
        CMetadataTagTimer const* m_pTimer;
    };

    // Throws std::invalid_argument for an array whose element type has no
    // size: no block could say how many elements it holds.
    MetadataTagDataLayout(unsigned int version, MetadataTagType const& dataType);

    std::vector<MetadataTagMemoryLayout::Field> const& GetFields() const { return m_Fields; }
    std::vector<Alarm> const& GetAlarmsInOrder() const { return m_Alarms; }
    std::vector<Timer> const& GetTimers() const { return m_Timers; }
    unsigned int GetTotalSize() const { return m_TotalSize; }
    bool IsFixedSize() const { return m_ElementSize == 0; }
    // The array field; null for a fixed size.
    MetadataTagMemoryLayout::Field const* GetVariableArray() const
    {
        return IsFixedSize() ? nullptr : &m_Fields.back();
    }
    unsigned int GetVariableArrayElementSize() const { return m_ElementSize; }

private:
    void AddRecordsAt(unsigned int version, MetadataTagType const& type, size_t position);

    std::vector<MetadataTagMemoryLayout::Field> m_Fields;
    std::vector<Alarm> m_Alarms;
    std::vector<Timer> m_Timers;
    unsigned int m_TotalSize = HeaderSize;
    unsigned int m_ElementSize = 0;
};

// Layouts built once per (version, type) and kept for the process. A layout
// that cannot be built throws and leaves nothing behind.
class DRIVERKIT_API MetadataTagMemoryLayoutCache {
public:
    MetadataTagMemoryLayout const& GetMemoryLayoutForMetadataTagType(unsigned int version,
                                                                      MetadataTagType const& type);
    MetadataTagDataLayout const& GetDataLayoutForMetadataTagType(unsigned int version,
                                                                  MetadataTagType const& dataType);

private:
    using Key = std::pair<unsigned int, MetadataTagType const*>;
    std::mutex m_Lock;
    std::map<Key, std::unique_ptr<MetadataTagMemoryLayout>> m_Layouts;
    std::map<Key, std::unique_ptr<MetadataTagDataLayout>> m_DataLayouts;
};

// Logic programs read the block through a memory reference (TagBytesMemory).
class DRIVERKIT_API TagConfiguration : public TagBytesMemory {
public:
    TagConfiguration(unsigned int version, std::vector<uint8_t> bytes, std::vector<std::string> texts);
    TagConfiguration(TagConfiguration const&) = default;
    TagConfiguration& operator=(TagConfiguration const&) = default;
    TagConfiguration(TagConfiguration&&) = default;
    TagConfiguration& operator=(TagConfiguration&&) = default;
    virtual ~TagConfiguration() = default;

    unsigned int GetVersion() const { return m_Version; }
    // The whole block, base configuration first.
    uint8_t const* GetTagConfiguration() const { return m_Bytes.data(); }
    unsigned int GetSize() const { return static_cast<unsigned int>(m_Bytes.size()); }
    uint8_t GetUserRightsZone() const { return m_Bytes.empty() ? 0 : m_Bytes[0]; }

    // The text a pointer field refers to: false, text empty, for a null or
    // unknown reference.
    bool LookupString(PointerValue const& pointer, std::string& text) const;
    bool LookupWString(PointerValue const& pointer, std::string& text) const;
    // The referred text parsed as a colour; false (colour unchanged) when
    // there is no text or it is not a colour.
    bool LookupStringAndParseColourValue(PointerValue const& pointer, CColourValue& colour) const;
    // The pointer stored at offset of the block (null beyond its end).
    PointerValue GetPointerAt(unsigned int offset) const;

    // Where the block sits in the tag tree: the tag's full name, its parent's
    // full name and the parent's block (null for the root and for a block not
    // yet placed). The tag database keeps them; they are not in the bytes.
    std::string const& GetFullName() const { return m_FullName; }
    void SetFullName(std::string name) { m_FullName = std::move(name); }
    std::string const& GetParentFullName() const { return m_ParentFullName; }
    void SetParentFullName(std::string name) { m_ParentFullName = std::move(name); }
    TagConfiguration* GetParentConfiguration() const { return m_pParent; }
    void SetParentConfiguration(TagConfiguration* parent) { m_pParent = parent; }
    // When the configuration was last set (tag-data time, ms): the time a tag
    // without run-time data reports for its value.
    int64_t GetTimestamp() const { return m_Timestamp; }
    void SetTimestamp(int64_t milliseconds) { m_Timestamp = milliseconds; }

protected:
    // The block is replaced only under the configuration write lock, which
    // logic's readers exclude: no lock of its own.
    std::unique_lock<std::mutex> LockBytes() const override { return {}; }
    uint8_t const* GetBytes(size_t& length) const override
    {
        length = m_Bytes.size();
        return m_Bytes.data();
    }

private:
    unsigned int m_Version;
    std::vector<uint8_t> m_Bytes;
    std::vector<std::string> m_Texts;
    std::string m_FullName;
    std::string m_ParentFullName;
    TagConfiguration* m_pParent = nullptr;
    int64_t m_Timestamp = 0;
};

// Builds a configuration block from property values by name; a property
// without a value takes its default. A value whose type does not fit its
// field leaves the field at its default; a text longer than its field is cut
// at a code-point boundary. Equal values always build equal bytes.
DRIVERKIT_API TagConfiguration BuildTagConfiguration(MetadataTagMemoryLayout const& layout, uint8_t userRightsZone,
                                                     std::map<std::string, CValue> const& values);

// Copies the field named name (laid out by layout, the tag type's at the
// configuration's version) out of the block; false, out unchanged, when the
// layout has no such field of that size or the block is too short for it.
DRIVERKIT_API bool ReadTagConfigurationField(MetadataTagMemoryLayout const& layout,
                                             TagConfiguration const& configuration, char const* name, void* out,
                                             unsigned int size);
