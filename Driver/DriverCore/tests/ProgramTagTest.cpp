/*
 * Drives a C61131Program tag the way its surroundings do: source text goes in through its tag
 * files, runs come from timer callbacks, the Run command or direct calls, and results are read
 * back from the data block, the listing, the status report and attached I/O tags. The fixture
 * builds one tag per test, sharing a recording collection, an object collection and a set of tag
 * files. A test stores and compiles source with Build, then starts runs and checks quality, error
 * code, time and instruction count. Later tests attach data points to the tag's I/O data source to
 * read, browse and write the program's variables, and some tests only check layout sizes and
 * offsets.
 */
#include "BinaryInput.h"
#include "ClientAccessContext.h"
#include "IEC61131ObjectCollection.h"
#include "IODataTags.h"
#include "InternalTags.h"
#include "MetadataTagType.h"
#include "ProgramTag.h"
#include "RecordingCollection.h"
#include "TagConfiguration.h"
#include "TagFile.h"
#include "TagFileCollection.h"
#include "TagFileContent.h"
#include "TagStatusReport.h"
#include "TaskQueueReq.h"
#include "TextOutputString.h"
#include "Value.h"
#include "ValueQualityTimestampStatus.h"
#include "VirtualMachineExec.h"
#include "ZVSecureWString.h"
#include "ZVTestFileText.h"
#include "ZVTestTagFileText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

// The fixture's name is taken relative to the directory that the build supplies in
// ZV_TEST_FIXTURES.
std::string Fixture(char const* name)
{
    return ZVTestReadFile(std::string(ZV_TEST_FIXTURES) + "/" + name);
}

// A program tag named "Plant.Logic" with its files, configured at version
// 378 unless a test says otherwise.
struct Program : ::testing::Test {
    // Members are destroyed in reverse order, so the collection and the object collection outlive
    // the files.
    CRecordingCollection collection;
    IEC61131ObjectCollection objects;
    std::unique_ptr<TagFileCollection> files;
    C61131Program* tag = nullptr;   // the collection's

    void SetUp() override
    {
        // The files must exist before the tag, because the creation context hands their address to
        // the tag being created.
        files = std::make_unique<TagFileCollection>(nullptr, "Plant.Logic", g_61131Program, nullptr);
        TagCreationContext context(collection, g_61131Program, "Plant.Logic");
        context.m_pTagFiles = files.get();
        context.m_pObjectCollection = &objects;
        tag = static_cast<C61131Program*>(g_61131Program.GetCreatable()->CreateTag(context));
        // In the collection, so that the compiler finds the tag's source.
        collection.AddNewDriverTag(nullptr, tag, TagConfigChangeStartup,
                                   BuildTagConfiguration(MetadataTagMemoryLayout(378, g_61131Program), 0, {}));
    }
    // The tag goes before the files: it was created with a raw pointer to them, which would dangle
    // if the files were reset first.
    void TearDown() override
    {
        collection.DeleteDriverTag(tag);
        files.reset();
    }
    // Applies a whole configuration rather than a change to the current one: it is built afresh
    // from the layout of the given version, with only the named values supplied. An empty map
    // therefore asks for the defaults.
    void Configure(std::map<std::string, CValue> const& values, unsigned int version = 378)
    {
        tag->ChangeConfiguration(TagConfigChangeClientEdit,
                                 BuildTagConfiguration(MetadataTagMemoryLayout(version, g_61131Program), 0, values));
    }
    // Stores the text as the SourceCode file and tells the tag that this file changed, which
    // compiles it. The result is that of ChangeTagFile: true for source that compiles to a
    // runnable program, false for a compile error or a missing Main. A null password means the
    // content carries no protection, which also decides whether the listing is protected.
    bool Build(std::string const& source, char const* password = nullptr)
    {
        TagFileContent content;
        if (password != nullptr)
            content.AddPasswordProtection(CZVSecureWString(std::string(password)));
        content.SetNewContent(source.data(), static_cast<unsigned>(source.size()));
        // The content is moved into the file, so the local object is not to be used afterwards.
        // The tag is then told only the file's name and has to find the new text through the files
        // it was created with.
        files->FindCreateTagFile("SourceCode", 378)->UpdateContentMove(std::move(content));
        return tag->ChangeTagFile("SourceCode");
    }
    std::string FileText(char const* extension) const { return ZVTestTagFileText(*files, extension); }
    // The compiler's messages are kept on the source file itself, so this works only after a Build
    // has created that file.
    std::string SourceMessages() const
    {
        std::string text;
        files->FindTagFile("SourceCode")->GetMessages().GetConsolidatedOutputLogText(text);
        return text;
    }
    // Runs "Run" as an operator; the request's messages.
    std::string Run(uint8_t* code = nullptr, std::string* summary = nullptr)
    {
        // The context carries all 32 right bits, so no missing right can be the reason a Run
        // fails.
        CClientAccessContext const context("Operator", 0xFFFFFFFF);
        // The request is reference counted and released below, not deleted.
        auto* request = new TaskQueueReqTagCommand(context, "Plant.Logic", "Run", 0, nullptr, nullptr, {});
        EXPECT_TRUE(tag->ExecuteTagCommand(request));
        std::string text;
        request->GetMessages().GetConsolidatedOutputLogText(text);
        if (code != nullptr)
            *code = request->GetCompletionCode();
        if (summary != nullptr)
            *summary = request->GetDisplaySummary();
        // Messages, completion code and summary are copied out first, since the request may be
        // gone once this reference is given up.
        request->Release();
        return text;
    }
    CZVTimestamp At(int64_t ms)
    {
        CZVTimestamp time;
        time.SetVMTimeMS(ms);
        return time;
    }
};

