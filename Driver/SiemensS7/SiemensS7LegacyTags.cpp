/*
 * Keeps obsolete S7 tag types loadable and converts their tags to generic I/O tags. Binding
 * references at library load builds one static LegacyType per old tag type, which registers the
 * type, its old properties and an upgrade callback. Each callback ends in UpgradeLegacyTag, which
 * reads the old values, changes the tag's type and then writes the new settings. That order
 * matters, because the old properties belong to the type the tag is leaving. The kind chosen for a
 * type steers both its property list and its conversion, so the two must agree.
 */
#include "SiemensS7LegacyTags.h"

#include "DataAddressRegs.h"
#include "DriverSiemensS7.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "SiemensS7Module.h"
#include "SiemensS7TagTypes.h"
#include "TagUpgradeContext.h"
#include "TextOutputString.h"
#include "Value.h"
#include "ZVObjPropertyGroup.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypeEnum.h"
#include "ZVObjPropertyTypeRef.h"
#include "ZVObject.h"

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr unsigned int LegacyFlags = 512;

// Given once where a type is registered and once in its upgrade function. A mismatch would make
// the upgrade read properties the type never declared, or skip some it has. Word and Dword tags
// share Other, as they need nothing beyond block and offset.
enum class LegacyKind { Analog, Digital, String, Other };

// An obsolete type with the properties its old records hold, in their
// record order: analog and string tags start with the block, offset and S7
// data type; the others with "AllowControls".
struct LegacyType {
    // Adds the properties in record order, so the sequence of the blocks below must not be
    // changed. For analog this gives MemoryBlock, Offset, S7DataType, AllowControls, RawMinScale,
    // RawMaxScale; for digital AllowControls, MemoryBlock, Offset, BitPosition. All properties
    // carry the version of the type itself.
    LegacyType(char const* name, unsigned int version, MetadataTagType& base, unsigned int description,
               MetadataTagTypeVersionChange::Callback upgrade, LegacyKind kind)
        : m_Type(g_SiemensS7Module, name, version, base, &SiemensS7Driver(), description, nullptr, LegacyFlags),
          m_Upgrade(m_Type, upgrade)
    {
        bool const typed = kind == LegacyKind::Analog || kind == LegacyKind::String;
        // AllowControls is added at one of two places, here or after the data type, and exactly
        // once for each kind.
        if (!typed)
            AddAllowControls(version);
        m_Properties.push_back(std::make_unique<CZVObjPropertyTypeRef>(
            m_Type, "MemoryBlock", version, &g_PropGroupProperties, S7_MSG_MEMORY_BLOCK_REF, 0x201,
            &MetadataSiemensS7MemoryBlock()));
        m_Properties.push_back(std::make_unique<CZVObjPropertyType>(
            m_Type, "Offset", version, &g_PropGroupProperties, S7_MSG_OFFSET, 0x1, CValue(0LL, ET_UINT)));
        // The 6 is the number of choices listed after it and must change with them. Their order
        // gives the stored numbers that AnalogItemType indexes by, from WORD as 0 to STRING as 5.
        if (kind == LegacyKind::Analog)
            m_Properties.push_back(std::make_unique<CZVObjPropertyTypeEnum>(
                m_Type, "S7DataType", version, &g_PropGroupProperties, S7_MSG_S7_DATA_TYPE, 0x1, ET_USINT, 6,
                static_cast<unsigned>(S7_MSG_TYPE_WORD), static_cast<unsigned>(S7_MSG_TYPE_DWORD),
                static_cast<unsigned>(S7_MSG_TYPE_INT), static_cast<unsigned>(S7_MSG_TYPE_DINT),
                static_cast<unsigned>(S7_MSG_TYPE_REAL), static_cast<unsigned>(S7_MSG_TYPE_STRING)));
        // A different list with 13 choices, so the same number means another type than in an
        // analog tag: 2 is WORD here but INT there. The upgrade does not read this property for
        // string tags, so AnalogItemType never sees these numbers.
        if (kind == LegacyKind::String)
            m_Properties.push_back(std::make_unique<CZVObjPropertyTypeEnum>(
                m_Type, "S7DataType", version, &g_PropGroupProperties, S7_MSG_S7_DATA_TYPE, 0x1, ET_USINT, 13,
                static_cast<unsigned>(S7_MSG_TYPE_BOOL), static_cast<unsigned>(S7_MSG_TYPE_BYTE),
                static_cast<unsigned>(S7_MSG_TYPE_WORD), static_cast<unsigned>(S7_MSG_TYPE_DWORD),
                static_cast<unsigned>(S7_MSG_TYPE_INT), static_cast<unsigned>(S7_MSG_TYPE_DINT),
                static_cast<unsigned>(S7_MSG_TYPE_REAL), static_cast<unsigned>(S7_MSG_TYPE_TIME),
                static_cast<unsigned>(S7_MSG_TYPE_DATE), static_cast<unsigned>(S7_MSG_TYPE_TIME_OF_DAY),
                static_cast<unsigned>(S7_MSG_TYPE_DATE_AND_TIME), static_cast<unsigned>(S7_MSG_TYPE_CHAR),
                static_cast<unsigned>(S7_MSG_TYPE_STRING)));
        if (typed)
            AddAllowControls(version);
        if (kind == LegacyKind::Digital)
            m_Properties.push_back(std::make_unique<CZVObjPropertyType>(m_Type, "BitPosition", version,
                                                                        &g_PropGroupProperties, S7_MSG_BIT_POSITION,
                                                                        0x1, CValue(0LL, ET_USINT)));
        if (kind == LegacyKind::Analog) {
            m_Properties.push_back(std::make_unique<CZVObjPropertyType>(m_Type, "RawMinScale", version,
                                                                        &m_GroupScaling, S7_MSG_RAW_MIN_SCALE, 0x1,
                                                                        CValue(0LL, ET_DINT)));
            // The defaults 0 to 65535 span the full range of an unsigned 16-bit value, the item
            // type that a WORD tag is given.
            m_Properties.push_back(std::make_unique<CZVObjPropertyType>(m_Type, "RawMaxScale", version,
                                                                        &m_GroupScaling, S7_MSG_RAW_MAX_SCALE, 0x1,
                                                                        CValue(65535LL, ET_DINT)));
        }
    }

