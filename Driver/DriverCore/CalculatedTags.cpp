/*
 * Runs a tag's calculation: it compiles the text of a tag file into a virtual machine image and
 * executes that image on timer events or on the "Run" command. The engine class compiles, runs and
 * keeps errors, instruction count and timer state in one byte block, while the class template
 * joins it to a data point kind and turns the result into the tag's value. A changed file leads to
 * a compile, and a timeout to a run whose result is stored with good quality, or to error quality
 * if it fails. The byte block reaches the tag database only when the tag synchronises, and only if
 * it was marked as changed.
 */
#include "CalculatedTags.h"

#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"
#include "CodeGenerateOptions.h"
#include "CoreModule.h"
#include "DataPointKinds.h"
#include "ErrorLocation.h"
#include "ErrorLog.h"
#include "Expr.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "OutputLog.h"
#include "TagConfiguration.h"
#include "TagDataMemoryBlock.h"
#include "TagFile.h"
#include "TagFileCollection.h"
#include "TagFileContent.h"
#include "TagStatusReport.h"
#include "TaskQueueReq.h"
#include "TextInput.h"
#include "TextInputZVString.h"
#include "TextOutput.h"
#include "TextOutputToBinaryOutput.h"
#include "VMInstructionSet.h"
#include "VMTagLogicModuleMap.h"
#include "Value.h"
#include "VirtualMachine.h"
#include "VirtualMachineExec.h"
#include "detail/DriverCoreTagDetail.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <type_traits>

namespace {

using DriverCoreTagDetail::CodeVersion;
// The expression is added to the map and looked up again under this id, so both calls in
// CompileCalculation must use the same one.
constexpr unsigned int ExpressionId = 1;
using DriverCoreTagDetail::GoodQuality;
using DriverCoreTagDetail::ErrorQuality;
// The interval and offset take 8 bytes each and the instruction limit 4, so 20 bytes follow the
// kind's own configuration. A field added to ChangeConfiguration must be counted here too.
constexpr unsigned int CalculatedOwnConfigurationSize = 8 + 8 + 4;

// The same name finds the source file, forms the module name and is matched in ChangeTagFile.
char const* const CalculationFile = "Calculation";
using DriverCoreTagDetail::ListingFile;

} // namespace

// --- the engine ----------------------------------------------------------------------

CCalculatedTag::CCalculatedTag(TagCreationContext& context, CBaseTag* host, unsigned int dataOffset)
    : CCore61131VM(context, "Calculated Tag"), m_pCollection(&context.m_Collection), m_pHost(host),
      m_pFiles(context.m_pTagFiles), m_pDataBlock(context.m_pData), m_DataOffset(dataOffset),
      m_Data(CalculationDataSize, 0)
{
    // A run's writes to tags go out together at its end.
    GetTagReferences().SetWritesPostedPerRun(true);
}

CCalculatedTag::~CCalculatedTag() = default;

std::string CCalculatedTag::GetHostFullTagName() const
{
    return m_pHost->GetFullName();
}

// For a host named "Area.Tag" this gives "Area.Tag?File=Calculation".
std::string CCalculatedTag::GetModuleName() const
{
    return m_pHost->GetFullName() + "?File=" + CalculationFile;
}

// CompileCalculation returns its last outcome unless the source is marked as changed, so the flag
// has to be set first.
bool CCalculatedTag::ChangeCalculation()
{
    m_bSourceChanged = true;
    return CompileCalculation();
}