TEST_F(Program, RegistrationSizesMatchTheLayouts)
{
    // 377 is the version at which the configuration grows, so the versions on both sides of it are
    // tried along with an old one and the current one.
    for (unsigned int version : {200u, 376u, 377u, 378u}) {
        unsigned int configuration = 0;
        unsigned int data = 0;
        g_61131Program.GetCreatable()->GetSizes(version, configuration, data);
        // The tag's own part is 20 bytes up to version 376 and 21 from 377 on. The extra byte
        // holds the tracking events setting.
        EXPECT_EQ(configuration, version < 377 ? 20u : 21u) << version;
        // The registered size covers only the tag's own part, while the layout's total includes
        // the base configuration, whose size also depends on the version.
        EXPECT_EQ(MetadataTagMemoryLayout(version, g_61131Program).GetTotalSize(),
                  GetSizeOfTagBaseConfigStr(version) + configuration)
            << version;
        EXPECT_EQ(data, C61131Program::DataSize);
        // Unlike the configuration, the data block has the same size in all four versions.
        EXPECT_EQ(MetadataTagDataLayout(version, g_ProgramTimerData).GetTotalSize(), C61131Program::DataSize)
            << version;
    }
    EXPECT_EQ(MetadataTagType::FindTagType("ProgramTimer"), &g_61131Program);
    ASSERT_NE(g_61131Program.GetDataSource(), nullptr);
    TagConfiguration configuration(378, {0}, {});
    configuration.SetFullName("Plant.Logic");
    CTextOutputString text;
    g_61131Program.GetDataSource()->PrintDataSource(&configuration, text);
    EXPECT_EQ(text.GetString(), "Program 'Plant.Logic'");
    EXPECT_EQ(g_61131Program.GetRuntimeDataType(true), &g_ProgramTimerData);
}

TEST_F(Program, GoodSourceBuildsRunsAndWritesItsFiles)
{
    ASSERT_TRUE(Build(Fixture("counting_program.st"), "secret")) << SourceMessages();
    EXPECT_TRUE(tag->IsProgramReady());
    EXPECT_FALSE(FileText("Listing").empty());
    ASSERT_NE(files->FindTagFile("Debug"), nullptr);
    EXPECT_FALSE(files->FindTagFile("Debug")->GetContent().IsEmpty());
    // The listing reveals the source, so it takes over the source's password.
    EXPECT_TRUE(files->FindTagFile("Listing")->GetContent().IsPasswordProtected());
    EXPECT_TRUE(files->FindTagFile("Listing")->GetContent().CheckPassword(CZVSecureWString(std::string("secret"))));

    // Stands in for the scheduler: the timer callback runs the program with the given time, and
    // that time becomes the tag's timestamp.
    tag->OnTimeout(&tag->GetExecutionTimer(), At(5000), TimerReasonScheduled);
    EXPECT_EQ(tag->GetQuality(), 192);
    EXPECT_EQ(tag->GetExecErrorCode(), 0);
    EXPECT_EQ(tag->GetExecErrorLocation(), "");
    EXPECT_EQ(tag->GetTimeMS(), 5000);
    EXPECT_GT(tag->GetExecInstructionCount(), 0u);

    // A rebuild without protection leaves the listing unprotected.
    ASSERT_TRUE(Build(Fixture("counting_program.st")));
    EXPECT_FALSE(files->FindTagFile("Listing")->GetContent().IsPasswordProtected());
}