    void AddAllowControls(unsigned int version)
    {
        m_Properties.push_back(std::make_unique<CZVObjPropertyType>(
            m_Type, "AllowControls", version, &g_PropGroupProperties, S7_MSG_ALLOW_CONTROLS, 0x1, CValue(false)));
    }

    // Declared first because the properties and the upgrade entry are built with a reference to
    // it; members are destroyed in reverse order, so it also outlives them.
    MetadataTagType m_Type;
    // Used by the two raw scale properties of analog types, though each LegacyType has one. It
    // must stay above m_Properties so that it outlives the properties holding its address.
    CZVObjPropertyGroup m_GroupScaling{g_SiemensS7Module, S7_MSG_GROUP_INTEGER_SCALING, 12, 0};
    // Holds pointers, not objects, so a property keeps its address while the vector grows.
    std::vector<std::unique_ptr<CZVObjPropertyType>> m_Properties;
    MetadataTagTypeVersionChange m_Upgrade;
};

// The I/O item type of an analog tag's old S7 data type (WORD, DWORD, INT,
// DINT, REAL, STRING): 16-bit unsigned, 32-bit unsigned, 16-bit signed,
// 32-bit signed, 32-bit floating point; anything else 16-bit unsigned.
constexpr unsigned char ItemTypeFloat = 6;

// Uses the old number as an index: 2 (INT) gives 1 and 4 (REAL) gives 6. STRING, as 5, lies past
// the five entries and gets 0, as does a damaged or unknown value, so no number reads outside the
// array.
unsigned char AnalogItemType(unsigned int s7DataType)
{
    constexpr unsigned char itemTypes[] = {0, 3, 1, 4, ItemTypeFloat};
    return s7DataType < sizeof itemTypes ? itemTypes[s7DataType] : 0;
}

// Converts one tag in three stages: collect the old values, change the type, write the new
// properties. It gives up without touching the tag when the context has no object, and writes
// nothing when the type change is refused.
void UpgradeLegacyTag(CTagUpgradeContext& context, char const* newType, LegacyKind kind)
{
    CZVObject* tag = context.GetObject();
    if (tag == nullptr)
        return;
    // Old properties are read by the version the record was saved with, so it is passed to each
    // read.
    unsigned int const oldVersion = context.GetOldVersion();
    std::string block;
    tag->GetPropertyValue(oldVersion, "MemoryBlock", block);
    std::string item;
    // The pointer is owned here and may be null, when no address could be obtained from the block.
    // The tag is then still converted, but with an empty item name.
    std::unique_ptr<DataAddressRegs> address(
        context.GetRegisterBlockDataAddressFromDataTag("MemoryBlock", "MemoryAddress"));
    if (address) {
        unsigned int offset = 0;
        tag->GetPropertyValue(oldVersion, "Offset", offset);
        // Moves the block's start address on to the tag's own data. With a block starting at byte
        // 100, Offset 10 and BitPosition 3, a digital tag ends at byte 110, bit 3; the other kinds
        // stop at byte 110.
        address->AddBytes(static_cast<int>(offset));
        if (kind == LegacyKind::Digital) {
            unsigned int bit = 0;
            tag->GetPropertyValue(oldVersion, "BitPosition", bit);
            address->AddBits(static_cast<int>(bit));
        }
        CTextOutputString text;
        address->PrintAddressUsingDefaultPrecision(text);
        item = text.GetString();
    }
    // The zeros remain if a property cannot be read, which would mean a WORD with an empty raw
    // range.
    unsigned int dataType = 0;
    double rawMinimum = 0;
    double rawMaximum = 0;
    if (kind == LegacyKind::Analog) {
        tag->GetPropertyValue(oldVersion, "S7DataType", dataType);
        tag->GetPropertyValue(oldVersion, "RawMinScale", rawMinimum);
        tag->GetPropertyValue(oldVersion, "RawMaxScale", rawMaximum);
    }
    // The point of no return: whatever is needed from the old type must have been read above this
    // line.
    if (!context.ChangeTagType(newType))
        return;
    // Both names are written for every kind, and for tags other than analog this completes the
    // conversion.
    tag->SetConfigurationProperty("IODataSource", CValue(block.c_str(), ET_WSTRING));
    tag->SetConfigurationProperty("IOItemName", CValue(item.c_str(), ET_WSTRING));
    if (kind != LegacyKind::Analog)
        return;
    unsigned char const itemType = AnalogItemType(dataType);
    tag->SetConfigurationProperty("IOItemType", CValue(itemType));
    // Floating-point values keep no raw range, so the scale properties are left as the new type
    // has them. The other item types go on to the scaling below.
    if (itemType == ItemTypeFloat)
        return;
    tag->SetConfigurationProperty("RawScaleConversion", CValue(static_cast<unsigned char>(1)));
    // One value object serves both limits. The old limits were DINT and the new ones are LREAL,
    // which holds every 32-bit integer exactly.
    CValue scale(ET_LREAL);
    scale.SetDouble(rawMinimum);
    tag->SetConfigurationProperty("RawScaleMin", scale);
    scale.SetDouble(rawMaximum);
    tag->SetConfigurationProperty("RawScaleMax", scale);
}

