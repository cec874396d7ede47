#pragma once

// The program tag ("Program"): holds the source of an IEC 61131-3 module in
// its file "SourceCode", builds it into an image of its own whenever the file
// changes and runs its PROGRAM MAIN on the "ExecutionTimer" and on the
// command "Run", each run bounded by an instruction limit. The outcome of the
// last build or run is in the data block (quality, "ExecErrorCode",
// "ExecErrorLocation", "ExecInstructionCount", "ErrorMessage") and in the
// status report; a build writes the "Listing" and "Debug" files.
//
// A build starts the program's variables afresh, but for one whose source
// differs from the last built one, only in the tag names of its references
// and the quotes they are written in (the tree rewrote them for a renamed or
// moved tag: %'Plant.K' became %"Plant.K'1") and whose initial data
// is the same: the variables keep their values, as the program goes on
// reaching the same tags. After every build the I/O tags on the program read
// again, so a source that does not build shows on them.
//
// Build, runs and commands run on the tag's task; the tag takes no lock.
#include "BaseTag.h"
#include "CodeGenerateOptions.h"
#include "Core61131VM.h"
#include "DriverCoreExport.h"
#include "IODataSource.h"
#include "MemoryBlock.h"
#include "TagPropertyEnumeration.h"
#include "TagFileHolder.h"
#include "TimerEntry.h"

#include <cstdint>
#include <string>
#include <vector>

class BinaryOutputBuffer;
class COutputLogToRawList;
class CTextOutput;
class IEC61131ObjectCollection;
class MetadataTagType;
class CVMTagLogicModuleMap;
class TagFile;

extern DRIVER_CORE_API MetadataTagType g_ProgramTimerData;
extern DRIVER_CORE_API MetadataTagType g_61131Program;

