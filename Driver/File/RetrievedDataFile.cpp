/*
 * Parses retrieved text into a CSV document or a JSON value, answers value reads and browse
 * requests from it, and keeps the run-time fields as raw bytes in an image. A read goes through
 * ReadContentAndReportResult, which replaces the content and then records either the online state
 * or, through ReportError, a failure. The setters write to the image and mark it changed; the
 * tag's data block sees nothing until UpdateTagDBData runs. The alarm is given the quality and
 * read time found in the image, so both must be stored before it is raised or cleared.
 */
#include "RetrievedDataFile.h"

#include "BaseTagAlarm.h"
#include "CSVDocument.h"
#include "DataAddressCellReference.h"
#include "DataAddressJSONataExpr.h"
#include "DriverTask.h"
#include "DriverTaskClock.h"
#include "ErrorLog.h"
#include "JSONParseContext.h"
#include "JSONValue.h"
#include "JSONataExpr.h"
#include "OutputLog.h"
#include "ParseToken.h"
#include "TagConfiguration.h"
#include "TagDataMemoryBlock.h"
#include "TagPropertyEnumeration.h"
#include "TextInput.h"
#include "TextInputFromRawData.h"
#include "TextOutputString.h"
#include "Value.h"
#include "ZVAlarmData.h"
#include "ZVTimerStatus.h"
#include "ZVTimestamp.h"
#include "ZVUtf8.h"

#include <cctype>
#include <climits>
#include <cstring>

