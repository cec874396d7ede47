/*
 * Registers the abstract tag types for data points, alarms, channels, PLC devices and register
 * blocks, along with the data types that hold their run-time values. Constant row tables describe
 * properties and fields, and a KitType turns them into registrations and owns the results. Each
 * accessor keeps its KitType in a local static, so the first call registers the type after the
 * base and data types it names, and exit destroys them in reverse. The size functions restate the
 * layouts of the data point kinds as plain numbers, so rows and sizes have to agree.
 */
#include "MetadataTagKinds.h"

#include "DriverKitModule.h"
#include "MetadataTagBase.h"
#include "MetadataTagSqlColumns.h"
#include "MetadataTagType.h"
#include "Value.h"
#include "ZVModule.h"
#include "ZVObjPropertyType.h"

#include <array>
#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

namespace {

constexpr unsigned int Editable = CZVObjPropertyType::FlagCanEdit;
constexpr unsigned int EditableText = CZVObjPropertyType::FlagCanEdit | CZVObjPropertyType::FlagIsPointer;
// A number format: an editable text held through a pointer, checked by
// validation type 15.
constexpr unsigned int NumberFormat = 0x0F008011;
// Run-time data fields: never part of a configuration, not dynamic fields.
constexpr unsigned int DataField = CZVObjPropertyType::FlagNoSave | CZVObjPropertyType::FlagNotDynamicField;
// In the tables below one field per run-time type carries this flag: Value, ChannelState or
// DeviceState.
constexpr unsigned int CanonicalDataField = DataField | CZVObjPropertyType::FlagIsCanonical;

// One property a kit type registers. A row with a length is an inline text
// of that many characters; otherwise the default is the text (STRING,
// WSTRING) or the number converted to the type.
struct PropertyRow {
    char const* m_pName;
    unsigned int m_Version;
    CZVObjPropertyGroup* m_pGroup;
    unsigned int m_DescriptionId;
    unsigned int m_Flags;
    ElementaryType m_Type;
    // Above zero this selects the inline text constructor, and the two default columns after it
    // are ignored.
    int m_Length;
    // One double column serves LREAL, integer, time and BOOL rows. Other than for LREAL it is cut
    // to a whole number, so a fraction would be lost.
    double m_Number;
    // Read only for text rows of length 0, which therefore need a non-null pointer here. Numeric
    // rows may leave it null.
    char const* m_pText;
};

// Builds the property object for one row. The constructor receives the type it belongs to, and the
// caller owns the result, which must be destroyed before that type.
std::unique_ptr<CZVObjPropertyType> MakeProperty(MetadataTagType& type, PropertyRow const& row)
{
    if (row.m_Length > 0)
        return std::make_unique<CZVObjPropertyType>(type, row.m_pName, row.m_Version, row.m_pGroup,
                                                    row.m_DescriptionId, row.m_Flags, row.m_Type, row.m_Length);
    // The default has to carry the row's exact element type, since the constructor used below gets
    // no separate type argument. ReplyTimeout, for example, becomes the integer 1000 tagged
    // ET_TIME, while MaxScale goes through SetDouble as 100.0.
    CValue value(row.m_Type);
    if (row.m_Type == ET_STRING || row.m_Type == ET_WSTRING)
        value.SetString(row.m_pText, row.m_Type);
    else if (row.m_Type == ET_LREAL)
        value.SetDouble(row.m_Number);
    else
        value.SetInteger(static_cast<long long>(row.m_Number), row.m_Type);
    return std::make_unique<CZVObjPropertyType>(type, row.m_pName, row.m_Version, row.m_pGroup, row.m_DescriptionId,
                                                row.m_Flags, value);
}

// An abstract kit type (no driver, no help link, no flags) with its
// properties in row order and, for a data point kind, the binding to its
// run-time data type.
struct KitType {
    // Declared first so that it is constructed before, and destroyed after, the registrations that
    // refer to it.
    MetadataTagType m_Type;
    std::vector<std::unique_ptr<CZVObjPropertyType>> m_Properties;
    // Stays null for a type that binds no run-time data type of its own.
    std::unique_ptr<CMetadataTagRuntimeDataType> m_DataType;
    std::vector<std::unique_ptr<CMetadataTagFunction>> m_Columns;