TEST_F(Program, SourceWithoutMainRunsNothing)
{
    // Without a PROGRAM Main there is nothing to start, so the build fails, and code 906 and
    // quality 4 are already in the data block before any run is tried.
    EXPECT_FALSE(Build(Fixture("no_main.st")));
    EXPECT_NE(SourceMessages().find("PROGRAM Main could not be found"), std::string::npos) << SourceMessages();
    EXPECT_EQ(tag->GetExecErrorCode(), 906);
    EXPECT_EQ(tag->GetQuality(), 4);

    uint8_t code = 0;
    // Running twice shows that the reason is reported for every command, not just for the first
    // one after the build.
    for (int i = 0; i < 2; ++i)
        EXPECT_NE(Run(&code).find("PROGRAM Main could not be found"), std::string::npos);
    EXPECT_NE(code, TagCompletionSuccess);
    // A scheduled timeout does not run anything either. The time stays 0 instead of becoming 7000,
    // and neither this timeout nor the two commands before it count as timer events.
    tag->OnTimeout(&tag->GetExecutionTimer(), At(7000), TimerReasonScheduled);
    EXPECT_EQ(tag->GetExecInstructionCount(), 0u);
    EXPECT_EQ(tag->GetTimeMS(), 0);
    EXPECT_EQ(tag->GetExecutionTimer().GetTimerState().EventCount, 0u);
}

TEST_F(Program, CompileErrorsGoToTheListingAndTheDataBlock)
{
    EXPECT_FALSE(Build(Fixture("compile_error.st"), "secret"));
    TagFile const* source = files->FindTagFile("SourceCode");
    // The first message matters on its own, because the data block has room for one error only:
    // its code and text come from this entry, while the listing gets them all.
    COutputLogToRawList::LogEntry const* first = source->GetMessages().GetFirstEntry();
    ASSERT_NE(first, nullptr);
    // The expected listing is put together from the source file's messages, one starred line per
    // entry with CR LF endings, so the test holds whatever the compiler's wording is.
    std::string expected = "Unable to compile the program due to the following errors:\r\n\r\n";
    for (auto const& entry : source->GetMessages().GetLogEntries())
        expected += "* " + entry.m_Text + "\r\n";
    EXPECT_EQ(FileText("Listing"), expected);
    // A listing that holds only errors is protected by the source's password just as a good one
    // is.
    EXPECT_TRUE(files->FindTagFile("Listing")->GetContent().IsPasswordProtected());
    EXPECT_EQ(tag->GetQuality(), 4);
    EXPECT_EQ(tag->GetExecErrorCode(), first->m_Code);
    EXPECT_EQ(tag->GetErrorMessage(), first->m_Text);
    EXPECT_FALSE(tag->IsProgramReady());
}

TEST_F(Program, EndlessLoopStopsAtTheInstructionLimit)
{
    // The first row leaves InstructionLimit out and so checks its default of 100000; the second
    // sets it to 5000.
    struct Row {
        std::map<std::string, CValue> configuration;
        uint32_t limit;
    } const rows[] = {
        {{}, 100000},
        {{{"InstructionLimit", CValue(5000u)}}, 5000},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.limit);
        // The limit is configured before the build and the run, so both work with the row's value.
        Configure(row.configuration);
        EXPECT_EQ(tag->GetInstructionLimit(), row.limit);
        ASSERT_TRUE(Build(Fixture("endless_loop.st"))) << SourceMessages();
        // A new list for each row, so that the first entry below belongs to this run and not to
        // the one before.
        COutputLogToRawList messages;
        tag->RunProgram(At(1000), messages);
        EXPECT_EQ(tag->GetQuality(), 4);
        EXPECT_EQ(tag->GetExecErrorCode(), 229);
        // Only a lower bound: the count may go past the limit before the run is stopped.
        EXPECT_GE(tag->GetExecInstructionCount(), row.limit);
        // The location joins a five-digit hexadecimal program counter with the source position.
        // The loop can be interrupted on either of two source lines, so 6 and 7 are both accepted,
        // as in "PC 0001A: Plant.Logic?File=SourceCode(6)".
        EXPECT_TRUE(std::regex_match(tag->GetExecErrorLocation(),
                                     std::regex("PC [0-9A-F]{5}: Plant\\.Logic\\?File=SourceCode\\([67]\\)")))
            << tag->GetExecErrorLocation();
        ASSERT_NE(messages.GetFirstEntry(), nullptr);
        EXPECT_EQ(messages.GetFirstEntry()->m_Code, 229);
    }
}

TEST_F(Program, RunCommandCountsATimerEventAndReportsTheRun)
{
    ASSERT_TRUE(Build(Fixture("endless_loop.st")));
    uint8_t code = 0;
    std::string summary;
    std::string const messages = Run(&code, &summary);
    EXPECT_EQ(summary, "Run IEC 61131-3 Progam");
    // A run that ends in an error still counts as a timer event; compare the program without Main,
    // where the count stays 0.
    EXPECT_EQ(tag->GetExecutionTimer().GetTimerState().EventCount, 1u);
    EXPECT_FALSE(messages.empty());
    EXPECT_NE(code, TagCompletionSuccess);

    ASSERT_TRUE(Build(Fixture("counting_program.st")));
    EXPECT_EQ(Run(&code), "");
    EXPECT_EQ(code, TagCompletionSuccess);
    // The count goes on from 1 to 2, so building new source does not reset it.
    EXPECT_EQ(tag->GetExecutionTimer().GetTimerState().EventCount, 2u);
    EXPECT_EQ(tag->GetQuality(), 192);
}

