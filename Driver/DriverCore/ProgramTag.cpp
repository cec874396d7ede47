/*
 * Compiles a tag's source into a virtual machine image, runs its MAIN program on a timer or on
 * command, and lets I/O tags read and write the program's variables by debug expression.
 * ChangeTagFile leads to BuildProgram, which sets the ready flag and the program index that
 * RunProgram depends on; OnTimeout and ExecuteTagCommand check that flag before they start a run.
 * Builds and runs record their outcome in one byte buffer, m_Data, and mark it changed, so that
 * SyncTagDatabaseFromLocalCache can push it out. IOReadVMValue takes quality, time and error code
 * from the same buffer, so these have to be stored before the attached tags are updated.
 */
#include "ProgramTag.h"

#include "BaseTagDataPoint.h"
#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"
#include "CoreModule.h"
#include "DataAddressDebugExpr.h"
#include "DebugEvaluationContext.h"
#include "DebugExpr.h"
#include "DebugType.h"
#include "DebugVariable.h"
#include "DebugVariableList.h"
#include "DriverInstanceCollection.h"
#include "DriverKitModule.h"
#include "ErrorLog.h"
#include "IEC61131ObjectCollection.h"
#include "LogicTagReferenceScan.h"
#include "MemoryBlock.h"
#include "MetadataTagType.h"
#include "OutputLog.h"
#include "TagConfiguration.h"
#include "TagDataMemoryBlock.h"
#include "TagFile.h"
#include "TagFileCollection.h"
#include "TagFileContent.h"
#include "TagStatusReport.h"
#include "TaskQueueReq.h"
#include "TextInputZVString.h"
#include "TextOutputToBinaryOutput.h"
#include "ValueQualityTimestampStatus.h"
#include "VMInstructionSet.h"
#include "VMTagLogicModuleMap.h"
#include "VirtualMachine.h"
#include "VirtualMachineExec.h"
#include "ZVModule.h"
#include "ZVUtf8.h"
#include "detail/DriverCoreTagDetail.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <memory>

namespace {

using DriverCoreTagDetail::CodeVersion;
constexpr unsigned MsgRunSummary = 303;
// Used when a loaded image has no MAIN and also when "Run" arrives while no program is ready,
// whatever the reason for that.
constexpr unsigned MsgNoMain = 906;
using DriverCoreTagDetail::ErrorQuality;
using DriverCoreTagDetail::GoodQuality;

using DriverCoreTagDetail::SourceCodeFile;
char const* const DebugFile = "Debug";
using DriverCoreTagDetail::ListingFile;

// Where the fields lie in the data block: the run-time data type's layout.
struct DataOffsets {
    unsigned int timer = 0, errorCode = 0, errorLocation = 0, instructionCount = 0, errorMessage = 0;
};

// Looks the fields up by name in the metadata on the first call and keeps the result for the life
// of the process. A name that is not found leaves its offset at 0, which is where the data time
// lies, so the names here must match the metadata. Quality (8) and data time (0) are not looked
// up: their offsets are written out where they are used.
DataOffsets const& Offsets()
{
    static DataOffsets const offsets = [] {
        DataOffsets o;
        MetadataTagDataLayout const layout(CodeVersion, g_ProgramTimerData);
        for (MetadataTagMemoryLayout::Field const& field : layout.GetFields()) {
            if (field.m_Name == "ExecErrorCode")
                o.errorCode = field.m_Offset;
            else if (field.m_Name == "ExecErrorLocation")
                o.errorLocation = field.m_Offset;
            else if (field.m_Name == "ExecInstructionCount")
                o.instructionCount = field.m_Offset;
            else if (field.m_Name == "ErrorMessage")
                o.errorMessage = field.m_Offset;
        }
        // The first timer of the layout is taken as the execution timer; StoreTimerState writes
        // its fields relative to this offset.
        if (!layout.GetTimers().empty())
            o.timer = layout.GetTimers().front().m_Offset;
        return o;
    }();
    return offsets;
}

// Two blocks of the same length, with the same bytes unless only the length
// is asked for.
bool SameBytes(CMemoryBlock const& a, CMemoryBlock const& b, bool bytes = true)
{
    unsigned const length = a.GetDataLength();
    if (length != b.GetDataLength())
        return false;
    // The length test before memcmp keeps two empty blocks equal without passing their data
    // pointers on.
    return !bytes || length == 0 || std::memcmp(a.GetVMData(), b.GetVMData(), length) == 0;
}

} // namespace