    // Registers the type at version 100, then its properties, its data binding and its SQL
    // columns, in that order. The tables are only read during construction, and the defaults let
    // simple types pass nothing but a name, a base and a description.
    KitType(char const* name, MetadataTagType& base, unsigned int descriptionId,
            std::initializer_list<std::span<PropertyRow const>> tables = {}, MetadataTagType* dataType = nullptr,
            std::span<MetadataTagSqlColumn const> columns = {})
        : m_Type(g_DriverKitModule, name, 100, base, nullptr, descriptionId, nullptr, 0)
    {
        // Tables are taken in the order given and rows from top to bottom. For the analog data
        // type this gives Value, UnforcedValue, Forced and so on, with ValueLimited last, so
        // swapping two tables would reorder the fields.
        for (std::span<PropertyRow const> rows : tables)
            for (PropertyRow const& row : rows)
                m_Properties.push_back(MakeProperty(m_Type, row));
        if (dataType != nullptr)
            m_DataType = std::make_unique<CMetadataTagRuntimeDataType>(m_Type, *dataType);
        m_Columns = MetadataTagSqlColumns::Register(m_Type, columns);
    }
    // Undoes the constructor's steps in reverse: columns, then the data binding, then the
    // properties. Member destruction alone would not promise the order of elements inside each
    // vector.
    ~KitType()
    {
        while (!m_Columns.empty())
            m_Columns.pop_back();
        m_DataType.reset();
        while (!m_Properties.empty())
            m_Properties.pop_back();   // in reverse order of registration
    }
};

// The configuration properties of the data points. They are part of the
// configuration file format: a row never changes once files with its
// version exist; a new property gets a new row with a later version.
constexpr PropertyRow g_DataPointProperties[] = {
    {"HistoricEnable", 100, &g_PropGroupHistoricStore, DK_MSG_PROP_HISTORIC_ENABLE, Editable, ET_BOOL, 0, 0, nullptr},
    {"TemporaryTrendInterval", 100, &g_PropGroupProperties, DK_MSG_PROP_TEMPORARY_TREND_INTERVAL, Editable, ET_TIME,
     0, 3600000, nullptr},
};
// DisplayFormat carries version 373 where the other rows have 100. The analog configuration size
// grows at that same version.
constexpr PropertyRow g_AnalogProperties[] = {
    {"Units", 100, &g_PropGroupProperties, DK_MSG_PROP_UNITS, EditableText, ET_WSTRING, 0, 0, ""},
    {"MinScale", 100, &g_PropGroupProperties, DK_MSG_PROP_MIN_SCALE, Editable, ET_LREAL, 0, 0.0, nullptr},
    {"MaxScale", 100, &g_PropGroupProperties, DK_MSG_PROP_MAX_SCALE, Editable, ET_LREAL, 0, 100.0, nullptr},
    {"DisplayDigits", 100, &g_PropGroupProperties, DK_MSG_PROP_DISPLAY_DIGITS, Editable, ET_USINT, 0, 3, nullptr},
    {"DisplayFormat", 373, &g_PropGroupProperties, DK_MSG_PROP_DISPLAY_FORMAT, NumberFormat, ET_WSTRING, 0, 0, ""},
};
// Both texts are held through pointers, so their length does not change the size of the
// configuration block.
constexpr PropertyRow g_DigitalProperties[] = {
    {"TextState0", 100, &g_PropGroupProperties, DK_MSG_PROP_TEXT_STATE0, EditableText, ET_WSTRING, 0, 0, "Off"},
    {"TextState1", 100, &g_PropGroupProperties, DK_MSG_PROP_TEXT_STATE1, EditableText, ET_WSTRING, 0, 0, "On"},
};

// The fields of a data point kind's run-time data block, after the header:
// the value at offset 10 and the source's value while the tag is forced (a
// length: texts of that many UTF-16 code units), then what every kind
// records, then the kind's own.
constexpr std::array<PropertyRow, 2> ValueFields(ElementaryType type, int length)
{
    // The rows fill both the number 0 and the text "", so the same pair works for numeric and text
    // types; MakeProperty picks the one that fits. Both rows share type and length, which lets the
    // unforced value hold whatever the value can.
    return {{
        {"Value", 100, &g_PropGroupData, DK_MSG_FIELD_VALUE, CanonicalDataField, type, length, 0, ""},
        {"UnforcedValue", 100, &g_PropGroupData, DK_MSG_FIELD_UNFORCED_VALUE, DataField, type, length, 0, ""},
    }};
}
constexpr auto g_AnalogValueFields = ValueFields(ET_LREAL, 0);
constexpr auto g_DigitalValueFields = ValueFields(ET_BOOL, 0);
constexpr auto g_DwordValueFields = ValueFields(ET_UDINT, 0);
constexpr auto g_LwordValueFields = ValueFields(ET_ULINT, 0);
// The only kind with a length, so its two values are inline texts inside the data block and not
// pointers.
constexpr auto g_StringValueFields = ValueFields(ET_WSTRING, 160);
constexpr auto g_WordValueFields = ValueFields(ET_UINT, 0);
constexpr PropertyRow g_DataPointFields[] = {
    {"Forced", 100, &g_PropGroupData, DK_MSG_FIELD_FORCED, DataField, ET_BOOL, 0, 0, nullptr},
    {"UnforcedQuality", 100, &g_PropGroupData, DK_MSG_FIELD_UNFORCED_QUALITY, DataField, ET_UINT, 0, 0, nullptr},
    {"UnforcedTimestamp", 100, &g_PropGroupData, DK_MSG_FIELD_UNFORCED_TIMESTAMP, DataField, ET_DATE_AND_TIME, 0, 0,
     nullptr},
    {"ConfigErrorCode", 100, &g_PropGroupData, DK_MSG_FIELD_CONFIG_ERROR_CODE, DataField, ET_USINT, 0, 0, nullptr},
    {"StatusColor", 100, &g_PropGroupData, DK_MSG_FIELD_STATUS_COLOR, DataField, ET_DWORD, 0, 0, nullptr},
    {"LastChangeTime", 100, &g_PropGroupData, DK_MSG_FIELD_LAST_CHANGE_TIME, DataField, ET_DATE_AND_TIME, 0, 0,
     nullptr},
};
// Numeric kinds: whether the last value was limited to the tag's scale or to
// the kind's range.
constexpr PropertyRow g_NumericFields[] = {
    {"ValueLimited", 100, &g_PropGroupData, DK_MSG_FIELD_VALUE_LIMITED, DataField, ET_BOOL, 0, 0, nullptr},
};
// The digital kind: the colour its blinking state shows and whether it is in
// the blink phase, for the value shown and for the source's value while
// forced.
constexpr PropertyRow g_DigitalFields[] = {
    {"BlinkColor", 100, &g_PropGroupData, DK_MSG_FIELD_BLINK_COLOR, DataField, ET_DWORD, 0, 0, nullptr},
    {"UnforcedBlinkColor", 100, &g_PropGroupData, DK_MSG_FIELD_UNFORCED_BLINK_COLOR, DataField, ET_DWORD, 0, 0,
     nullptr},
    {"BlinkState", 100, &g_PropGroupData, DK_MSG_FIELD_BLINK_STATE, DataField, ET_BOOL, 0, 0, nullptr},
    {"UnforcedBlinkState", 100, &g_PropGroupData, DK_MSG_FIELD_UNFORCED_BLINK_STATE, DataField, ET_BOOL, 0, 0,
     nullptr},
};

// The size of each data point kind's part of the configuration block: the
// fields of the rows above that the version has. Rows by ascending first
// version; part of the configuration file format, never changed once files
// with the version exist.
struct ConfigSizeRow {
    unsigned int m_FirstVersion;
    // The table below is filled by position, so the order of these members decides which kind each
    // number belongs to.
    unsigned int m_Analog, m_Digital, m_Dword, m_Lword, m_String, m_Word;
};
// The 9 covers the two properties common to the data points. Digital adds 16 for two text
// pointers, giving 25. Analog adds 8 for Units, 8 for each scale limit and 1 for DisplayDigits,
// giving 34, and from version 373 another 8 for DisplayFormat, giving 42.
constexpr ConfigSizeRow g_ConfigSizes[] = {
    {0, 34, 25, 9, 9, 9, 9},
    {373, 42, 25, 9, 9, 9, 9},
};

// Picks the last row whose first version is not above the given one. Version 372 gets the first
// row (analog 34), while 373 and later get the second (analog 42). The row for version 0 makes
// sure there is a match, and the scan relies on ascending rows.
ConfigSizeRow const& ConfigSizes(unsigned int version)
{
    ConfigSizeRow const* found = &g_ConfigSizes[0];
    for (ConfigSizeRow const& row : g_ConfigSizes)
        if (version >= row.m_FirstVersion)
            found = &row;
    return *found;
}

} // namespace