TEST_F(Program, TrackingEventsSettingByVersion)
{
    // A version-376 block holding a set byte where 377 keeps the setting.
    TagConfiguration const built = BuildTagConfiguration(MetadataTagMemoryLayout(376, g_61131Program), 0, {});
    // The valid version 376 block is copied and made one byte longer, which gives it the length of
    // a version 377 block.
    std::vector<uint8_t> bytes(built.GetTagConfiguration(), built.GetTagConfiguration() + built.GetSize());
    bytes.push_back(1);
    // The version decides how the block is read, not its length: labelled 376, the extra byte is
    // ignored and the setting stays off.
    tag->ChangeConfiguration(TagConfigChangeClientEdit, TagConfiguration(376, bytes, {}));
    EXPECT_FALSE(tag->GetEnableTrackingEvents());
    EXPECT_FALSE(tag->GetAccessContext().GetEnableTrackingEvents());

    Configure({{"EnableTrackingEvents", CValue(true)}}, 377);
    EXPECT_TRUE(tag->GetEnableTrackingEvents());
    // The setting is held in two places, the tag and its access context, and a configuration
    // change has to update both.
    EXPECT_TRUE(tag->GetAccessContext().GetEnableTrackingEvents());
    // An older configuration leaves the setting as it was.
    Configure({}, 376);
    EXPECT_TRUE(tag->GetEnableTrackingEvents());
}

TEST_F(Program, StatusReportShowsTimerAndErrors)
{
    ASSERT_TRUE(Build(Fixture("endless_loop.st")));
    COutputLogToRawList messages;
    tag->RunProgram(At(1000), messages);
    CTagStatusReport report;
    tag->GetTagStatusReport(report);
    std::map<std::string, CTagStatusReport::StatusLine const*> lines;
    // Lines are looked up by label, and the map points into the report, which must therefore
    // outlive it.
    for (CTagStatusReport::StatusLine const& line : report.GetLines())
        lines[line.m_Label] = &line;
    ASSERT_TRUE(lines.count("Execution Timer"));
    ASSERT_TRUE(lines.count("Error"));
    ASSERT_TRUE(lines.count("Error Location"));
    EXPECT_EQ(lines["Error"]->m_Value, tag->GetErrorMessage());
    EXPECT_EQ(lines["Error Location"]->m_Value, tag->GetExecErrorLocation());
    // The location line has a hint of its own, so that a display can tell it from plain text such
    // as the error message.
    EXPECT_EQ(lines["Error Location"]->m_Hint, CTagStatusReport::StatusLineHint_ErrorLocation);
    EXPECT_EQ(lines["Error"]->m_Hint, CTagStatusReport::StatusLineHint_Normal);

    // A good run after a failed one must clear the error, so that both lines disappear from the
    // report.
    ASSERT_TRUE(Build(Fixture("counting_program.st")));
    COutputLogToRawList none;
    tag->RunProgram(At(2000), none);
    CTagStatusReport good;
    tag->GetTagStatusReport(good);
    for (CTagStatusReport::StatusLine const& line : good.GetLines())
        EXPECT_TRUE(line.m_Label != "Error" && line.m_Label != "Error Location") << line.m_Label;
}

TEST_F(Program, RenameGivesTheExecutionTheNewName)
{
    // The rename goes through the collection, and the execution keeps a host name of its own that
    // has to follow the tag's.
    ASSERT_TRUE(collection.RenameDriverTag(tag, "Plant.Renamed"));
    EXPECT_EQ(tag->GetExecution()->GetHostTagName(), "Plant.Renamed");
    EXPECT_EQ(tag->GetHostFullTagName(), "Plant.Renamed");
}

// Outside a tag database a program has no tags to reach: every tag
// reference, read or written, is refused once as unsupported.
TEST_F(Program, TagReferencesOutsideATagDatabaseAreRefusedOncePerReference)
{
    EXPECT_FALSE(Build("PROGRAM MAIN\n  %'.Out' := %'Plant.In' + %'Plant.In';\nEND_PROGRAM\n"));
    std::vector<std::string> found;
    for (auto const& entry : files->FindTagFile("SourceCode")->GetMessages().GetLogEntries())
        found.push_back(std::to_string(entry.m_Code) + " " + entry.m_Text);
    // One error for the assigned tag and one for each read. The two reads name the same tag and
    // are still reported separately.
    ASSERT_EQ(found.size(), 3u) << SourceMessages();
    // Each at its own reference.
    std::string const text = ": error 361: Directly located variables are not supported in this context.";
    EXPECT_EQ(found[0], "361 Plant.Logic?File=SourceCode(2,3-10)" + text);
    EXPECT_EQ(found[1], "361 Plant.Logic?File=SourceCode(2,14-25)" + text);
    EXPECT_EQ(found[2], "361 Plant.Logic?File=SourceCode(2,28-39)" + text);
    EXPECT_FALSE(tag->IsProgramReady());
}