// m_Data gets its full size here, filled with zeros, and is not resized afterwards; Put, Get and
// the text helpers index into it without a range check. The file, object and data block pointers
// come from the context and may be null, so their users test them.
C61131Program::C61131Program(TagCreationContext& context)
    : CBaseTag(context), CCore61131VM(context, "Program Tag"), m_pFiles(context.m_pTagFiles),
      m_pObjects(context.m_pObjectCollection),
      m_pDataBlock(context.m_pData), m_Timer(this), m_Data(DataSize, 0)
{
    // The "ExecutionTimer" fires on the tag's task (a tag without a task
    // runs only on "Run").
    AddTagTimer(m_Timer);
    // A run's writes to tags go out together at its end.
    GetTagReferences().SetWritesPostedPerRun(true);
}

C61131Program::~C61131Program() = default;

MetadataTagType const& C61131Program::GetMetadataTagType() const
{
    return g_61131Program;
}

std::string C61131Program::GetHostFullTagName() const
{
    return GetFullName();
}

// Takes the timer settings, instruction limit and tracking flag out of a configuration block whose
// field layout depends on its version. The program is not rebuilt: a new instruction limit applies
// from the next run, as RunProgram passes it along at each start.
void C61131Program::ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration)
{
    CBaseTag::ChangeConfiguration(reason, configuration);
    unsigned int const version = configuration.GetVersion();
    MetadataTagMemoryLayout const layout(version, g_61131Program);
    auto read = [&](char const* name, void* out, unsigned int size) {
        return ReadTagConfigurationField(layout, configuration, name, out, size);
    };
    read("Interval", &m_IntervalMs, sizeof m_IntervalMs);
    read("Offset", &m_OffsetMs, sizeof m_OffsetMs);
    read("InstructionLimit", &m_InstructionLimit, sizeof m_InstructionLimit);
    // The timer is set before StoreTimerState below, so that the stored next event time is that of
    // the new schedule.
    m_Timer.ChangeTimerConfiguration(m_IntervalMs, m_OffsetMs);
    // The setting exists from 377; an older block keeps the previous value
    // whatever it holds beyond its own fields.
    uint8_t tracking = 0;
    // The version test comes first, so the field is not even looked up in an older block. It is
    // read into a byte of its own, and any value but 0 counts as on.
    if (version > 376 && read("EnableTrackingEvents", &tracking, sizeof tracking))
        m_bEnableTrackingEvents = tracking != 0;
    const_cast<CClientAccessContext&>(GetAccessContext()).SetEnableTrackingEvents(m_bEnableTrackingEvents);
    StoreTimerState();
    m_bDataChanged = true;
}

// False means the file was not taken up or the build left no program ready; the caller cannot tell
// the two apart from the result.
bool C61131Program::ChangeTagFile(char const* extension)
{
    if (extension == nullptr || std::strcmp(extension, SourceCodeFile) != 0)
        return false;
    return BuildProgram();
}

// The virtual machine and the tag writer hold the name as strings of their own, so each is given
// the new one. The image is not rebuilt here.
void C61131Program::OnTagRename(std::string const& newFullName)
{
    CBaseTag::OnTagRename(newFullName);
    GetExecution()->SetHostTagName(newFullName);
    SetWriterName(newFullName);
}