// The common parent of the run-time data types here. It adds no fields itself and derives from the
// tag base like the configuration types do.
MetadataTagType& MetadataTagBaseData()
{
    static KitType type("BaseTagData", MetadataTagBase(), DK_MSG_TAG_BASE_DATA);
    return type.m_Type;
}

// The base accessor runs as a constructor argument, so the parent is complete before this type
// registers and is destroyed later. A data accessor must not call its configuration accessor,
// because that one calls back here while the static is still being initialised.
MetadataTagType& MetadataTagDataPointAnalogData()
{
    static KitType type("DataPointAnalogData", MetadataTagBaseData(), DK_MSG_DATA_POINT_ANALOG,
                        {g_AnalogValueFields, g_DataPointFields, g_NumericFields});
    return type.m_Type;
}

MetadataTagType& MetadataTagDigitalData()
{
    static KitType type("DataPointDigitalData", MetadataTagBaseData(), DK_MSG_DATA_POINT_DIGITAL,
                        {g_DigitalValueFields, g_DataPointFields, g_DigitalFields});
    return type.m_Type;
}

// Has the same fields as the analog data type; only the type of the two values differs.
MetadataTagType& MetadataTagDwordData()
{
    static KitType type("DataPointDwordData", MetadataTagBaseData(), DK_MSG_DATA_POINT_DWORD, {g_DwordValueFields, g_DataPointFields, g_NumericFields});
    return type.m_Type;
}