namespace {

// The configuration version whose data layout the image follows.
constexpr unsigned int ImageLayoutVersion = 378;

// The text as an input named name.
TextInputFromRawData InputOver(std::string const& text, std::string const& name)
{
    // The input takes an unsigned length, so a larger size_t is capped instead of wrapping round
    // to a small number.
    unsigned const length = text.size() > UINT_MAX ? UINT_MAX : static_cast<unsigned>(text.size());
    return TextInputFromRawData(reinterpret_cast<unsigned char const*>(text.data()), length, name);
}

// A JSONata expression parsed from the whole text; null when it does not
// parse or text follows it.
std::unique_ptr<JSONataExpr> ParseExpression(std::string const& text, std::string const& name)
{
    TextInputFromRawData input = InputOver(text, name);
    COutputLogNull discarded;
    JSONParseContext context(&input, &discarded);
    auto expression = std::make_unique<JSONataExpr>();
    if (!expression->ParseJSONataExpr(context))
        return nullptr;
    // A successful parse may stop before the end of the text, so the next token has to be the end
    // of input. Otherwise a valid beginning with something left over would pass as the whole
    // expression.
    CParseToken rest;
    if (context.GetNextJSONToken(rest) != ParseTokenEOF)
        return nullptr;
    return expression;
}

// A member name as it may stand in a path: plain identifiers as they are,
// anything else between grave accents.
std::string PathMemberName(std::string const& name)
{
    // An empty name is not plain and comes out as two grave accents. The casts to unsigned char
    // matter because the character tests are undefined for negative values, which bytes of UTF-8
    // text can be.
    bool plain = !name.empty() && (std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_');
    for (char c : name)
        plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
    return plain ? name : "`" + name + "`";
}

// Keeps text up to maxUnits UTF-16 units (whole code points); units gets
// those units.
std::string CutToUnits(std::string const& text, unsigned maxUnits, std::vector<uint16_t>& units)
{
    units.clear();
    auto const* p = reinterpret_cast<uint8_t const*>(text.data());
    auto const* const end = p + text.size();
    std::string kept;
    while (p < end) {
        int const cp = zv_decode_utf8(p, end);
        uint16_t encoded[2];
        unsigned const n = zv_encode_utf16(cp, encoded);
        // A code point outside the basic plane takes two units and is kept or dropped whole. With
        // 79 units stored and a limit of 80, such a character would make 81, so the text ends at
        // 79 rather than with half a pair.
        if (units.size() + n > maxUnits)
            break;
        units.insert(units.end(), encoded, encoded + n);
        zv_append_codepoint_to_zvstring(cp, kept);
    }
    return kept;
}

} // namespace

RetrievedDataFile::RetrievedDataFile(CBaseTagAlarm& owner, MetadataTagType const& dataType,
                                     CMetadataTagAlarm const& alarm, uint16_t severity, CTagDataMemoryBlock* block)
    : m_Owner(owner), m_pBlock(block), m_Image(DataSize, 0), m_pAlarmData(std::make_unique<ZVAlarmData>())
{
    // One layout cache serves all holders, so the layout is looked up by version and data type and
    // not kept per tag. Only the offsets are copied out of it below.
    static MetadataTagMemoryLayoutCache layouts;
    MetadataTagDataLayout const& layout = layouts.GetDataLayoutForMetadataTagType(ImageLayoutVersion, dataType);
    // Fields are found by name, so a renamed field in the data type must be renamed here too; an
    // offset whose field is not found stays 0.
    for (MetadataTagMemoryLayout::Field const& field : layout.GetFields()) {
        if (field.m_Name == "FileState")
            m_StateOffset = field.m_Offset;
        else if (field.m_Name == "ErrorMessage")
            m_ErrorOffset = field.m_Offset;
    }
    if (!layout.GetAlarmsInOrder().empty())
        m_AlarmOffset = layout.GetAlarmsInOrder().front().m_Offset;
    if (!layout.GetTimers().empty())
        m_TimerOffset = layout.GetTimers().front().m_Offset;
    // The condition is handed the changed flag and the alarm data, so both must exist first. Their
    // declaration ahead of m_pCondition in the class also means that they are destroyed after it;
    // keep that order.
    m_pCondition = std::make_unique<CAlarmCondition>(owner, alarm, severity, m_bChanged, *m_pAlarmData);
}

RetrievedDataFile::~RetrievedDataFile()
{
    ClearDataFile();
}

template <typename T>
void RetrievedDataFile::Put(unsigned int offset, T value)
{
    // Copying bytes avoids any alignment demand on the offset. The width written is that of T, so
    // callers cast to the exact field type, and offset plus size must stay within the image. The
    // changed flag is left to the caller.
    std::memcpy(m_Image.data() + offset, &value, sizeof value);
}

template <typename T>
T RetrievedDataFile::Get(unsigned int offset) const
{
    T value{};
    std::memcpy(&value, m_Image.data() + offset, sizeof value);
    return value;
}

int64_t RetrievedDataFile::NowMS() const
{
    CDriverTask const* task = m_Owner.GetTask();
    // The task's clock is preferred, so that stored times agree with the task's own; UTC system
    // time serves an owner that has no task.
    CZVTimestamp const now = task != nullptr ? task->GetClock().Now() : CZVTimestamp::UTCNow();
    return now.GetVMTimeMS();
}

uint16_t RetrievedDataFile::GetFileState() const
{
    return Get<uint16_t>(m_StateOffset);
}

uint16_t RetrievedDataFile::GetQuality() const
{
    return Get<uint16_t>(MetadataTagDataLayout::QualityOffset);
}

int64_t RetrievedDataFile::GetReadTimeMS() const
{
    return Get<int64_t>(MetadataTagDataLayout::TimeOffset);
}

void RetrievedDataFile::SetQuality(uint16_t quality)
{
    Put(MetadataTagDataLayout::QualityOffset, quality);
    m_bChanged = true;
}

void RetrievedDataFile::SetReadTimeNow()
{
    Put(MetadataTagDataLayout::TimeOffset, NowMS());
    m_bChanged = true;
}

void RetrievedDataFile::StoreTimerState(ZVTimerStatus const& timer)
{
    // The timer's fields lie at 0, 4 and 8 bytes from the timer's offset, written with the types
    // they have in ZVTimerStatus. Changing a type there changes the bytes written here.
    Put(m_TimerOffset, timer.EventCount);
    Put(m_TimerOffset + 4, timer.MissedEvents);
    Put(m_TimerOffset + 8, timer.NextEventTime);
    m_bChanged = true;
}

void RetrievedDataFile::SetState(uint16_t state)
{
    Put(m_StateOffset, state);
    m_bChanged = true;
}

void RetrievedDataFile::SetErrorMessage(std::string const& text)
{
    std::vector<uint16_t> units;
    m_ErrorMessage = CutToUnits(text, MaxErrorCharacters, units);
    // The field is a 16-bit unit count followed by room for 80 units, 2 + 160 = 162 bytes.
    // Clearing all of it first keeps the tail of a longer earlier message from remaining behind a
    // shorter one. For "abc" the count 3 is stored at the offset and the units at 2, 4 and 6 bytes
    // after it.
    std::memset(m_Image.data() + m_ErrorOffset, 0, 2 + 2 * MaxErrorCharacters);
    Put(m_ErrorOffset, static_cast<uint16_t>(units.size()));
    for (size_t i = 0; i < units.size(); ++i)
        Put(m_ErrorOffset + 2 + 2 * static_cast<unsigned>(i), units[i]);
    m_bChanged = true;
}

void RetrievedDataFile::ReadContentAndReportResult(CTextInput& input)
{
    COutputLogToRawList messages;
    CErrorLog log(&messages);
    if (ReadContent(input, log)) {
        // Time and quality go in before the state test because ClearAlarm is passed the new read
        // time. The alarm is cleared only on the change to online, so further good reads just
        // refresh time, quality and the empty error text.
        Put(MetadataTagDataLayout::TimeOffset, NowMS());
        Put(MetadataTagDataLayout::QualityOffset, GoodQuality);
        SetErrorMessage("");
        if (GetFileState() != StateOnline) {
            SetState(StateOnline);
            m_pCondition->ClearAlarm(GoodQuality, GetReadTimeMS());
        }
    } else {
        // The quality must be stored before ReportError, which reads it back from the image for
        // the alarm and does not set it itself.
        Put(MetadataTagDataLayout::QualityOffset, ErrorQuality);
        COutputLogToRawList::LogEntry const* first = messages.GetFirstEntry();
        std::string const text = first != nullptr ? first->m_Text : std::string();
        ReportError(StateFormatError, text.c_str(), static_cast<int>(text.size()));
    }
    m_bChanged = true;
}

bool RetrievedDataFile::ReadContent(CTextInput& input, CErrorLog& log)
{
    // The old content goes before the new is parsed, so JSON that fails to parse leaves the holder
    // with no content at all. A failure passed straight to ReportError does not come through here
    // and leaves the content alone.
    ClearDataFile();
    // Any type other than JSON is read as CSV, and the other methods split on the type the same
    // way. The type must therefore be set before the read.
    if (m_FileType != FileTypeJSON) {
        m_pCSV = std::make_unique<CSVDocument>();
        m_pCSV->ReadCSVFileContent(input);
        return true;
    }
    JSONParseContext context(&input, log.GetOutputLog());
    m_pJSON = JSONValue::ParseProperty(context);
    return m_pJSON != nullptr;
}

void RetrievedDataFile::ReportError(uint16_t state, char const* text, int length)
{
    // The length is taken from the caller, so the text need not end in a null character; a null
    // text or a length of zero or less gives an empty message.
    SetErrorMessage(std::string(text != nullptr ? text : "", text != nullptr && length > 0 ? length : 0));
    Put(MetadataTagDataLayout::TimeOffset, NowMS());
    // The comparison needs the old state, so SetState comes last. A repeated failure with the same
    // state updates text and time but raises no second alarm, while going from state 1 to state 2
    // raises it again with sub-condition 1. States 1 and 2 map to sub-conditions 0 and 1, the rest
    // to 2.
    if (state != GetFileState()) {
        unsigned int const subCondition = state == StateOpenFailed ? 0 : state == StateFormatError ? 1 : 2;
        m_pCondition->SetAlarm(GetQuality(), GetReadTimeMS(), subCondition, m_ErrorMessage);
    }
    SetState(state);
}

DataAddress* RetrievedDataFile::ParseDataAddress(std::string const& text) const
{
    TextInputFromRawData input = InputOver(text, "IOItemName");
    std::unique_ptr<DataAddress> address;
    if (m_FileType == FileTypeJSON)
        address = std::make_unique<DataAddressJSONataExpr>();
    else
        address = std::make_unique<DataAddressCellReference>();
    // The caller owns the returned address and must delete it; on failure the unique_ptr frees it.
    // The class made depends on the current file type, and the value reads check for that class,
    // so addresses need parsing again after a type change.
    return address->ParseAddress(input) ? address.release() : nullptr;
}

int RetrievedDataFile::GetValue(DataAddress const* address, CValue& value, CErrorLog& log) const
{
    // Reads from whatever content is held and does not look at the file state.
    return m_FileType == FileTypeJSON ? GetValueJSONata(address, value, log) : GetValueCSV(address, value, log);
}

int RetrievedDataFile::GetValueCSV(DataAddress const* address, CValue& value, CErrorLog&) const
{
    auto const* cell = dynamic_cast<DataAddressCellReference const*>(address);
    if (m_pCSV == nullptr || cell == nullptr)
        return ValueOk;
    // Cell addresses count from zero and the document from one, so the address of A1, row 0 and
    // column 0, asks for row 1, column 1.
    return m_pCSV->GetValue(cell->GetRow() + 1u, cell->GetColumn() + 1u, value) ? ValueOk : ValueNoCell;
}

int RetrievedDataFile::GetValueJSONata(DataAddress const* address, CValue& value, CErrorLog& log) const
{
    auto const* expression = dynamic_cast<DataAddressJSONataExpr const*>(address);
    if (m_pJSON == nullptr || expression == nullptr || expression->GetExpr() == nullptr)
        return ValueNotAvailable;
    // The result carries a reference that belongs to this method, so it is released once the value
    // has been taken from it.
    JSONValue* const result = expression->GetExpr()->Evaluate(m_pJSON, log);
    if (result == nullptr)
        return ValueNothingSelected;
    value.SetFromJSONValue(result);
    result->Release();
    return ValueOk;
}

bool RetrievedDataFile::GetIOItemNameEnum(int browseType, std::string const& position,
                                          CTagPropertyEnumeration& entries) const
{
    // The browse type matters for JSON alone. The result is true even when no entry was added, as
    // with no content or a position that does not parse.
    if (m_FileType != FileTypeJSON)
        EnumerateCSVCells(position, entries);
    else if (browseType == 1)
        GetPathToJSONValue(position, entries);
    else
        EnumerateJSONValue(position, entries);
    return true;
}

void RetrievedDataFile::EnumerateCSVCells(std::string const& position, CTagPropertyEnumeration& entries) const
{
    if (m_pCSV == nullptr)
        return;
    int const columns = static_cast<int>(m_pCSV->GetMaxColumns());
    unsigned const rows = m_pCSV->GetMaxRows();
    char label[8];
    if (position.empty()) {
        // The columns, each opening onto its cells.
        for (int column = 0; column < columns; ++column) {
            CellReference::FormatColumnLabel(column, label);
            entries.AddEnumValue(true, label, label);
        }
        return;
    }
    for (int column = 0; column < columns; ++column) {
        CellReference::FormatColumnLabel(column, label);
        if (position != label)
            continue;
        // A position that equals a column label lists that column's cells: "B" with three rows
        // gives B1, B2 and B3 as leaves. Text that matches no label adds nothing.
        for (unsigned row = 1; row <= rows; ++row) {
            std::string const cell = label + std::to_string(row);
            entries.AddEnumValue(false, cell, cell);
        }
    }
}

void RetrievedDataFile::GetPathToJSONValue(std::string const& position, CTagPropertyEnumeration& entries) const
{
    std::unique_ptr<JSONataExpr> const expression = ParseExpression(position, "Position");
    JSONataExpr::PrimaryFieldRef const* field = expression ? expression->GetSinglePrimaryFieldRef() : nullptr;
    if (field == nullptr)
        return;
    std::string path = field->GetFieldName();
    std::vector<std::pair<std::string, std::string>> steps{{field->GetFieldName(), path}};
    // Each step pairs the name shown with the whole path so far. For a.b[0] the steps are a with
    // a, b with a.b, and [0] with a.b[0]; the leading dot is dropped from the shown name only.
    for (JSONataExpr::PostFixOp const* op : field->GetPostfixOperators()) {
        CTextOutputString text;
        op->FormatPostFixOp(text);
        std::string shown = text.GetString();
        path += shown;
        if (!shown.empty() && shown[0] == '.')
            shown.erase(0, 1);
        steps.emplace_back(shown, path);
    }
    // Every step but the last is marked as one that opens further; the last is the item itself.
    for (size_t i = 0; i < steps.size(); ++i)
        entries.AddEnumValue(i + 1 < steps.size(), steps[i].first, steps[i].second);
}

void RetrievedDataFile::EnumerateJSONValue(std::string const& position, CTagPropertyEnumeration& entries) const
{
    if (m_pJSON == nullptr)
        return;
    JSONValue* value = nullptr;
    if (position.empty()) {
        value = m_pJSON;
        // The extra reference matches the one Evaluate returns in the other branch, so the single
        // Release at the end is right for both. Without it, browsing the root would free the held
        // content.
        value->AddRef();
    } else {
        std::unique_ptr<JSONataExpr> const expression = ParseExpression(position, "Position");
        if (expression == nullptr)
            return;
        COutputLogNull discarded;
        CErrorLog log(&discarded);
        value = expression->Evaluate(m_pJSON, log);
    }
    if (value == nullptr)
        return;
    if (auto const* object = dynamic_cast<JSONValueObject const*>(value)) {
        // Members are borrowed from the object and not released here, unlike the array elements
        // below, which LookupValue hands out with a reference. The shown name stays as it is; only
        // the path gets the quoted form.
        for (auto const& [name, member] : object->GetValues()) {
            std::string const step = PathMemberName(name);
            AddJSONValueToEnumerator(name, position.empty() ? step : position + "." + step, member, entries);
        }
    } else if (auto const* array = dynamic_cast<JSONValueArray const*>(value)) {
        for (int i = 0; i < array->GetValueCount(); ++i) {
            std::string const name = "[" + std::to_string(i) + "]";
            JSONValue* const element = array->LookupValue(i);
            AddJSONValueToEnumerator(name, position + name, element, entries);
            if (element != nullptr)
                element->Release();
        }
    }
    value->Release();
}

void RetrievedDataFile::AddJSONValueToEnumerator(std::string const& name, std::string const& path,
                                                 JSONValue const* value, CTagPropertyEnumeration& entries)
{
    // Nulls are left out but array indexes are not renumbered, so [1, null, 3] lists [0] and [2],
    // and each path still selects its own element.
    if (value == nullptr || value->IsNull())
        return;
    // What is not a boolean, number or string, such as an object or array, counts as a branch that
    // can be opened.
    uint32_t const kind = value->IsBoolean()   ? KindBoolean
                          : value->IsNumeric() ? KindNumber
                          : value->IsString()  ? KindString
                                               : KindBranch;
    entries.AddEnumValue(kind == KindBranch, static_cast<TagIcon>(kind), name, path);
}

void RetrievedDataFile::UpdateTagDBData()
{
    if (!m_bChanged)
        return;
    // The alarm data lives outside the image and is written into it just before the copy, so the
    // block gets the alarm and the other fields together. The flag starts out true, so the first
    // call publishes the initial image.
    m_pAlarmData->Write(m_Image.data() + m_AlarmOffset);
    if (m_pBlock != nullptr)
        m_pBlock->UpdateData(m_Image.data(), static_cast<unsigned int>(m_Image.size()));
    m_bChanged = false;
}

void RetrievedDataFile::ClearDataFile()
{
    m_pCSV.reset();
    if (m_pJSON != nullptr) {
        m_pJSON->Release();
        // Setting the pointer to null makes a second call harmless, which matters because both
        // ReadContent and the destructor come here. State, quality and error text in the image are
        // not touched.
        m_pJSON = nullptr;
    }
}

char const* RetrievedDataFile::GetStateName(uint16_t state, bool urlScanner)
{
    switch (state) {
    case StateUndefined:
        return "Undefined";
    case StateOpenFailed:
        return urlScanner ? "Read URL failed" : "Open file failed";
    case StateFormatError:
        return "Invalid file format";
    case StateInvalidOptions:
        return urlScanner ? "Invalid URLOptions" : "Unknown";
    case StateOnline:
        return "Online";
    default:
        return "Unknown";
    }
}