bool C61131Program::BuildProgram()
{
    // The old state is kept for the decision on variable values further down. The flag itself
    // drops at once, so that every way out but a loaded image with a MAIN leaves the timer and
    // "Run" with nothing to execute.
    bool const wasReady = m_bProgramReady;
    m_bProgramReady = false;
    TagFile* source = m_pFiles != nullptr ? m_pFiles->FindCreateTagFile(SourceCodeFile, CodeVersion) : nullptr;
    std::string sourceText;
    if (source != nullptr && !source->GetContent().IsEmpty())
        source->GetContent().GetFileContentAsTextString(sourceText);
    // The shape is the source without the names of its tag references; two sources of equal shape
    // but different text differ in those names alone.
    std::string const sourceShape = WithoutLogicTagReferenceNames(sourceText);
    COutputLogToRawList scratch;
    // Messages go to the source file's own list when there is one, else to a local list, so the
    // rest of the build needs no null test. Clearing it matters because UpdateExecutionState takes
    // the first entry as the outcome of this build.
    COutputLogToRawList& messages = source != nullptr ? source->GetMessages() : scratch;
    messages.Clear();
    // A stored source that did not load is the program's first error: its
    // quality, error message and status say so, with the file's path.
    if (source != nullptr && !source->GetLoadProblem().empty())
        messages.PrintError("%s", source->GetLoadProblem().c_str());

    // The image about to be replaced reaches no tag any more, and the new
    // one only the tags this compile resolves. Outside a tag database a tag
    // reference is refused as unsupported rather than as a missing tag.
    TagDirectlyLocatedVariables& tags = GetTagReferences();
    tags.ClearCompiledState();
    CDirectlyLocatedVariables* const located = tags.HasPropertyHost() ? &tags : nullptr;
    // For a tag Plant.P the module is called "Plant.P?File=SourceCode".
    std::string const module = GetFullName() + "?File=" + SourceCodeFile;
    CVMTagLogicModuleMap map(this, &GetCollection(), &messages);
    map.AddModule(module);
    // Linking is tried only after a successful compile. Either failure leads to the error listing
    // instead of an image.
    bool const built = map.Compile(GetFullName(), located, false) && map.LinkImage(CodeVersion, m_Options);
    if (built) {
        BinaryOutputBuffer image(BinaryStringLengthUTF8);
        map.GenerateCodeImage(CodeVersion, image);
        // Debug information and listing are made from the compiled map before the image is loaded,
        // so both are there even when loading fails.
        GenerateDebugInformation(map);
        GenerateListing(map, source);
        unsigned char* raw = image.GetAsByteArray();
        // Takes over the array from the buffer. It is declared before the reader that points into
        // it and therefore outlives it.
        std::unique_ptr<unsigned char[]> const bytes(raw);
        BinaryInputFromReadOnlyData in(BinaryStringLengthUTF8, bytes.get(), image.GetTotalDataSize());
        CErrorLog log(&messages);
        bool loaded = false;
        try {
            // An exception while loading becomes a message of the build, and loaded stays false,
            // so the program is left not ready.
            loaded = GetVirtualMachine()->LoadVMImage(log, in);
        } catch (std::exception const& e) {
            messages.AppendMessage(COutputLog::LogTypeError, 0, e.what(), static_cast<unsigned>(std::strlen(e.what())));
        }
        if (loaded) {
            // Fills in the index RunProgram starts with; it is meaningful only while
            // m_bProgramReady is set.
            if (GetVirtualMachine()->FindProgram("MAIN", m_ProgramIndex)) {
                m_bProgramReady = true;
                CMemoryBlock const& initial = GetVirtualMachine()->GetInitialGlobalData();
                // The same source again (a client saved it unchanged) starts
                // afresh as any other edit does.
                bool const namesOnly = wasReady && sourceText != m_BuiltSource && sourceShape == m_BuiltSourceShape;
                // Live variables survive only if the edit changed nothing but names, the initial
                // data is the same as in the last ready build, and the live block has the new
                // image's length. Say a counter starts at 0 and stands at 42: after a referenced
                // tag is renamed it is still 42, but after its initial value is edited to 5 the
                // shape differs and it becomes 5. Saving the same text again gives 0.
                if (!namesOnly || !SameBytes(initial, m_BuiltInitialGlobals) ||
                    !SameBytes(initial, *GetGlobalMemory(), false))
                    *GetGlobalMemory() = initial;
                // These three are replaced together and only by a ready build. After a failed
                // build they are stale, but then wasReady is false in the next build, which starts
                // the variables afresh. The text is moved from here, so it must not be used below.
                m_BuiltSource = std::move(sourceText);
                m_BuiltSourceShape = sourceShape;
                m_BuiltInitialGlobals = initial;
            } else {
                log.LogError(g_CoreModule, MsgNoMain);
            }
        }
    } else {
        GenerateListingFromErrors(messages, source);
    }
    // Quality, error code and message go into the data block before the I/O tags are updated,
    // since IOReadVMValue reads them from there. The location is emptied because it describes a
    // failed run, not a build.
    UpdateExecutionState(messages);
    SetText(Offsets().errorLocation, "");
    UpdateTagsAfterGoodScan();
    m_bDataChanged = true;
    return m_bProgramReady;
}