MetadataTagType& MetadataTagLwordData()
{
    static KitType type("DataPointLwordData", MetadataTagBaseData(), DK_MSG_DATA_POINT_LWORD, {g_LwordValueFields, g_DataPointFields, g_NumericFields});
    return type.m_Type;
}

// Leaves out the numeric table, so a string value has no ValueLimited field.
MetadataTagType& MetadataTagStringData()
{
    static KitType type("DataPointStringData", MetadataTagBaseData(), DK_MSG_DATA_POINT_STRING,
                        {g_StringValueFields, g_DataPointFields});
    return type.m_Type;
}

MetadataTagType& MetadataTagWordData()
{
    static KitType type("DataPointWordData", MetadataTagBaseData(), DK_MSG_DATA_POINT_WORD, {g_WordValueFields, g_DataPointFields, g_NumericFields});
    return type.m_Type;
}

// Binds no run-time data, since the value type is known only in the derived kinds. The explicit
// nullptr is there to reach the columns argument.
MetadataTagType& MetadataTagDataPoint()
{
    static KitType type("TagDataPoint", MetadataTagBase(), DK_MSG_DATA_POINT, {g_DataPointProperties}, nullptr,
                        MetadataTagSqlColumns::DataPoint());
    return type.m_Type;
}

// Calling the data accessor inside the argument list registers the data type before this type is
// bound to it.
MetadataTagType& MetadataTagDataPointAnalog()
{
    static KitType type("TagDataPointAnalog", MetadataTagDataPoint(), DK_MSG_DATA_POINT_ANALOG, {g_AnalogProperties},
                        &MetadataTagDataPointAnalogData());
    return type.m_Type;
}

