#include "MetadataTagSqlColumns.h"

#include "DriverKitModule.h"
#include "ErrorLocation.h"
#include "ErrorLog.h"
#include "OutputLog.h"
#include "TagBytesMemory.h"
#include "TagConfiguration.h"
#include "TagName.h"
#include "TextOutputToUtf8String.h"
#include "Value.h"
#include "ZVLocale.h"
#include "ZVObject.h"
#include "ZVTimestamp.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

namespace {

// The run-time data layouts of the tags' types, built once per (version,
// type) for the process.
MetadataTagMemoryLayoutCache& Layouts()
{
    static MetadataTagMemoryLayoutCache cache;
    return cache;
}

MetadataTagDataLayout const* DataLayoutOf(TagFunctionConfiguration const& tag)
{
    MetadataTagType const* dataType = tag.m_pType != nullptr ? tag.m_pType->GetRuntimeDataType(true) : nullptr;
    if (dataType == nullptr)
        return nullptr;
    try {
        return &Layouts().GetDataLayoutForMetadataTagType(tag.m_Version, *dataType);
    } catch (std::exception const&) {
        return nullptr;
    }
}

// A run-time data block read through the kit's memory interface, which
// checks every field against the block's end.
class DataBlockBytes : public TagBytesMemory {
public:
    DataBlockBytes(unsigned char const* bytes, size_t size) : m_pBytes(bytes), m_Size(size) {}

protected:
    std::unique_lock<std::mutex> LockBytes() const override { return {}; }
    uint8_t const* GetBytes(size_t& length) const override
    {
        length = m_Size;
        return m_pBytes;
    }

private:
    unsigned char const* m_pBytes;
    size_t m_Size;
};

// The named field of the tag's run-time data block; false when the tag has
// no block or its layout no such field.
bool ReadDataField(TagFunctionConfiguration const& tag, unsigned char const* data, char const* name, CValue& value)
{
    MetadataTagDataLayout const* layout = data != nullptr ? DataLayoutOf(tag) : nullptr;
    if (layout == nullptr)
        return false;
    for (MetadataTagMemoryLayout::Field const& field : layout->GetFields())
        if (field.m_Name == name && field.m_ElemType != ET_COMPOSITE)
            return DataBlockBytes(data, layout->GetTotalSize())
                .GetValueAtOffset(field.m_Offset, field.m_ElemType, field.m_Size, value);
    return false;
}

std::string TextOf(CValue const& value)
{
    std::string text;
    value.GetStringValue(text);
    return text;
}

// The text of one of the tag's properties; empty when it has none.
std::string PropertyText(TagFunctionConfiguration const& tag, char const* name)
{
    std::string text;
    if (tag.m_pObject != nullptr)
        tag.m_pObject->GetPropertyValue(tag.m_Version, name, text);
    return text;
}

std::string QualityText(uint16_t quality)
{
    switch (quality & 0xC0) {
    case 0xC0: return "Good";
    case 0x40: return "Uncertain";
    default: return "Bad";
    }
}

// --- every tag ----------------------------------------------------------------

void TypeNameColumn(TagFunctionConfiguration const& tag, unsigned char const*, CValue& value)
{
    if (tag.m_pType != nullptr)
        value.SetString(tag.m_pType->GetTypeName(), ET_WSTRING);
}

// The label the tag database gave the tag (its type's display name in the
// server's language); the type's own display name when the tag has none.
void TypeLabelColumn(TagFunctionConfiguration const& tag, unsigned char const*, CValue& value)
{
    std::string label = PropertyText(tag, "TypeLabel");
    if (label.empty() && tag.m_pType != nullptr)
        label = tag.m_pType->GetDisplayName(CZVLocale());
    value.SetString(label, ET_WSTRING);
}

// The tag's "Description" property; empty for a type without one.
void DescriptionColumn(TagFunctionConfiguration const& tag, unsigned char const*, CValue& value)
{
    value.SetString(PropertyText(tag, "Description"), ET_WSTRING);
}

// Empty for a tag at the top of the tree.
void ParentFolderColumn(TagFunctionConfiguration const& tag, unsigned char const*, CValue& value)
{
    std::string parent;
    if (tag.m_pObject != nullptr)
        parent = PropertyText(tag, "ParentFolder");
    else if (tag.m_pConfiguration != nullptr)
        parent = tag.m_pConfiguration->GetParentFullName();
    value.SetString(parent, ET_WSTRING);
}

// The time of the run-time data block; for a tag without one, the time its
// configuration was last set.
void TimestampColumn(TagFunctionConfiguration const& tag, unsigned char const* data, CValue& value)
{
    int64_t milliseconds = 0;
    if (data != nullptr && DataLayoutOf(tag) != nullptr)
        std::memcpy(&milliseconds, data + MetadataTagDataLayout::TimeOffset, sizeof milliseconds);
    else if (tag.m_pConfiguration != nullptr)
        milliseconds = tag.m_pConfiguration->GetTimestamp();
    else
        return;
    CZVTimestamp time;
    time.SetVMTimeMS(milliseconds);
    value.SetTimestamp(time);
}

// --- data points --------------------------------------------------------------

std::string DigitalStateText(TagFunctionConfiguration const& tag, bool state)
{
    std::string text = PropertyText(tag, state ? "TextState1" : "TextState0");
    return !text.empty() ? text : std::string(state ? "On" : "Off");
}

// The value as the tag shows it: an analog value with its display digits
// (3 unless configured), a digital one as its state text, a text as it is,
// any other number in decimal. NULL without a run-time value.
void DisplayValueColumn(TagFunctionConfiguration const& tag, unsigned char const* data, CValue& value)
{
    CValue read;
    if (!ReadDataField(tag, data, "Value", read))
        return;
    std::string text;
    switch (read.GetType()) {
    case ET_LREAL:
    case ET_REAL: {
        unsigned int digits = 3;
        if (tag.m_pObject != nullptr)
            tag.m_pObject->GetPropertyValue(tag.m_Version, "DisplayDigits", digits);
        double number = 0.0;
        COutputLogToRawList discarded;
        CErrorLog log(&discarded);
        ErrorLocationNull where;
        CValue copy(read);
        if (!copy.ChangeType(log, where, ET_LREAL))
            return;
        number = copy.GetLREAL();
        char buffer[400];
        std::snprintf(buffer, sizeof buffer, "%.*f", static_cast<int>(std::min(digits, 15u)), number);
        text = buffer;
        break;
    }
    case ET_BOOL:
        text = DigitalStateText(tag, read.GetBool());
        break;
    default: {
        COutputLogToRawList discarded;
        CErrorLog log(&discarded);
        ErrorLocationNull where;
        if (!read.ChangeTypeToDisplayWString(nullptr, log, where))
            return;
        text = TextOf(read);
        break;
    }
    }
    value.SetString(text, ET_WSTRING);
}

// The tag's "Units" property; empty for a type without units.
void UnitsColumn(TagFunctionConfiguration const& tag, unsigned char const*, CValue& value)
{
    value.SetString(PropertyText(tag, "Units"), ET_WSTRING);
}

// The text the type prints for where a tag's value comes from (the nearest
// registration up the type chain); empty when no type registers one.
void DataSourceColumn(TagFunctionConfiguration const& tag, unsigned char const*, CValue& value)
{
    MetadataTagTypeDataSource const* source = nullptr;
    for (CZVObjectType const* t = tag.m_pType; t != nullptr && source == nullptr; t = t->GetBaseClass())
        if (auto const* tagType = dynamic_cast<MetadataTagType const*>(t))
            source = tagType->GetDataSource();
    std::string text;
    if (source != nullptr) {
        TextOutputToUtf8String out;
        source->PrintDataSource(tag, out);
        CValue printed;
        printed.SetString(out.GetUtf8String());
        text = TextOf(printed);
    }
    value.SetString(text, ET_WSTRING);
}

// The colour the tag's status gives it (packed RGB, 0: none).
void ColorColumn(TagFunctionConfiguration const& tag, unsigned char const* data, CValue& value)
{
    CValue read;
    uint32_t colour = 0;
    if (ReadDataField(tag, data, "StatusColor", read) && read.GetType() == ET_DWORD)
        colour = read.GetUDINT();
    value = CValue(colour, ET_DWORD);
}

// The colour the value is shown in: a digital point's blink colour while it
// has one, else the status colour.
void DisplayColorColumn(TagFunctionConfiguration const& tag, unsigned char const* data, CValue& value)
{
    CValue read;
    if (ReadDataField(tag, data, "BlinkColor", read) && read.GetType() == ET_DWORD && read.GetUDINT() != 0) {
        value = CValue(read.GetUDINT(), ET_DWORD);
        return;
    }
    ColorColumn(tag, data, value);
}

// The full name of the tag's "IODataSource" reference, made absolute
// against the tag's own name; empty when the tag names none.
void IODataSourceTagColumn(TagFunctionConfiguration const& tag, unsigned char const*, CValue& value)
{
    CTagName source(PropertyText(tag, "IODataSource"));
    if (source.IsRelative() && tag.m_pConfiguration != nullptr)
        source.ToAbsolute(tag.m_pConfiguration->GetFullName());
    value.SetString(source.TagName(), ET_WSTRING);
}

void StateDescColumn(TagFunctionConfiguration const& tag, unsigned char const* data, CValue& value)
{
    CValue read;
    if (ReadDataField(tag, data, "Value", read) && read.GetType() == ET_BOOL)
        value.SetString(DigitalStateText(tag, read.GetBool()), ET_WSTRING);
}

// --- channels, devices, register blocks ---------------------------------------

// The state text a channel or device keeps in its run-time data; else the
// quality of the block. NULL without run-time data.
void StateDescriptionColumn(TagFunctionConfiguration const& tag, unsigned char const* data, CValue& value)
{
    CValue read;
    for (char const* field : {"DeviceStateText", "ChannelStateText"})
        if (ReadDataField(tag, data, field, read)) {
            value.SetString(TextOf(read), ET_WSTRING);
            return;
        }
    if (data == nullptr || DataLayoutOf(tag) == nullptr)
        return;
    uint16_t quality = 0;
    std::memcpy(&quality, data + MetadataTagDataLayout::QualityOffset, sizeof quality);
    value.SetString(QualityText(quality), ET_WSTRING);
}

// Byte counters a channel type keeps in its run-time data ("TxBytes",
// "RxBytes"); NULL for a channel that keeps none.
void CounterColumn(TagFunctionConfiguration const& tag, unsigned char const* data, char const* name, CValue& value)
{
    CValue read;
    if (!ReadDataField(tag, data, name, read))
        return;
    COutputLogToRawList discarded;
    CErrorLog log(&discarded);
    ErrorLocationNull where;
    if (read.ChangeType(log, where, ET_ULINT))
        value = read;
}

void TxBytesColumn(TagFunctionConfiguration const& tag, unsigned char const* data, CValue& value)
{
    CounterColumn(tag, data, "TxBytes", value);
}

void RxBytesColumn(TagFunctionConfiguration const& tag, unsigned char const* data, CValue& value)
{
    CounterColumn(tag, data, "RxBytes", value);
}

// The model the device reported when it came on line.
void ModelNameColumn(TagFunctionConfiguration const& tag, unsigned char const* data, CValue& value)
{
    CValue read;
    if (ReadDataField(tag, data, "ConnectedModel", read))
        value.SetString(TextOf(read), ET_WSTRING);
}

constexpr unsigned int NameLength = 254;
constexpr unsigned int TextLength = 80;

constexpr MetadataTagSqlColumn g_TagCore[] = {
    {"TypeName", ET_WSTRING, 64, DK_MSG_COL_TYPE_NAME, TypeNameColumn},
    {"TypeLabel", ET_WSTRING, 64, DK_MSG_COL_TYPE_LABEL, TypeLabelColumn},
    {"Description", ET_WSTRING, NameLength, DK_MSG_COL_DESCRIPTION, DescriptionColumn},
    {"ParentFolder", ET_WSTRING, NameLength, DK_MSG_COL_PARENT_FOLDER, ParentFolderColumn},
    {"Timestamp", ET_DATE_AND_TIME, 1, DK_MSG_COL_TIMESTAMP, TimestampColumn},
};
constexpr MetadataTagSqlColumn g_DataPoint[] = {
    {"DisplayValue", ET_WSTRING, TextLength, DK_MSG_COL_DISPLAY_VALUE, DisplayValueColumn},
    {"DisplayUnits", ET_WSTRING, TextLength, DK_MSG_COL_DISPLAY_UNITS, UnitsColumn},
    {"DataSource", ET_WSTRING, NameLength, DK_MSG_COL_DATA_SOURCE, DataSourceColumn},
    {"DisplayColor", ET_DWORD, 1, DK_MSG_COL_DISPLAY_COLOR, DisplayColorColumn},
    {"Color", ET_DWORD, 1, DK_MSG_COL_COLOR, ColorColumn},
    {"IODataSourceTag", ET_WSTRING, NameLength, DK_MSG_COL_IO_DATA_SOURCE_TAG, IODataSourceTagColumn},
};
constexpr MetadataTagSqlColumn g_Digital[] = {
    {"StateDesc", ET_WSTRING, TextLength, DK_MSG_COL_STATE_DESC, StateDescColumn},
};
constexpr MetadataTagSqlColumn g_IntegerKind[] = {
    {"Units", ET_WSTRING, TextLength, DK_MSG_COL_UNITS, UnitsColumn},
};
constexpr MetadataTagSqlColumn g_Channel[] = {
    {"StateDescription", ET_WSTRING, TextLength, DK_MSG_COL_STATE_DESCRIPTION, StateDescriptionColumn},
    {"TxBytes", ET_ULINT, 1, DK_MSG_COL_TX_BYTES, TxBytesColumn},
    {"RxBytes", ET_ULINT, 1, DK_MSG_COL_RX_BYTES, RxBytesColumn},
};
constexpr MetadataTagSqlColumn g_PLCDevice[] = {
    {"StateDescription", ET_WSTRING, TextLength, DK_MSG_COL_STATE_DESCRIPTION, StateDescriptionColumn},
    {"ModelName", ET_WSTRING, 32, DK_MSG_COL_MODEL_NAME, ModelNameColumn},
};
constexpr MetadataTagSqlColumn g_RegisterBlock[] = {
    {"StateDescription", ET_WSTRING, TextLength, DK_MSG_COL_STATE_DESCRIPTION, StateDescriptionColumn},
    {"DataSource", ET_WSTRING, NameLength, DK_MSG_COL_DATA_SOURCE, DataSourceColumn},
    {"Color", ET_DWORD, 1, DK_MSG_COL_COLOR, ColorColumn},
};

} // namespace

namespace MetadataTagSqlColumns {

std::span<MetadataTagSqlColumn const> TagCore() { return g_TagCore; }
std::span<MetadataTagSqlColumn const> DataPoint() { return g_DataPoint; }
std::span<MetadataTagSqlColumn const> Digital() { return g_Digital; }
std::span<MetadataTagSqlColumn const> IntegerKind() { return g_IntegerKind; }
std::span<MetadataTagSqlColumn const> Channel() { return g_Channel; }
std::span<MetadataTagSqlColumn const> PLCDevice() { return g_PLCDevice; }
std::span<MetadataTagSqlColumn const> RegisterBlock() { return g_RegisterBlock; }

std::vector<std::unique_ptr<CMetadataTagFunction>> Register(MetadataTagType& type,
                                                            std::span<MetadataTagSqlColumn const> rows)
{
    std::vector<std::unique_ptr<CMetadataTagFunction>> functions;
    for (MetadataTagSqlColumn const& row : rows)
        functions.push_back(std::make_unique<CMetadataTagFunction>(type, row.m_pName, row.m_Type, row.m_Length,
                                                                   row.m_DescriptionId, row.m_Callback));
    return functions;
}

} // namespace MetadataTagSqlColumns