// Parses, links, generates and loads in that order, and returns whether an image is ready to run.
// The first message logged on the way ends up in the error fields of the data block.
bool CCalculatedTag::CompileCalculation()
{
    if (!m_bSourceChanged)
        return m_bReady;
    // Cleared before any work, so that every path that does not reach a successful load leaves the
    // calculation unable to run.
    m_bReady = false;
    TagFile* file = m_pFiles != nullptr ? m_pFiles->FindCreateTagFile(CalculationFile, CodeVersion) : nullptr;
    // Without a tag file the messages go to this local list, and the first one still reaches the
    // data block.
    COutputLogToRawList scratch;
    COutputLogToRawList& messages = file != nullptr ? file->GetMessages() : scratch;
    messages.Clear();
    // A stored calculation that did not load is the tag's first error: its
    // error message and status say so, with the file's path.
    if (file != nullptr && !file->GetLoadProblem().empty())
        messages.PrintError("%s", file->GetLoadProblem().c_str());
    // Wipes the results of the previous calculation but stops at TimerOffset, because the timer
    // state does not depend on the source text.
    std::memset(m_Data.data(), 0, TimerOffset);
    TagDirectlyLocatedVariables& tags = GetTagReferences();
    // References collected for the previous text must go before the parser gets the same object to
    // fill again.
    tags.ClearCompiledState();
    CDirectlyLocatedVariables* const located = tags.HasPropertyHost() ? &tags : nullptr;

    std::string const host = m_pHost->GetFullName();
    std::string const module = GetModuleName();
    CVMTagLogicModuleMap map(this, m_pCollection, &messages);
    CErrorLog log(&messages);
    std::unique_ptr<CTextInput> input(file != nullptr ? file->GetContent().GetTextInput() : nullptr);
    // With no file, or a file that gives no text input, an empty text is compiled and takes the
    // same path as any other source.
    if (input == nullptr)
        input = std::make_unique<TextInputZVString>("", module);
    input->SetName(module);
    // Declared after the map, so that it goes before the map it points into.
    std::unique_ptr<CExpr> expression(map.ParseStandaloneExpression(host, located, input.get(), log, ET_UNDEFINED));
    // The short-circuit keeps the order: a failed parse is never added, and a failed add is never
    // linked.
    bool const linked = expression != nullptr && map.AddStandaloneExpression(host, expression.get(), ExpressionId) &&
                        map.LinkImage(CodeVersion, CCodeGenerateOptions());
    if (linked) {
        BinaryOutputBuffer image(BinaryStringLengthUTF8);
        map.GenerateCodeImage(CodeVersion, image);
        // Written before the image is loaded, so the listing is there even when the machine then
        // refuses the image.
        WriteListing(&map, nullptr);
        // The byte offset of the expression within the image is where each later run starts.
        if (auto const* entry = map.GetStandaloneExpression(ExpressionId))
            m_Entry = entry->m_Marker.m_ByteOffset;
        std::unique_ptr<unsigned char[]> const bytes(image.GetAsByteArray());
        BinaryInputFromReadOnlyData in(BinaryStringLengthUTF8, bytes.get(), image.GetTotalDataSize());
        try {
            // If this throws, the assignment does not happen and m_bReady stays false; the
            // exception's text joins the messages.
            m_bReady = GetVirtualMachine()->LoadVMImage(log, in);
        } catch (std::exception const& e) {
            messages.AppendMessage(COutputLog::LogTypeError, 0, e.what(), static_cast<unsigned>(std::strlen(e.what())));
        }
        // Global memory takes its initial values here, once per loaded image; GetCalculatedValue
        // does not repeat this assignment before a run.
        if (m_bReady) {
            *GetGlobalMemory() = GetVirtualMachine()->GetInitialGlobalData();
            BinaryOutputBuffer debug(BinaryStringLengthUTF8);
            map.GenerateDebugImage(CodeVersion, &tags, debug);
            std::unique_ptr<unsigned char[]> const debugBytes(debug.GetAsByteArray());
            GetDebugInfo().Clear();
            try {
                BinaryInputFromReadOnlyData debugIn(BinaryStringLengthUTF8, debugBytes.get(), debug.GetTotalDataSize());
                if (!GetDebugInfo().Load(debugIn))
                    GetDebugInfo().Clear();
            } catch (std::exception const&) {
                // Debug information is optional: if it fails to load it is emptied, and the
                // calculation stays ready to run.
                GetDebugInfo().Clear();
            }
        }
    } else {
        WriteListing(nullptr, &messages);
    }
    expression.reset();
    UpdateExecutionState(messages);
    // Also cleared after a failure, so a faulty text is not compiled again until ChangeCalculation
    // marks the source as changed.
    m_bSourceChanged = false;
    return m_bReady;
}

// A map gives the full listing. Without one, errors must not be null, because its entries are
// printed instead.
void CCalculatedTag::WriteListing(CVMTagLogicModuleMap const* map, COutputLogToRawList const* errors)
{
    if (m_pFiles == nullptr)
        return;
    TagFile* file = m_pFiles->FindCreateTagFile(ListingFile, CodeVersion);
    if (file == nullptr)
        return;
    BinaryOutputBuffer out(static_cast<BinaryStringLength>(file->GetMetadata().GetStringLengthMode()));
    {
        // The inner scope ends the text writer before the buffer it writes to is handed to the
        // file.
        CTextOutputToBinaryOutput text(&out);
        if (map != nullptr) {
            map->GenerateCompleteListing(this, text);
        } else {
            text.PrintLine("Unable to compile the calculation due to the following errors:");
            text.PrintLine();
            for (auto const& entry : errors->GetLogEntries())
                text.PrintLine("* %s", entry.m_Text.c_str());
        }
    }
    file->UpdateGeneratedTagFile(out);
    // A protected calculation keeps its listing protected too.
    if (TagFile const* source = m_pFiles->FindTagFile(CalculationFile))
        file->CopyPasswordProtection(source->GetContent());
}