MetadataTagType& MetadataTagDigital()
{
    static KitType type("TagDataPointDigital", MetadataTagDataPoint(), DK_MSG_DATA_POINT_DIGITAL,
                        {g_DigitalProperties}, &MetadataTagDigitalData(), MetadataTagSqlColumns::Digital());
    return type.m_Type;
}

// The empty table list means that this kind adds nothing to the inherited data point properties,
// which is why its configuration size stays at 9.
MetadataTagType& MetadataTagDword()
{
    static KitType type("TagDataPointDword", MetadataTagDataPoint(), DK_MSG_DATA_POINT_DWORD, {},
                        &MetadataTagDwordData(), MetadataTagSqlColumns::IntegerKind());
    return type.m_Type;
}

MetadataTagType& MetadataTagLword()
{
    static KitType type("TagDataPointLword", MetadataTagDataPoint(), DK_MSG_DATA_POINT_LWORD, {},
                        &MetadataTagLwordData(), MetadataTagSqlColumns::IntegerKind());
    return type.m_Type;
}

// Adds neither properties nor SQL columns of its own, only the binding to the string data type.
MetadataTagType& MetadataTagString()
{
    static KitType type("TagDataPointString", MetadataTagDataPoint(), DK_MSG_DATA_POINT_STRING, {},
                        &MetadataTagStringData());
    return type.m_Type;
}

MetadataTagType& MetadataTagWord()
{
    static KitType type("TagDataPointWord", MetadataTagDataPoint(), DK_MSG_DATA_POINT_WORD, {}, &MetadataTagWordData(),
                        MetadataTagSqlColumns::IntegerKind());
    return type.m_Type;
}

// A namespace-scope object, so it registers while the library initialises and pulls in the analog
// data point, its data type and their bases if they are not built yet. It adds no properties or
// binding itself.
MetadataTagType g_TagAnalogScaled(g_DriverKitModule, "DataPointAnalogScaled", 100, MetadataTagDataPointAnalog(),
                                  nullptr, DK_MSG_DATA_POINT_ANALOG_SCALED, nullptr, 0);

// These getters give the kind's size for the configuration version asked for, so old files are
// measured by their own layout.
unsigned int GetTagAnalogConfigSize(unsigned int version) { return ConfigSizes(version).m_Analog; }
unsigned int GetTagDigitalConfigSize(unsigned int version) { return ConfigSizes(version).m_Digital; }
unsigned int GetTagDwordConfigSize(unsigned int version) { return ConfigSizes(version).m_Dword; }
unsigned int GetTagLwordConfigSize(unsigned int version) { return ConfigSizes(version).m_Lword; }
unsigned int GetTagStringConfigSize(unsigned int version) { return ConfigSizes(version).m_String; }
unsigned int GetTagWordConfigSize(unsigned int version) { return ConfigSizes(version).m_Word; }

// The sizes are part of the stored state format: never change them.
unsigned int GetTagAnalogDataSize() { return 51; }
// Ten bytes come before the value, two BOOL values take 2, the common fields 24 (1 + 2 + 8 + 1 + 4
// + 8) and the digital fields 10 (4 + 4 + 1 + 1), which makes 46.
unsigned int GetTagDigitalDataSize() { return 46; }
unsigned int GetTagDwordDataSize() { return 43; }
unsigned int GetTagLwordDataSize() { return 51; }
// Without the 10 leading bytes and the 24 of common fields, 644 remain, or 322 for each text. That
// is 161 two-byte units, one more than the declared length of 160.
unsigned int GetTagStringDataSize() { return 678; }
// 10 + 2 * 2 + 24 + 1 for ValueLimited. The dword kind is 4 bytes larger because each of its two
// values is 2 bytes wider.
unsigned int GetTagWordDataSize() { return 39; }