// Passes the debug image through a byte buffer: the same bytes are loaded into the live debug
// information and stored in the "Debug" file. Without a file collection the information is still
// loaded, in UTF-8 mode.
void C61131Program::GenerateDebugInformation(CVMTagLogicModuleMap const& map)
{
    TagFile* file = m_pFiles != nullptr ? m_pFiles->FindCreateTagFile(DebugFile, CodeVersion) : nullptr;
    // Writer and reader must use the same string length mode, so it is settled once, from the
    // file's metadata where there is a file.
    auto const mode = static_cast<BinaryStringLength>(file != nullptr ? file->GetMetadata().GetStringLengthMode()
                                                                      : BinaryStringLengthUTF8);
    BinaryOutputBuffer out(mode);
    map.GenerateDebugImage(CodeVersion, &GetTagReferences(), out);
    unsigned char* raw = out.GetAsByteArray();
    std::unique_ptr<unsigned char[]> const bytes(raw);
    // The old information goes first, as it describes the previous image.
    GetDebugInfo().Clear();
    // A debug image that does not load leaves the information empty: the
    // program still runs, its locations carry no module and line.
    try {
        BinaryInputFromReadOnlyData in(mode, bytes.get(), out.GetTotalDataSize());
        if (!GetDebugInfo().Load(in))
            GetDebugInfo().Clear();
    } catch (std::exception const&) {
        GetDebugInfo().Clear();
    }
    if (file != nullptr)
        file->UpdateGeneratedTagFile(out);
}

void C61131Program::GenerateListing(CVMTagLogicModuleMap const& map, TagFile* source)
{
    TagFile* file = m_pFiles != nullptr ? m_pFiles->FindCreateTagFile(ListingFile, CodeVersion) : nullptr;
    if (file == nullptr)
        return;
    BinaryOutputBuffer out(static_cast<BinaryStringLength>(file->GetMetadata().GetStringLengthMode()));
    {
        // The inner scope ends the text writer before the buffer is read by StoreListing.
        CTextOutputToBinaryOutput text(&out);
        map.GenerateCompleteListing(this, text);
    }
    StoreListing(out, source);
}

// Replaces the listing of an earlier good build, so that the "Listing" file does not show code
// that no longer matches the source. The messages appear in the order they were logged.
void C61131Program::GenerateListingFromErrors(COutputLogToRawList const& errors, TagFile* source)
{
    TagFile* file = m_pFiles != nullptr ? m_pFiles->FindCreateTagFile(ListingFile, CodeVersion) : nullptr;
    if (file == nullptr)
        return;
    BinaryOutputBuffer out(static_cast<BinaryStringLength>(file->GetMetadata().GetStringLengthMode()));
    {
        CTextOutputToBinaryOutput text(&out);
        text.PrintLine("Unable to compile the program due to the following errors:");
        text.PrintLine();
        for (auto const& entry : errors.GetLogEntries())
            text.PrintLine("* %s", entry.m_Text.c_str());
    }
    StoreListing(out, source);
}

// The file pointer is used without a test: both callers return early when the collection or the
// file is missing.
void C61131Program::StoreListing(BinaryOutputBuffer const& listing, TagFile* source)
{
    TagFile* file = m_pFiles->FindCreateTagFile(ListingFile, CodeVersion);
    file->UpdateGeneratedTagFile(listing);
    if (source != nullptr)
        file->CopyPasswordProtection(source->GetContent());
}