// Runs the image once and converts its result to type. It returns true only if the run completed
// and no error code was recorded; value is to be used only then. When no image is ready it returns
// before touching the data block, so the compile error stays visible.
bool CCalculatedTag::GetCalculatedValue(ElementaryType type, CValue& value)
{
    // Only an image that holds the expression runs: after a failed link or
    // load the machine holds the previous image, or none.
    if (!m_bReady)
        return false;
    COutputLogToRawList messages;
    CErrorLog log(&messages);
    CVirtualMachineExec* exec = GetExecution();
    exec->StartNewProgram(m_Entry, m_InstructionLimit, 0, nullptr);
    unsigned result;
    {
        // The Run object covers the execution alone and ends with this block, before the result is
        // examined or converted.
        TagDirectlyLocatedVariables::Run run(GetTagReferences());
        result = exec->ExecuteUntilCompleteOrSuspended(log);
    }
    bool const complete = result == VM_RUN_COMPLETE;
    if (!complete) {
        // The location is stored only for a run that stopped early; a completed run empties the
        // field so that no old location remains.
        SetText(ErrorLocationOffset, MaxErrorLocationBytes, GetRunErrorLocation());
    } else {
        SetText(ErrorLocationOffset, MaxErrorLocationBytes, "");
        value = exec->GetFinalResult();
        ErrorLocationNull where;
        // A result that is not a string, such as a number, is turned into display text for a
        // string tag. Strings take the ordinary conversion.
        if (type == ET_WSTRING && value.GetType() != ET_STRING && value.GetType() != ET_WSTRING)
            value.ChangeTypeToDisplayWString(nullptr, log, where);
        else
            value.ChangeType(log, where, type);
    }
    // Stored for incomplete runs as well, so the count shows how far a stopped calculation got.
    uint32_t const count = exec->GetInstructionCount();
    std::memcpy(m_Data.data() + InstructionCountOffset, &count, sizeof count);
    UpdateExecutionState(messages);
    // The conversion can log an error after a complete run, so completion alone does not make the
    // result usable.
    return complete && GetExecErrorCode() == 0;
}

// Copies the whole calculation block behind the kind's own data. The flag is cleared even when the
// tag has no data block.
void CCalculatedTag::UpdateCalculationTagData()
{
    if (!m_bDataChanged)
        return;
    if (m_pDataBlock != nullptr)
        m_pDataBlock->UpdateData(m_DataOffset, m_Data.data(), CalculationDataSize);
    m_bDataChanged = false;
}

void CCalculatedTag::AddCalculationStatus(CTagStatusReport& report) const
{
    AddRunErrorStatus(report, GetErrorMessage(), GetExecErrorLocation());
}

// Keeps only the first message, since later ones often follow from it. With no message it writes
// code 0 and an empty text, which removes the error of an earlier run.
void CCalculatedTag::UpdateExecutionState(COutputLogToRawList const& messages)
{
    COutputLogToRawList::LogEntry const* first = messages.GetFirstEntry();
    int32_t const code = first != nullptr ? first->m_Code : 0;
    std::memcpy(m_Data.data() + ErrorCodeOffset, &code, sizeof code);
    SetText(ErrorMessageOffset, MaxErrorMessageBytes, first != nullptr ? first->m_Text : "");
}

// Lays out 16 bytes from TimerOffset: the event count at 0, the missed events at 4 and the next
// event time at 8. The caller marks the data as changed.
void CCalculatedTag::StoreTimerState(ZVTimerStatus const& timer)
{
    std::memcpy(m_Data.data() + TimerOffset, &timer.EventCount, 4);
    std::memcpy(m_Data.data() + TimerOffset + 4, &timer.MissedEvents, 4);
    std::memcpy(m_Data.data() + TimerOffset + 8, &timer.NextEventTime, 8);
}

// A text field is a 2-byte length followed by limit bytes. With a limit of 10, "abc" is stored as
// length 3, three text bytes and seven zeros; clearing the field first keeps the tail of a longer
// old text out of the block.
void CCalculatedTag::SetText(unsigned int offset, unsigned int limit, std::string const& text)
{
    std::string const kept = CutAtCodePoint(text, limit);
    std::memset(m_Data.data() + offset, 0, 2 + limit);
    uint16_t const length = static_cast<uint16_t>(kept.size());
    std::memcpy(m_Data.data() + offset, &length, sizeof length);
    std::memcpy(m_Data.data() + offset + 2, kept.data(), kept.size());
}