MetadataTagType& MetadataTagAlarm()
{
    static KitType type("AlarmBase", MetadataTagBase(), DK_MSG_ALARM);
    return type.m_Type;
}

// Registers the channel's SQL columns but no properties or run-time data; the active channel below
// adds those.
MetadataTagType& MetadataTagChannel()
{
    static KitType type("TagChannel", MetadataTagBase(), DK_MSG_CHANNEL, {}, nullptr, MetadataTagSqlColumns::Channel());
    return type.m_Type;
}

// --- Active channels: the common settings every plug-in's channel reads and
// the channel's run-time data. Part of the file formats: rows never change.
namespace {

constexpr PropertyRow g_ChannelActiveProperties[] = {
    {"ReplyTimeout", 100, &g_PropGroupProperties, DK_MSG_PROP_REPLY_TIMEOUT, Editable, ET_TIME, 0, 1000, nullptr},
    {"Retries", 100, &g_PropGroupProperties, DK_MSG_PROP_RETRIES, Editable, ET_USINT, 0, 2, nullptr},
    {"ReconnectDelay", 100, &g_PropGroupProperties, DK_MSG_PROP_RECONNECT_DELAY, Editable, ET_TIME, 0, 5000,
     nullptr},
};
// The two texts have lengths, so they are stored inline with room for 80 and 32 characters, and
// their empty defaults are not used.
constexpr PropertyRow g_ChannelActiveFields[] = {
    {"ChannelState", 100, &g_PropGroupData, DK_MSG_FIELD_CHANNEL_STATE, CanonicalDataField, ET_USINT, 0, 0, nullptr},
    {"ChannelStateText", 100, &g_PropGroupData, DK_MSG_FIELD_CHANNEL_STATE_TEXT, DataField, ET_WSTRING, 80, 0, ""},
    {"Encryption", 100, &g_PropGroupData, DK_MSG_FIELD_ENCRYPTION, DataField, ET_WSTRING, 32, 0, ""},
};

} // namespace

MetadataTagType& MetadataTagChannelActiveData()
{
    static KitType type("ChannelActiveData", MetadataTagBaseData(), DK_MSG_CHANNEL_ACTIVE, {g_ChannelActiveFields});
    return type.m_Type;
}

// Derives from the plain channel and adds the timing and retry settings. Its run-time type derives
// from the data base type, not from a channel data type.
MetadataTagType& MetadataTagChannelActive()
{
    static KitType type("ChannelActive", MetadataTagChannel(), DK_MSG_CHANNEL_ACTIVE, {g_ChannelActiveProperties},
                        &MetadataTagChannelActiveData());
    return type.m_Type;
}

// --- PLC devices and register blocks. Part of the file formats: rows never
// change.
namespace {

constexpr PropertyRow g_PLCDeviceProperties[] = {
    {"CommCheckInterval", 100, &g_PropGroupProperties, DK_MSG_PROP_COMM_CHECK_INTERVAL, Editable, ET_TIME, 0, 10000,
     nullptr},
    {"CommCheckOffset", 100, &g_PropGroupProperties, DK_MSG_PROP_COMM_CHECK_OFFSET, Editable, ET_TIME, 0, 0, nullptr},
};
// Kept apart from the general device rows so that only the scanned device type and those derived
// from it get a scan interval and offset.
constexpr PropertyRow g_PLCDeviceScannedProperties[] = {
    {"ScanInterval", 100, &g_PropGroupProperties, DK_MSG_PROP_DEVICE_SCAN_INTERVAL, Editable, ET_TIME, 0, 1000,
     nullptr},
    {"ScanOffset", 100, &g_PropGroupProperties, DK_MSG_PROP_DEVICE_SCAN_OFFSET, Editable, ET_TIME, 0, 0, nullptr},
};
constexpr PropertyRow g_PLCDeviceFields[] = {
    {"DeviceState", 100, &g_PropGroupData, DK_MSG_FIELD_DEVICE_STATE, CanonicalDataField, ET_USINT, 0, 0, nullptr},
    {"DeviceStateText", 100, &g_PropGroupData, DK_MSG_FIELD_DEVICE_STATE_TEXT, DataField, ET_WSTRING, 80, 0, ""},
    {"ConnectedModel", 100, &g_PropGroupData, DK_MSG_FIELD_CONNECTED_MODEL, DataField, ET_WSTRING, 32, 0, ""},
};

} // namespace