// Registers the obsolete types when the library loads.
[[maybe_unused]] MetadataTagType const& g_AnalogAtLoad = MetadataSiemensS7TagAnalog();
[[maybe_unused]] MetadataTagType const& g_DigitalAtLoad = MetadataSiemensS7TagDigital();
[[maybe_unused]] MetadataTagType const& g_DwordAtLoad = MetadataSiemensS7TagDword();
[[maybe_unused]] MetadataTagType const& g_StringAtLoad = MetadataSiemensS7TagString();
[[maybe_unused]] MetadataTagType const& g_WordAtLoad = MetadataSiemensS7TagWord();

} // namespace

// The static is built on the first call, which the reference above makes at library load, and each
// later call returns the same type. Building it is what registers the type, so without that
// reference an old configuration could be read before the type is known. The four functions below
// work alike.
MetadataTagType& MetadataSiemensS7TagAnalog()
{
    static LegacyType type("SiemensS7TagAnalog", 104, MetadataTagDataPointAnalog(), S7_MSG_TAG_ANALOG,
                           UpgradeSiemensS7TagAnalog, LegacyKind::Analog);
    return type.m_Type;
}

MetadataTagType& MetadataSiemensS7TagDigital()
{
    static LegacyType type("SiemensS7TagDigital", 104, MetadataTagDigital(), S7_MSG_TAG_DIGITAL,
                           UpgradeSiemensS7TagDigital, LegacyKind::Digital);
    return type.m_Type;
}

MetadataTagType& MetadataSiemensS7TagDword()
{
    // Registered with version 308 where the other types have 104; its properties take the same
    // number.
    static LegacyType type("SiemensS7TagDword", 308, MetadataTagDword(), S7_MSG_TAG_DWORD, UpgradeSiemensS7TagDword,
                           LegacyKind::Other);
    return type.m_Type;
}

MetadataTagType& MetadataSiemensS7TagString()
{
    static LegacyType type("SiemensS7TagString", 104, MetadataTagString(), S7_MSG_TAG_STRING,
                           UpgradeSiemensS7TagString, LegacyKind::String);
    return type.m_Type;
}

MetadataTagType& MetadataSiemensS7TagWord()
{
    static LegacyType type("SiemensS7TagWord", 104, MetadataTagWord(), S7_MSG_TAG_WORD, UpgradeSiemensS7TagWord,
                           LegacyKind::Other);
    return type.m_Type;
}

// The callback registered with the type. The name passed here is the generic type the tag becomes,
// and the kind must match the one in the registration; the same holds for the callbacks below.
void UpgradeSiemensS7TagAnalog(CTagUpgradeContext& context)
{
    UpgradeLegacyTag(context, "IODataTagAnalog", LegacyKind::Analog);
}

void UpgradeSiemensS7TagDigital(CTagUpgradeContext& context)
{
    UpgradeLegacyTag(context, "IODataTagDigital", LegacyKind::Digital);
}

void UpgradeSiemensS7TagDword(CTagUpgradeContext& context)
{
    UpgradeLegacyTag(context, "IODataTagDword", LegacyKind::Other);
}

void UpgradeSiemensS7TagString(CTagUpgradeContext& context)
{
    UpgradeLegacyTag(context, "IODataTagString", LegacyKind::String);
}

void UpgradeSiemensS7TagWord(CTagUpgradeContext& context)
{
    UpgradeLegacyTag(context, "IODataTagWord", LegacyKind::Other);
}