TEST_F(Program, IOTagsReadVariablesByDebugExpression)
{
    TagCreationContext context(collection, g_InternalDword, "Plant.Reader");
    // This reader is owned here and is not added to the collection. It only serves as the data
    // point that the source is asked to read for.
    std::unique_ptr<CBaseTag> reader(g_InternalDword.GetCreatable()->CreateTag(context));
    auto* point = static_cast<CBaseTagDataPoint*>(reader.get());
    IODataSource* source = tag->GetIODataSource();
    ASSERT_NE(source, nullptr);
    // Reading values is a separate interface from attaching tags, so the source has to be cast to
    // it, and the cast can yield null.
    auto* vmSource = dynamic_cast<IODataSourceVMValue*>(source);
    ASSERT_NE(vmSource, nullptr);

    // Names match regardless of case. An empty item or one ending in a dot gives no address, an
    // unknown name is an invalid expression, and after a failed run even an existing variable
    // reports a runtime error with quality 28. Every row builds anew and runs once, so Runs is 1
    // each time.
    struct Row {
        char const* source;
        char const* item;
        int result;
        uint16_t quality;
        int32_t value;
    } const rows[] = {
        {"counting_program.st", "Runs", 0, 192, 1},
        {"counting_program.st", "RUNS", 0, 192, 1},
        {"counting_program.st", "", IODataSourceVMValue::ReadNoAddress, 4, 0},
        {"counting_program.st", "Runs.", IODataSourceVMValue::ReadNoAddress, 4, 0},
        {"counting_program.st", "Nowhere", C61131Program::ErrorInvalidDebugExpression, 4, 0},
        {"endless_loop.st", "Spins", C61131Program::ErrorRuntimeError, 28, 0},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(std::string(row.source) + " " + row.item);
        ASSERT_TRUE(Build(Fixture(row.source)));
        COutputLogToRawList messages;
        tag->RunProgram(At(3000), messages);
        source->AttachIODataTag(point, row.item);
        CValue value;
        CValueQualityTimestampStatus vqts;
        EXPECT_EQ(vmSource->IOReadVMValue(point, value, vqts), row.result);
        EXPECT_EQ(vqts.m_Status, 0);
        EXPECT_EQ(vqts.m_Quality, row.quality);
        // The timestamp is that of the last run, also for the reads that fail.
        EXPECT_EQ(vqts.m_Timestamp.GetVMTimeMS(), 3000);
        if (row.result == 0) {
            ASSERT_EQ(value.GetType(), ET_DINT);
            EXPECT_EQ(value.GetDINT(), row.value);
        }
        // Detached in each round so that the same point can be attached with the next row's item.
        source->DetachIODataTag(point);
        EXPECT_FALSE(source->IsAttached(point));
    }
    EXPECT_STREQ(source->TranslateTagConfigurationErrorCode(20), "Invalid debug expression");
    EXPECT_STREQ(source->TranslateTagConfigurationErrorCode(21), "There was a runtime error in the IODataSource");
    // A code the source has no text for gives a null pointer, not an empty string.
    EXPECT_EQ(source->TranslateTagConfigurationErrorCode(6), nullptr);
}

// The wall clock and the monotonic clock a program's runs read, moved by
// the test.
struct SteppedClock : CLogicClock {
    // The two times are independent, so a test can move one back while the other goes on.
    long long wall = 0;
    long long monotonic = 0;
    long long WallMS() const override { return wall; }
    long long MonotonicMS() const override { return monotonic; }
};