// Needs a ready program, which both callers check, because the index and the loaded image are used
// as they are. The timer's state and the data time are stored first, the outcome after the run,
// and the I/O tags are updated last so that they see a finished block.
void C61131Program::RunProgram(CZVTimestamp const& time, COutputLogToRawList& messages)
{
    StoreTimerState();
    Put<int64_t>(0, time.GetVMTimeMS());
    Put<uint32_t>(Offsets().instructionCount, 0);

    CVirtualMachineExec* exec = GetExecution();
    CErrorLog log(&messages);
    // The limit is handed over anew for each run, so an endless loop in the source ends as a
    // failed run instead of holding the tag's task.
    exec->StartNewProgram(m_ProgramIndex, m_InstructionLimit, 0, nullptr);
    unsigned result;
    {
        // What the run wrote goes out at its end, or where it failed.
        TagDirectlyLocatedVariables::Run run(GetTagReferences());
        result = exec->ExecuteUntilCompleteOrSuspended(log);
    }
    // Read back after a failed run too, so the block shows how far it got.
    Put<uint32_t>(Offsets().instructionCount, exec->GetInstructionCount());
    // The run's objects go; URL requests stay, as they complete on later
    // runs (the tag manager drops them with the program).
    if (m_pObjects != nullptr)
        m_pObjects->ClearAllVirtualMachineObjects(exec);

    // Any result other than completion gets a location, a run that stopped suspended included.
    if (result != VM_RUN_COMPLETE) {
        SetText(Offsets().errorLocation, GetRunErrorLocation());
    } else {
        SetText(Offsets().errorLocation, "");
    }
    UpdateExecutionState(messages);
    UpdateTagsAfterGoodScan();
    m_bDataChanged = true;
}

// The run is stamped with the timer's slot time, not the current time. Its message list is dropped
// afterwards, but the first message has by then reached the data block through
// UpdateExecutionState.
void C61131Program::OnTimeout(CTimerEntry*, CZVTimestamp const& slotTime, int)
{
    if (m_bProgramReady) {
        COutputLogToRawList discarded;
        RunProgram(slotTime, discarded);
    }
    m_bDataChanged = true;
}

// Returns true for "Run" even if it fails: the command was handled here, and the errors are in the
// request. Other commands are left to the base class.
bool C61131Program::ExecuteTagCommand(TaskQueueReqTagCommand* request)
{
    if (!request->IsFunction("Run"))
        return CBaseTag::ExecuteTagCommand(request);
    request->SetDisplaySummary(g_CoreModule, MsgRunSummary);
    if (!m_bProgramReady) {
        request->LogError(g_CoreModule, MsgNoMain);
        return true;
    }
    // The timer did not fire for this run, so it is counted by hand, and before RunProgram, which
    // copies the count into the data block at its start.
    m_Timer.IncrementEventCount();
    COutputLogToRawList messages;
    RunProgram(CZVTimestamp::UTCNow(), messages);
    request->LogErrors(messages);
    return true;
}

// Several builds or runs between two calls end up as one update with the latest state. Without a
// data block the changed flag stays set.
void C61131Program::SyncTagDatabaseFromLocalCache()
{
    if (m_bDataChanged && m_pDataBlock != nullptr) {
        m_pDataBlock->UpdateData(m_Data.data(), static_cast<unsigned int>(m_Data.size()));
        m_bDataChanged = false;
    }
    CBaseTag::SyncTagDatabaseFromLocalCache();
}

CVirtualMachineExec* C61131Program::GetTagVirtualMachineExec()
{
    return GetExecution();
}

void C61131Program::GetTagStatusReport(CTagStatusReport& report) const
{
    CBaseTag::GetTagStatusReport(report);
    report.AddQuality(GetQuality());
    ZVTimerStatus const timer = m_Timer.GetTimerState();
    report.AddTimerStatus(nullptr, "Execution Timer", CZVTimeInterval(m_IntervalMs * CZVTimeInterval::Millisecond),
                          CZVTimeInterval(m_OffsetMs * CZVTimeInterval::Millisecond), &timer);
    AddRunErrorStatus(report, GetErrorMessage(), GetExecErrorLocation());
}

// The first entry decides, whatever its type, and later ones do not reach the data block. An empty
// list is what marks a good build or run.
void C61131Program::UpdateExecutionState(COutputLogToRawList const& messages)
{
    COutputLogToRawList::LogEntry const* first = messages.GetFirstEntry();
    if (first == nullptr) {
        Put<uint16_t>(8, GoodQuality);
        Put<int32_t>(Offsets().errorCode, 0);
        SetText(Offsets().errorMessage, "");
    } else {
        Put<uint16_t>(8, ErrorQuality);
        Put<int32_t>(Offsets().errorCode, first->m_Code);
        SetText(Offsets().errorMessage, first->m_Text);
    }
}

// Fills 16 bytes from the timer's offset: two 32-bit counters at 0 and 4, then the 64-bit next
// event time at 8.
void C61131Program::StoreTimerState()
{
    ZVTimerStatus const timer = m_Timer.GetTimerState();
    unsigned int const at = Offsets().timer;
    Put<uint32_t>(at, timer.EventCount);
    Put<uint32_t>(at + 4, timer.MissedEvents);
    Put<int64_t>(at + 8, timer.NextEventTime);
}