std::string CCalculatedTag::GetText(unsigned int offset, unsigned int limit) const
{
    uint16_t length = 0;
    std::memcpy(&length, m_Data.data() + offset, sizeof length);
    // A stored length above the limit is cut, so the read stays inside the field.
    length = std::min<uint16_t>(length, static_cast<uint16_t>(limit));
    return std::string(reinterpret_cast<char const*>(m_Data.data() + offset + 2), length);
}

// The data block is the only store of the code. It is copied out bytewise because its offset need
// not be aligned for an integer.
int32_t CCalculatedTag::GetExecErrorCode() const
{
    int32_t code = 0;
    std::memcpy(&code, m_Data.data() + ErrorCodeOffset, sizeof code);
    return code;
}

uint32_t CCalculatedTag::GetExecInstructionCount() const
{
    uint32_t count = 0;
    std::memcpy(&count, m_Data.data() + InstructionCountOffset, sizeof count);
    return count;
}

std::string CCalculatedTag::GetExecErrorLocation() const
{
    return GetText(ErrorLocationOffset, MaxErrorLocationBytes);
}

std::string CCalculatedTag::GetErrorMessage() const
{
    return GetText(ErrorMessageOffset, MaxErrorMessageBytes);
}

// --- the types -------------------------------------------------------------------------

template <class Base, typename Value>
CCalculatedTagOf<Base, Value>::CCalculatedTagOf(TagCreationContext& context, unsigned int dataOffset)
    : Base(context, 1), CCalculatedTag(context, this, dataOffset), m_Timer(this)
{
    // The "UpdateTimer" fires on the tag's task (a tag without a task
    // calculates only on "Run").
    this->AddTagTimer(m_Timer);
}

template <class Base, typename Value>
CCalculatedTagOf<Base, Value>::~CCalculatedTagOf() = default;

// Applies the kind's configuration first, then the three calculation fields. It does not compile;
// that is left to ChangeTagFile.
template <class Base, typename Value>
void CCalculatedTagOf<Base, Value>::ChangeConfiguration(TagConfigChangeReason reason,
                                                        TagConfiguration const& configuration)
{
    ChangeKindConfiguration(*this, reason, configuration);
    MetadataTagMemoryLayout const layout(configuration.GetVersion(), this->GetMetadataTagType());
    this->ReadConfigField(layout, configuration, "UpdateInterval", &m_IntervalMs, sizeof m_IntervalMs);
    this->ReadConfigField(layout, configuration, "UpdateOffset", &m_OffsetMs, sizeof m_OffsetMs);
    uint32_t limit = GetInstructionLimit();
    this->ReadConfigField(layout, configuration, "InstructionLimit", &limit, sizeof limit);
    m_Timer.ChangeTimerConfiguration(m_IntervalMs, m_OffsetMs);
    // Read after the timer has its new interval and offset, so the block holds the state that
    // belongs to them.
    StoreTimerState(m_Timer.GetTimerState());
    MarkDataChanged();
    SetInstructionLimit(limit);
}

// False means either that the file is not the calculation or that the calculation did not become
// ready.
template <class Base, typename Value>
bool CCalculatedTagOf<Base, Value>::ChangeTagFile(char const* extension)
{
    if (extension == nullptr || std::strcmp(extension, CalculationFile) != 0)
        return false;
    return ChangeCalculation();
}

template <class Base, typename Value>
void CCalculatedTagOf<Base, Value>::GetTagStatusReport(CTagStatusReport& report) const
{
    Base::GetTagStatusReport(report);
    report.AddQuality(this->GetQuality());
    ZVTimerStatus const timer = m_Timer.GetTimerState();
    report.AddTimerStatus(nullptr, "Update Timer", CZVTimeInterval(m_IntervalMs * CZVTimeInterval::Millisecond),
                          CZVTimeInterval(m_OffsetMs * CZVTimeInterval::Millisecond), &timer);
    AddCalculationStatus(report);
}

// "Run" goes through the timer, so a manual run takes the same path as a timed one. True means the
// command was handled; a failed calculation shows in the tag's quality and error fields.
template <class Base, typename Value>
bool CCalculatedTagOf<Base, Value>::ExecuteTagCommand(TaskQueueReqTagCommand* request)
{
    if (!request->IsFunction("Run"))
        return Base::ExecuteTagCommand(request);
    m_Timer.DoOnTimeoutNowForManualTrigger();
    return true;
}