// A program's TON and its step time count the time that went by, not what
// the wall clock says: set back an hour the delay neither stops nor, set
// forward, ends early; the date the run records stays the wall clock's.
TEST_F(Program, TimersAndStepTimesFollowElapsedTimeWhenTheWallClockSteps)
{
    constexpr long long Wall = 13'300'000'000'000LL, Hour = 3'600'000;
    ASSERT_TRUE(Build(Fixture("timed_program.st"))) << SourceMessages();
    SteppedClock clock;
    // The execution keeps only a pointer to this local clock, so it has to be taken back before
    // the test ends.
    tag->GetExecution()->SetClock(&clock);
    IODataSourceVMValue* source = dynamic_cast<IODataSourceVMValue*>(tag->GetIODataSource());
    ASSERT_NE(source, nullptr);
    TagCreationContext context(collection, g_InternalDword, "Plant.Reader");
    std::unique_ptr<CBaseTag> reader(g_InternalDword.GetCreatable()->CreateTag(context));
    auto* point = static_cast<CBaseTagDataPoint*>(reader.get());
    // Reads one variable through a short attachment. A BOOL comes back as 0 or 1 and everything
    // else as a LINT, so that q, et and stepTime can share one return type.
    auto read = [&](char const* item) {
        source->AttachIODataTag(point, item);
        CValue value;
        CValueQualityTimestampStatus vqts;
        EXPECT_EQ(source->IOReadVMValue(point, value, vqts), 0) << item;
        source->DetachIODataTag(point);
        return value.GetType() == ET_BOOL ? static_cast<long long>(value.GetBool()) : value.GetLINT();
    };

    // The expected times are monotonic differences from the second row, where the delay starts at
    // 100100. The third row is at 104100 and so gives 4000, although the wall clock went back. At
    // 110099 the elapsed time is 9999 and q is still false; one millisecond later it is 10000 and
    // q turns true, with the wall clock now two hours behind.
    struct Row {
        long long wall;
        long long monotonic;
        bool q;
        long long et;
        long long stepTime;
    } const rows[] = {
        {Wall, 100'000, false, 0, 0},                  // Idle
        {Wall + 100, 100'100, false, 0, 0},            // Running: the delay starts
        {Wall - Hour, 104'100, false, 4000, 4000},     // set back an hour
        {Wall + Hour, 108'100, false, 8000, 8000},     // and forward two
        {Wall + Hour + 1999, 110'099, false, 9999, 9999},
        {Wall - 2 * Hour, 110'100, true, 10'000, 10'000},
    };
    for (Row const& r : rows) {
        SCOPED_TRACE(r.monotonic);
        clock.wall = r.wall;
        clock.monotonic = r.monotonic;
        // The Run command takes its time from the clock, unlike RunProgram and OnTimeout, which
        // are handed one.
        Run();
        // The run's own timestamp follows the wall clock, even backwards.
        EXPECT_EQ(tag->GetExecution()->GetCurrentTimestampMS(), r.wall);
        EXPECT_EQ(read("q"), r.q ? 1 : 0);
        EXPECT_EQ(read("et"), r.et);
        EXPECT_EQ(read("stepTime"), r.stepTime);
    }
    // The clock is destroyed at the end of this test, while the tag lives on until TearDown.
    tag->GetExecution()->SetClock(nullptr);
}

// An I/O tag stand-in that reads its item whenever its source has new data.
struct ReadingPoint : CInternalTagDword {
    using CInternalTagDword::CInternalTagDword;
    // Not owned, and to be set before the point is attached, because attaching already triggers a
    // read.
    IODataSourceVMValue* m_pSource = nullptr;
    // Values in the order they were read. Failed reads leave no entry, so the length counts the
    // successful ones.
    std::vector<int32_t> m_Reads;
    // Called by the source on attaching and after runs; the flag plays no part in what is read.
    void UpdateValueFromDataSource(bool) override
    {
        CValue value;
        CValueQualityTimestampStatus vqts;
        if (m_pSource->IOReadVMValue(this, value, vqts) == IODataSourceVMValue::ReadOk)
            m_Reads.push_back(value.GetDINT());
    }
};

TEST_F(Program, AttachedIOTagsReadAtOnceAndAfterEveryRun)
{
    ASSERT_TRUE(Build(Fixture("counting_program.st"))) << SourceMessages();
    TagCreationContext context(collection, g_InternalDword, "Plant.Reader");
    ReadingPoint point(context);
    point.m_pSource = dynamic_cast<IODataSourceVMValue*>(tag->GetIODataSource());
    ASSERT_NE(point.m_pSource, nullptr);

    point.m_pSource->AttachIODataTag(&point, "Runs");
    // Attaching reads at once, before any run, and so finds the initial value 0.
    EXPECT_EQ(point.m_Reads, std::vector<int32_t>({0}));
    tag->OnTimeout(&tag->GetExecutionTimer(), At(1000), TimerReasonScheduled);
    Run();
    // Scheduled runs and commanded runs both notify the attached tags, each adding one value.
    EXPECT_EQ(point.m_Reads, std::vector<int32_t>({0, 1, 2}));

    // A detached tag hears of no more runs.
    point.m_pSource->DetachIODataTag(&point);
    Run();
    EXPECT_EQ(point.m_Reads.size(), 3u);
}

TEST_F(Program, ItemNamesBrowseExpandableVariablesFirst)
{
    ASSERT_TRUE(Build(Fixture("browsing_program.st"))) << SourceMessages();
    // Turns each entry into one line of text: plus for a branch or minus for a value, the icon,
    // then display text and item name. Success is expected in every case, so an unknown position
    // gives an empty list and not a failure.
    auto browse = [&](int type, std::string const& position) {
        CTagPropertyEnumeration entries;
        // The icon passed in, 7, comes back on the values only; branches carry icon 2.
        EXPECT_TRUE(tag->GetIOItemNameEnum(type, position, static_cast<TagIcon>(7), entries));
        std::string text;
        for (CTagPropertyEnumeration::EnumValue const& entry : entries.GetEnumValues())
            text += (entry.m_bBranch ? "+" : "-") + std::to_string(entry.m_Icon) + " " + entry.m_DisplayText + "=" +
                    entry.m_ValueText + "\n";
        return text;
    };
    // At the top level, branches come before values, each group sorted by name. Below Pump the
    // display text is just the member with its dot while the value is the full path, and Speed
    // stands before Running, so members are not sorted by name. A trailing dot, an unknown name or
    // type 1 yields nothing.
    struct Row {
        int type;
        char const* position;
        char const* expected;
    } const rows[] = {
        // The program instance is a structured global as well.
        {0, "", "+2 Fan=Fan\n+2 MAIN=MAIN\n+2 Pump=Pump\n-7 Alpha=Alpha\n-7 Zeta=Zeta\n"},
        {0, "Pump", "+2 .Gear=Pump.Gear\n-7 .Speed=Pump.Speed\n-7 .Running=Pump.Running\n"},
        {0, "Pump.", ""},
        {0, "Nowhere", ""},
        {1, "", ""},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.position);
        EXPECT_EQ(browse(row.type, row.position), row.expected);
    }
}

// The program's data block as clients and files know it: the timer record
// right after the header, then the four fields.
TEST(ProgramTag, DataBlockLayout)
{
    MetadataTagDataLayout const layout(378, g_ProgramTimerData);
    ASSERT_EQ(layout.GetTimers().size(), 1u);
    // The timer record starts at 10 and the first field at 26, so it takes 16 bytes. Clients
    // depend on these offsets, so a moved field breaks them.
    EXPECT_EQ(layout.GetTimers()[0].m_Offset, 10u);
    struct Row {
        char const* name;
        unsigned offset;
    } const rows[] = {
        {"ExecErrorCode", 26}, {"ExecErrorLocation", 30}, {"ExecInstructionCount", 288}, {"ErrorMessage", 292}};
    for (Row const& row : rows) {
        auto const found = std::find_if(layout.GetFields().begin(), layout.GetFields().end(),
                                        [&](auto const& field) { return field.m_Name == row.name; });
        ASSERT_NE(found, layout.GetFields().end()) << row.name;
        EXPECT_EQ(found->m_Offset, row.offset) << row.name;
    }
    // The last field starts at 292 and so takes 258 bytes, as does ExecErrorLocation from 30 to
    // 288.
    EXPECT_EQ(layout.GetTotalSize(), 550u);
}

// I/O tags on the program's variables, attached as the collection attaches them.
TEST_F(Program, IOTagsShowAndWriteTheProgramsVariables)
{
    // Creates and configures a point and makes the program its parent under the IODataSource role.
    // The caller owns the point and has to call RemoveFromParent before it is destroyed, as the
    // program would otherwise still refer to it.
    auto attach = [&](MetadataTagType const& type, char const* name, std::map<std::string, CValue> values) {
        TagCreationContext context(collection, type, name);
        std::unique_ptr<CBaseTagDataPoint> point(
            static_cast<CBaseTagDataPoint*>(type.GetCreatable()->CreateTag(context)));
        // Writes need AllowControls. emplace does not replace an existing entry, so a value passed
        // by the caller wins.
        values.emplace("AllowControls", CValue(true));
        point->ChangeConfiguration(TagConfigChangeClientEdit,
                                   BuildTagConfiguration(MetadataTagMemoryLayout(378, type), 0, values));
        EXPECT_TRUE(point->AttachToParent("IODataSource", tag));
        return point;
    };
    // Sends WriteValue with a single value and returns the completion code, appending nothing for
    // the caller unless a message string is given. The context holds the write right alone, which
    // shows that this right is enough.
    auto write = [](CBaseTagDataPoint& point, CValue const& value, std::string* messages = nullptr) {
        CClientAccessContext const context("Operator", DataPointWriteRight);
        auto* request = new TaskQueueReqTagCommand(context, point.GetFullName(), "WriteValue", 1, &value, nullptr, {});
        EXPECT_TRUE(point.ExecuteTagCommand(request));
        uint8_t const code = request->GetCompletionCode();
        if (messages != nullptr)
            request->GetMessages().GetConsolidatedOutputLogText(*messages);
        request->Release();
        return code;
    };

    ASSERT_TRUE(Build(Fixture("browsing_program.st")));
    COutputLogToRawList messages;
    tag->RunProgram(At(3000), messages);
    auto count = attach(g_IODataTagDword, "Plant.Count", {{"IOItemName", CValue("Zeta", ET_WSTRING)}});
    auto speed = attach(g_IODataTagAnalog, "Plant.Speed",
                        {{"IOItemName", CValue("Pump.Speed", ET_WSTRING)},
                         {"IOItemType", CValue(static_cast<unsigned char>(7))}});
    auto& countValue = static_cast<CBaseTagDataPointDword&>(*count);
    auto& speedValue = static_cast<CBaseTagDataPointAnalog&>(*speed);
    // Zeta is 1 after the single run above, and the point shows it as soon as it is attached,
    // stamped with that run's time.
    EXPECT_EQ(countValue.GetValue(), 1u);
    EXPECT_EQ(count->GetQuality(), 192);
    EXPECT_EQ(count->GetTimeMS(), 3000);
    EXPECT_EQ(speed->GetQuality(), 192);

    // The item name offers the program's variables, values with the tag's icon.
    auto items = [&](CBaseTagDataPoint& point, char const* position) {
        CClientAccessContext const context("Operator", 0xFFFFFFFF);
        auto* request = new TaskQueueReqTagGetPropertyEnum(context, point.GetFullName(), 0, "IOItemName",
                                                           CValue(position, ET_WSTRING), 0, nullptr, {});
        EXPECT_TRUE(point.GetPropertyEnum(request));
        std::vector<std::string> texts;
        for (auto const& entry : request->GetEnumeration().GetEnumValues())
            texts.push_back(entry.m_ValueText + "/" + std::to_string(entry.m_Icon));
        request->Release();
        return texts;
    };
    // Values carry the icon of the asking point's type, 5 for the dword and 8 for the analog one,
    // while branches have icon 2 for both.
    EXPECT_EQ(items(*count, ""), (std::vector<std::string>{"Fan/2", "MAIN/2", "Pump/2", "Alpha/5", "Zeta/5"}));
    EXPECT_EQ(items(*speed, "Pump"),
              (std::vector<std::string>{"Pump.Gear/2", "Pump.Speed/8", "Pump.Running/8"}));

    // A write sets the variable at once and is read back.
    EXPECT_EQ(write(*count, CValue(41u)), 0);
    EXPECT_EQ(write(*speed, CValue(12.5)), 0);
    // No run has taken place since the write, so the new value must come from reading the variable
    // back.
    EXPECT_EQ(countValue.GetValue(), 41u);
    EXPECT_DOUBLE_EQ(speedValue.GetValue(), 12.5);
    tag->RunProgram(At(4000), messages);
    // The program is run directly here, so the test asks for the update of the attached tags
    // itself. The run adds one to the written 41, giving 42, and leaves the speed as it was
    // written.
    tag->UpdateTagsAfterGoodScan();
    EXPECT_EQ(countValue.GetValue(), 42u);
    EXPECT_DOUBLE_EQ(speedValue.GetValue(), 12.5);
    count->RemoveFromParent(TagConfigChangeClientEdit);
    speed->RemoveFromParent(TagConfigChangeClientEdit);

    // After a failed run the program's variables read with quality 28.
    ASSERT_TRUE(Build(Fixture("endless_loop.st")));
    tag->RunProgram(At(5000), messages);
    // Attaching succeeds even after a failed run; the problem shows only in the point's quality
    // and configuration error code.
    auto spins = attach(g_IODataTagDword, "Plant.Spins", {{"IOItemName", CValue("Spins", ET_WSTRING)}});
    EXPECT_EQ(spins->GetQuality(), 28);
    EXPECT_EQ(spins->GetTagConfigErrorCode(), C61131Program::ErrorRuntimeError);
    EXPECT_EQ(spins->TranslateTagConfigurationErrorCode(C61131Program::ErrorRuntimeError),
              "There was a runtime error in the IODataSource");
    spins->RemoveFromParent(TagConfigChangeClientEdit);

    // Without a program ready to run a write fails.
    EXPECT_FALSE(Build(Fixture("no_main.st")));
    // The point can be attached although no program was built, so the failure appears only when
    // something is written.
    auto idle = attach(g_IODataTagDword, "Plant.Idle", {{"IOItemName", CValue("Zeta", ET_WSTRING)}});
    std::string text;
    // The write fails with code 2, and its message gives the reason the program is not ready, the
    // same text the compiler reported.
    EXPECT_EQ(write(*idle, CValue(1u), &text), 2);
    EXPECT_NE(text.find("PROGRAM Main could not be found"), std::string::npos) << text;
    idle->RemoveFromParent(TagConfigChangeClientEdit);
}

} // namespace ZV_TEST_FILE_ID