// A text field is a 16-bit length followed by 256 bytes of text, 258 in all. The whole field is
// zeroed first, so no tail of a longer, earlier text remains. "abc" at offset 100 puts 3 into
// bytes 100 and 101, the letters into 102 to 104, and zeros up to 357. The last copy relies on the
// cut to at most MaxTextBytes to stay inside the field.
void C61131Program::SetText(unsigned int offset, std::string const& text)
{
    std::string const kept = CutAtCodePoint(text, MaxTextBytes);
    std::memset(m_Data.data() + offset, 0, 2 + MaxTextBytes);
    Put<uint16_t>(offset, static_cast<uint16_t>(kept.size()));
    std::memcpy(m_Data.data() + offset + 2, kept.data(), kept.size());
}

std::string C61131Program::GetText(unsigned int offset) const
{
    // The stored length is capped, so that the read ends within the field whatever the two bytes
    // hold.
    uint16_t const length = std::min<uint16_t>(Get<uint16_t>(offset), MaxTextBytes);
    return std::string(reinterpret_cast<char const*>(m_Data.data() + offset + 2), length);
}

// Callers name T explicitly because it fixes how many bytes are written: Put<uint16_t>(8, x)
// touches bytes 8 and 9. Copying bytewise lets a field lie at any offset, aligned or not. The
// offset plus the size of T must not exceed DataSize.
template <typename T>
void C61131Program::Put(unsigned int offset, T value)
{
    std::memcpy(m_Data.data() + offset, &value, sizeof value);
}

template <typename T>
T C61131Program::Get(unsigned int offset) const
{
    T value{};
    std::memcpy(&value, m_Data.data() + offset, sizeof value);
    return value;
}

uint16_t C61131Program::GetQuality() const { return Get<uint16_t>(8); }
int64_t C61131Program::GetTimeMS() const { return Get<int64_t>(0); }
int32_t C61131Program::GetExecErrorCode() const { return Get<int32_t>(Offsets().errorCode); }
uint32_t C61131Program::GetExecInstructionCount() const { return Get<uint32_t>(Offsets().instructionCount); }
std::string C61131Program::GetExecErrorLocation() const { return GetText(Offsets().errorLocation); }
std::string C61131Program::GetErrorMessage() const { return GetText(Offsets().errorMessage); }

// On success the caller receives the raw pointer and with it the ownership; on a parse error the
// address is freed here and null is returned.
DataAddress* C61131Program::ParseDataAddress(CBaseTagDataPoint*, std::string const& text)
{
    auto address = std::make_unique<DataAddressDebugExpr>();
    TextInputZVString in(text, "DataAddress");
    return address->ParseAddress(in) ? address.release() : nullptr;
}

void C61131Program::OnAddIODataTag(CBaseTagDataPoint* dataPoint)
{
    IODataSourceVMValue::OnAddIODataTag(dataPoint);
    dataPoint->UpdateValueFromDataSource(false);
}

// Null stands for a code this class has no text for.
char const* C61131Program::TranslateTagConfigurationErrorCode(int code) const
{
    switch (code) {
    case ErrorInvalidDebugExpression:
        return "Invalid debug expression";
    case ErrorRuntimeError:
        return "There was a runtime error in the IODataSource";
    default:
        return nullptr;
    }
}

// The checks run from the most basic to the most specific: no expression, then a failed build or
// run, then an expression that cannot be evaluated. Each failure replaces the quality set at the
// start but keeps the program's data time. In the first two cases value is left as the caller
// passed it.
int C61131Program::IOReadVMValue(CBaseTagDataPoint* dataPoint, CValue& value, CValueQualityTimestampStatus& vqts)
{
    constexpr uint16_t FailedRunQuality = 28;
    vqts.m_Status = 0;
    vqts.m_Quality = GetQuality();
    vqts.m_Timestamp.SetVMTimeMS(GetTimeMS());
    auto const* address = dynamic_cast<DataAddressDebugExpr const*>(GetDataAddress(dataPoint));
    if (address == nullptr || address->GetDebugExpr() == nullptr) {
        vqts.m_Quality = ErrorQuality;
        return ReadNoAddress;
    }
    if (GetExecErrorCode() != 0) {
        vqts.m_Quality = FailedRunQuality;
        return ErrorRuntimeError;
    }
    COutputLogToRawList discarded;
    CErrorLog log(&discarded);
    // Evaluation reads the virtual machine directly, so the value is the one held at the time of
    // the call, while quality and time come from the last build or run.
    CDebugEvaluationContext context(&GetDebugInfo(), GetExecution());
    if (!address->GetDebugExpr()->GetValue(context, value, log)) {
        vqts.m_Quality = ErrorQuality;
        return ErrorInvalidDebugExpression;
    }
    return ReadOk;
}