class DRIVER_CORE_API C61131Program : public CBaseTag, public CTimerBase, public CCore61131VM, public IODataSourceVMValue,
                                      public CTagFileHolder {
public:
    static constexpr uint32_t DefaultInstructionLimit = 100000;
    // Size of the run-time data block.
    static constexpr unsigned int DataSize = 550;
    // The longest error location and message kept, in bytes.
    static constexpr unsigned int MaxTextBytes = 256;
    // Configuration errors of the I/O tags reading the program.
    static constexpr int ErrorInvalidDebugExpression = 20;
    static constexpr int ErrorRuntimeError = 21;

    explicit C61131Program(TagCreationContext& context);
    ~C61131Program() override;

    MetadataTagType const& GetMetadataTagType() const override;
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override;
    // "SourceCode" builds the program (the result is the build's); other
    // files are not taken up.
    bool ChangeTagFile(char const* extension) override;
    void OnTagRename(std::string const& newFullName) override;
    void GetTagStatusReport(CTagStatusReport& report) const override;
    bool ExecuteTagCommand(TaskQueueReqTagCommand* request) override;
    void SyncTagDatabaseFromLocalCache() override;
    CVirtualMachineExec* GetTagVirtualMachineExec() override;
    // I/O tags read the program's variables by debug expression.
    IODataSource* GetIODataSource() override { return this; }
    DataAddress* ParseDataAddress(CBaseTagDataPoint* dataPoint, std::string const& text) override;
    // A newly attached I/O tag reads its item at once.
    void OnAddIODataTag(CBaseTagDataPoint* dataPoint) override;
    // 20 "Invalid debug expression", 21 "There was a runtime error in the
    // IODataSource".
    char const* TranslateTagConfigurationErrorCode(int code) const override;
    // The value of the data point's expression with the program's quality
    // and data time; 6 without an expression (quality 4), 21 after a failed
    // run (quality 28), 20 when the expression cannot be evaluated (quality 4).
    int IOReadVMValue(CBaseTagDataPoint* dataPoint, CValue& value, CValueQualityTimestampStatus& vqts) override;
    // Item names for the editor: with an empty position the globals, else
    // the members of the position's expression; expandable entries first (as
    // folders with icon 2), each group in name order. Nothing for a browse
    // type other than 0 or a position that is no expression of a known type.
    // Always true.
    bool GetIOItemNameEnum(int browseType, std::string const& position, TagIcon icon,
                           CTagPropertyEnumeration& entries) override;
    // Sets the data point's variable at once; with no program ready the
    // write fails with 906, an expression that cannot be set with its
    // evaluation errors.
    bool IOWriteVMValue(CBaseTagDataPoint* dataPoint, CValue const& value, TaskQueueReqTagCommand* request) override;
    void OnTimeout(CTimerEntry* entry, CZVTimestamp const& slotTime, int reason) override;
    std::string GetHostFullTagName() const override;
    TagFileCollection* GetTagFileCollection() const override { return m_pFiles; }

    // Compiles, links and loads the "SourceCode" file; true when the image
    // has a PROGRAM MAIN to run.
    bool BuildProgram();
    // One run of MAIN at time (tag-data time of the result); the run's
    // messages go to messages.
    void RunProgram(CZVTimestamp const& time, COutputLogToRawList& messages);

    CTimerEntry& GetExecutionTimer() { return m_Timer; }
    bool IsProgramReady() const { return m_bProgramReady; }
    uint32_t GetInstructionLimit() const { return m_InstructionLimit; }
    bool GetEnableTrackingEvents() const { return m_bEnableTrackingEvents; }
    // The data block as the tag database receives it, and its fields.
    std::vector<uint8_t> const& GetData() const { return m_Data; }
    uint16_t GetQuality() const;
    int64_t GetTimeMS() const;
    int32_t GetExecErrorCode() const;
    uint32_t GetExecInstructionCount() const;
    std::string GetExecErrorLocation() const;
    std::string GetErrorMessage() const;

    static CBaseTag* Create(TagCreationContext& context);
    // "Program '<full name>'".
    static void PrintDataSource(TagConfiguration const* configuration, CTextOutput& out);
    static void GetSizes(unsigned int version, unsigned int& configurationSize, unsigned int& dataSize);

private:
    void GenerateDebugInformation(CVMTagLogicModuleMap const& map);
    void GenerateListing(CVMTagLogicModuleMap const& map, TagFile* source);
    void GenerateListingFromErrors(COutputLogToRawList const& errors, TagFile* source);
    // The listing's bytes become the "Listing" file's generated content,
    // protected by the source's password.
    void StoreListing(BinaryOutputBuffer const& listing, TagFile* source);
    // Quality, "ExecErrorCode" and "ErrorMessage" from the first message
    // (192, 0 and empty for none).
    void UpdateExecutionState(COutputLogToRawList const& messages);
    void StoreTimerState();
    void SetText(unsigned int offset, std::string const& text);
    std::string GetText(unsigned int offset) const;
    template <typename T>
    void Put(unsigned int offset, T value);
    template <typename T>
    T Get(unsigned int offset) const;

    TagFileCollection* m_pFiles;
    IEC61131ObjectCollection* m_pObjects;
    CTagDataMemoryBlock* m_pDataBlock;
    CTimerEntry m_Timer;
    uint32_t m_InstructionLimit = DefaultInstructionLimit;
    bool m_bEnableTrackingEvents = false;
    CCodeGenerateOptions m_Options;
    bool m_bProgramReady = false;
    unsigned m_ProgramIndex = 0;
    // Of the last build that made the program ready: its source, the same
    // without the names of its tag references (and their quotes), and its
    // initial global data.
    std::string m_BuiltSource;
    std::string m_BuiltSourceShape;
    CMemoryBlock m_BuiltInitialGlobals;
    int64_t m_IntervalMs = 1000;
    int64_t m_OffsetMs = 0;
    std::vector<uint8_t> m_Data;
    bool m_bDataChanged = false;
};