// The kind's own data goes first, then the calculation block if it was marked as changed.
template <class Base, typename Value>
void CCalculatedTagOf<Base, Value>::SyncTagDatabaseFromLocalCache()
{
    Base::SyncTagDatabaseFromLocalCache();
    UpdateCalculationTagData();
}

// Calculates and stores one value, stamped with the timer's slot time rather than the time at
// which the calculation ended.
template <class Base, typename Value>
void CCalculatedTagOf<Base, Value>::OnTimeout(CTimerEntry*, CZVTimestamp const& slotTime, int)
{
    // Stored and marked before the calculation, so the timer counts and any run error are due for
    // the database even when the method returns early.
    StoreTimerState(m_Timer.GetTimerState());
    MarkDataChanged();
    CValue result;
    if (!GetCalculatedValue(KindValueType<Value>(), result)) {
        // A failure passes on a quality and no value.
        this->SetQ(ErrorQuality, slotTime);
        return;
    }
    if constexpr (std::is_same_v<Value, std::string>) {
        std::string text;
        result.GetStringValue(text);
        this->StoreWriteCommandHistorically(false, text, GoodQuality, slotTime);
        this->SetVQT(false, text, GoodQuality, slotTime);
    } else {
        Value value{};
        if constexpr (std::is_same_v<Value, bool>)
            value = result.GetBool();
        else
            std::memcpy(&value, result.GetValue(), sizeof value);
        this->StoreWriteCommandHistorically(false, value, GoodQuality, slotTime);
        this->SetVQT(false, value, GoodQuality, slotTime);
    }
}

// The template's members are defined in this source file, so each pair of base and value type that
// other sources use must be instantiated here.
template class CCalculatedTagOf<CBaseTagDataPointAnalog, double>;
template class CCalculatedTagOf<CBaseTagDataPointDigital, bool>;
template class CCalculatedTagOf<CBaseTagDataPointDword, uint32_t>;
template class CCalculatedTagOf<CBaseTagDataPointLword, uint64_t>;
template class CCalculatedTagOf<CBaseTagDataPointString, std::string>;
template class CCalculatedTagOf<CBaseTagDataPointWord, uint16_t>;

// The analog and digital types place the calculation data after their
// kind's block; the other four at fixed offsets.
#define ZV_CALCULATED_TAG_DEFINE(Name, TypeObject, Offset, KindSize)                                              \
    Name::Name(TagCreationContext& context) : CCalculatedTagOf(context, DataOffset()) {}                          \
    MetadataTagType const& Name::GetMetadataTagType() const { return TypeObject; }                                \
    CBaseTag* Name::Create(TagCreationContext& context) { return new Name(context); }                             \
    unsigned int Name::DataOffset() { return Offset; }                                                            \
    void Name::GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize)            \
    {                                                                                                             \
        configurationSize = KindSize(version) + CalculatedOwnConfigurationSize;                                             \
        dataSize = DataOffset() + CCalculatedTag::CalculationDataSize;                                            \
    }
// The third argument is where the calculation block starts. For the word type it starts at byte
// 39, so the data size is 39 plus CalculationDataSize. The constructor and GetSizes both take it
// from DataOffset, which keeps the size and the write position in step.
ZV_CALCULATED_TAG_DEFINE(CCalculatedTagAnalog, g_CalculatedAnalog, GetTagAnalogDataSize(), GetTagAnalogConfigSize)
ZV_CALCULATED_TAG_DEFINE(CCalculatedTagDigital, g_CalculatedDigital, GetTagDigitalDataSize(), GetTagDigitalConfigSize)
ZV_CALCULATED_TAG_DEFINE(CCalculatedTagDword, g_CalculatedDword, 43, GetTagDwordConfigSize)
ZV_CALCULATED_TAG_DEFINE(CCalculatedTagLword, g_CalculatedLword, 51, GetTagLwordConfigSize)
ZV_CALCULATED_TAG_DEFINE(CCalculatedTagString, g_CalculatedString, 678, GetTagStringConfigSize)
ZV_CALCULATED_TAG_DEFINE(CCalculatedTagWord, g_CalculatedWord, 39, GetTagWordConfigSize)
#undef ZV_CALCULATED_TAG_DEFINE

void CalculatedTagCallbacks::PrintDataSource(TagConfiguration const*, CTextOutput& out)
{
    out.WriteString("Calculated");
}