MetadataTagType& MetadataTagPLCDeviceData()
{
    static KitType type("PLCDeviceData", MetadataTagBaseData(), DK_MSG_PLC_DEVICE, {g_PLCDeviceFields});
    return type.m_Type;
}

// The root of the device types: it registers the check settings, the device data binding and the
// SQL columns.
MetadataTagType& MetadataTagPLCDevice()
{
    static KitType type("TagPLCDevice", MetadataTagBase(), DK_MSG_PLC_DEVICE, {g_PLCDeviceProperties},
                        &MetadataTagPLCDeviceData(), MetadataTagSqlColumns::PLCDevice());
    return type.m_Type;
}

// Has no rows of its own; DeviceState, DeviceStateText and ConnectedModel come from the parent
// data type.
MetadataTagType& MetadataTagPLCDeviceScannedData()
{
    static KitType type("PLCDeviceScannedData", MetadataTagPLCDeviceData(), DK_MSG_PLC_DEVICE_SCANNED);
    return type.m_Type;
}

// Binds the scanned data type instead of relying on the parent's binding, so configuration and
// data types derive in parallel.
MetadataTagType& MetadataTagPLCDeviceScanned()
{
    static KitType type("PLCDeviceScanned", MetadataTagPLCDevice(), DK_MSG_PLC_DEVICE_SCANNED,
                        {g_PLCDeviceScannedProperties}, &MetadataTagPLCDeviceScannedData());
    return type.m_Type;
}

// Adds only a distinct type below the scanned device, with no rows, binding or columns of its own.
MetadataTagType& MetadataTagPLCDeviceWithSetClock()
{
    static KitType type("PLCDeviceWithSetClock", MetadataTagPLCDeviceScanned(), DK_MSG_PLC_DEVICE_SET_CLOCK);
    return type.m_Type;
}

MetadataTagType& MetadataTagRegisterBlockWordData()
{
    static KitType type("TagRegisterBlockWordData", MetadataTagBaseData(), DK_MSG_REGISTER_BLOCK_WORD);
    return type.m_Type;
}

// The word and byte blocks are siblings directly under the tag base, so a check for one does not
// match the other. They share one set of SQL columns but bind separate data types.
MetadataTagType& MetadataTagRegisterBlockWord()
{
    static KitType type("TagRegisterBlockWord", MetadataTagBase(), DK_MSG_REGISTER_BLOCK_WORD, {},
                        &MetadataTagRegisterBlockWordData(), MetadataTagSqlColumns::RegisterBlock());
    return type.m_Type;
}

MetadataTagType& MetadataTagRegisterBlockByteData()
{
    static KitType type("TagRegisterBlockByteData", MetadataTagBaseData(), DK_MSG_REGISTER_BLOCK_BYTE);
    return type.m_Type;
}

MetadataTagType& MetadataTagRegisterBlockByte()
{
    static KitType type("TagRegisterBlockByte", MetadataTagBase(), DK_MSG_REGISTER_BLOCK_BYTE, {},
                        &MetadataTagRegisterBlockByteData(), MetadataTagSqlColumns::RegisterBlock());
    return type.m_Type;
}