// Returns true on every path, as the request was dealt with here; a failure shows in the request's
// completion code and log.
bool C61131Program::IOWriteVMValue(CBaseTagDataPoint* dataPoint, CValue const& value, TaskQueueReqTagCommand* request)
{
    constexpr unsigned MsgProgramNotReady = 906;
    if (!m_bProgramReady) {
        request->LogError(g_CoreModule, MsgProgramNotReady);
        request->SetCompletionCode(TagCompletionFailed);
        return true;
    }
    auto const* address = dynamic_cast<DataAddressDebugExpr const*>(GetDataAddress(dataPoint));
    if (address == nullptr || address->GetDebugExpr() == nullptr) {
        request->LogError(g_DriverKitModule, DK_MSG_TAG_CONFIG_ERROR, dataPoint->GetFullName().c_str(),
                          request->GetCommandName().c_str(), ReadNoAddress, "Invalid debug expression");
        request->SetCompletionCode(TagCompletionFailed);
        return true;
    }
    CDebugEvaluationContext context(&GetDebugInfo(), GetExecution());
    if (!address->GetDebugExpr()->SetValue(context, value, request->GetErrorLog()))
        request->SetCompletionCode(TagCompletionFailed);
    return true;
}

// Collects the entries first and adds them at the end, since expandable ones have to come before
// the others. A position that does not parse or has no known type gives an empty list, not an
// error.
bool C61131Program::GetIOItemNameEnum(int browseType, std::string const& position, TagIcon icon,
                                      CTagPropertyEnumeration& entries)
{
    if (browseType != 0)
        return true;
    struct Entry {
        bool expandable;
        std::string display, value;
    };
    std::vector<Entry> found;
    if (position.empty()) {
        if (CDebugVariableList const* globals = GetDebugInfo().GetGlobalVariables())
            for (auto const& [name, variable] : globals->GetVars())
                found.push_back({variable->IsTypeExpandable(), name, name});
    } else {
        DataAddressDebugExpr address;
        TextInputZVString in(position, "DebugExpr");
        if (!address.ParseAddress(in))
            return true;
        COutputLogToRawList discarded;
        CErrorLog log(&discarded);
        CDebugEvaluationContext context(&GetDebugInfo(), GetExecution());
        CDebugType const* type = address.GetDebugExpr()->GetVariableType(context, log);
        if (type == nullptr)
            return true;
        std::list<MemberInfo> members;
        type->GetMemberNames(members);
        // No separator is put in: the value is the position followed directly by the member's
        // name, so "A" and ".B" make "A.B". That value can come back as the position for the next
        // level.
        for (MemberInfo const& member : members)
            found.push_back({member.m_Icon != CDebugType::IconValue, member.m_Name, position + member.m_Name});
    }
    // Expandable entries first; each group keeps its order.
    std::stable_partition(found.begin(), found.end(), [](Entry const& entry) { return entry.expandable; });
    for (Entry const& entry : found)
        entries.AddEnumValue(entry.expandable, entry.expandable ? TagIconBranch : icon, entry.display, entry.value);
    return true;
}

CBaseTag* C61131Program::Create(TagCreationContext& context)
{
    return new C61131Program(context);
}

void C61131Program::PrintDataSource(TagConfiguration const* configuration, CTextOutput& out)
{
    out.Print("Program '%s'", configuration != nullptr ? configuration->GetFullName().c_str() : "");
}

// The sizes follow from what ChangeConfiguration reads: 8 bytes each for interval and offset and 4
// for the instruction limit make 20, and the tracking byte added in 377 makes 21.
void C61131Program::GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize)
{
    configurationSize = version < 377 ? 20 : 21;
    dataSize = DataSize;
}
