/*
 * Drives calculated tags of six value types through a fixture that stands in for the surrounding
 * driver: it builds the tag, stores an expression in its "Calculation" file, and calls the timer
 * callback by hand with chosen times. A tag must be made first, then given a calculation, then
 * fired. Results are read back from the tag's value, quality, error fields and status report, from
 * the "Listing" file, and from the raw bytes of the data block. Those bytes are compared only
 * after a sync has written the tag's state to them.
 */
#include "CalculatedTags.h"
#include "ClientAccessContext.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "RecordingCollection.h"
#include "TagConfiguration.h"
#include "TagDataMemoryBlock.h"
#include "TagFile.h"
#include "TagFileCollection.h"
#include "TagFileContent.h"
#include "TagStatusReport.h"
#include "TaskQueueReq.h"
#include "Value.h"
#include "ZVSecureWString.h"
#include "ZVTestTagFileText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

// Times are plain milliseconds, so a run fired at At(60000) must come back from GetTimeMS() as
// 60000.
CZVTimestamp At(int64_t ms)
{
    CZVTimestamp time;
    time.SetVMTimeMS(ms);
    return time;
}

// A calculated tag "Plant.Calc" of a type, with its files and data block,
// held by the collection.
struct Calculated : ::testing::Test {
    CRecordingCollection collection;
    std::unique_ptr<TagFileCollection> files;
    std::unique_ptr<CTagDataMemoryBlock> block;
    // These four pointers are views of one object through different bases. The collection deletes
    // it, and Drop() resets only tag, so calc, point and timer must not be used again until the
    // next Make().
    CBaseTag* tag = nullptr;
    CCalculatedTag* calc = nullptr;
    CBaseTagDataPoint* point = nullptr;
    CTimerBase* timer = nullptr;

    // Can be called repeatedly in one test, once per type. The old tag has to go first, because
    // the context gave it raw pointers to the files and block that are replaced below.
    void Make(MetadataTagType const& type)
    {
        Drop();
        unsigned int configuration = 0, data = 0;
        // The block is sized by the type itself, for example 455 bytes for the analog tag. The
        // same version, 378, is used for every size and layout here, so that they agree.
        type.GetCreatable()->GetSizes(378, configuration, data);
        files = std::make_unique<TagFileCollection>(nullptr, "Plant.Calc", type, nullptr);
        block = std::make_unique<CTagDataMemoryBlock>(data);
        TagCreationContext context(collection, type, "Plant.Calc");
        context.m_pTagFiles = files.get();
        context.m_pData = block.get();
        tag = type.GetCreatable()->CreateTag(context);
        calc = dynamic_cast<CCalculatedTag*>(tag);
        point = dynamic_cast<CBaseTagDataPoint*>(tag);
        timer = dynamic_cast<CTimerBase*>(tag);
        // A fatal assertion leaves only Make(), not the calling test, and the tag is then not
        // added to the collection.
        ASSERT_NE(calc, nullptr);
        collection.AddNewDriverTag(nullptr, tag, TagConfigChangeStartup,
                                   BuildTagConfiguration(MetadataTagMemoryLayout(378, type), 0, {}));
    }
    void Drop()
    {
        if (tag != nullptr)
            collection.DeleteDriverTag(tag);
        tag = nullptr;
    }
    // Runs before the fixture's members are destroyed, so the tag is deleted while its files and
    // data block still exist.
    void TearDown() override { Drop(); }
    // The configuration is built from the layout and the given values alone. Nothing set by an
    // earlier call is carried over, so a test must pass every value it needs each time.
    void Configure(std::map<std::string, CValue> const& values)
    {
        tag->ChangeConfiguration(TagConfigChangeClientEdit,
                                 BuildTagConfiguration(MetadataTagMemoryLayout(378, tag->GetMetadataTagType()), 0,
                                                       values));
    }
    // Returns what the tag answers to the file change, which the tests take as whether the text
    // compiled. Updating the file is not enough: ChangeTagFile() is what tells the tag about it.
    bool SetCalculation(std::string const& text, char const* password = nullptr)
    {
        TagFileContent content;
        if (password != nullptr)
            content.AddPasswordProtection(CZVSecureWString(std::string(password)));
        content.SetNewContent(text.data(), static_cast<unsigned>(text.size()));
        files->FindCreateTagFile("Calculation", 378)->UpdateContentMove(std::move(content));
        return tag->ChangeTagFile("Calculation");
    }
    // Calls the timer callback directly, so a run happens immediately and at the given time,
    // without waiting for a real timer.
    void Fire(int64_t ms) { timer->OnTimeout(nullptr, At(ms), 0); }
    std::string Listing() const { return ZVTestTagFileText(*files, "Listing"); }
    // The cast is unchecked, so this is valid only after Make() with the analog type.
    double Analog() const { return static_cast<CBaseTagDataPointAnalog*>(point)->GetValue(); }
};

TEST_F(Calculated, DataOffsetsAndSizes)
{
    struct Row {
        MetadataTagType const* type;
        MetadataTagType const* data;
        // In each row size is offset + 404, as in 51 + 404 = 455: the calculation's data follows
        // the kind's own data and has the same length for every type.
        unsigned int offset, size;
        unsigned int (*kind)(unsigned int version);
    } const rows[] = {
        {&g_CalculatedAnalog, &g_TagCalculatedAnalogData, 51, 455, GetTagAnalogConfigSize},
        {&g_CalculatedDigital, &g_TagCalculatedDigitalData, 46, 450, GetTagDigitalConfigSize},
        {&g_CalculatedDword, &g_TagCalculatedDwordData, 43, 447, GetTagDwordConfigSize},
        {&g_CalculatedLword, &g_TagCalculatedLwordData, 51, 455, GetTagLwordConfigSize},
        {&g_CalculatedString, &g_TagCalculatedStringData, 678, 1082, GetTagStringConfigSize},
        {&g_CalculatedWord, &g_TagCalculatedWordData, 39, 443, GetTagWordConfigSize},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.type->GetTypeName());
        Make(*row.type);
        EXPECT_EQ(calc->GetDataOffset(), row.offset);
        unsigned int configuration = 0, data = 0;
        row.type->GetCreatable()->GetSizes(378, configuration, data);
        EXPECT_EQ(configuration, row.kind(378) + 20);
        EXPECT_EQ(data, row.size);
        EXPECT_EQ(row.type->GetRuntimeDataType(true), row.data);
        // The data type lays the calculation data out where the tag writes it.
        MetadataTagDataLayout const layout(378, *row.data);
        EXPECT_EQ(layout.GetTotalSize(), row.size);
        // A field missing from the layout would read as offset 0 here. The smallest expected
        // offset is 39, so a missing name still fails the comparison.
        std::map<std::string, unsigned int> offsets;
        for (MetadataTagMemoryLayout::Field const& field : layout.GetFields())
            offsets[field.m_Name] = field.m_Offset;
        EXPECT_EQ(offsets["ExecErrorCode"], row.offset);
        EXPECT_EQ(offsets["ExecInstructionCount"], row.offset + CCalculatedTag::InstructionCountOffset);
        EXPECT_EQ(offsets["ErrorMessage"], row.offset + CCalculatedTag::ErrorMessageOffset);
        // Fatal, because front() on an empty list is undefined.
        ASSERT_EQ(layout.GetTimers().size(), 1u);
        EXPECT_EQ(layout.GetTimers().front().m_Offset, row.offset + CCalculatedTag::TimerOffset);
        // The own configuration lies after the kind's part.
        MetadataTagMemoryLayout const own(378, *row.type);
        MetadataTagMemoryLayout const kind(378, *static_cast<MetadataTagType const*>(row.type->GetBaseClass()));
        EXPECT_EQ(own.GetTotalSize() - kind.GetTotalSize(), 20u);
        // Starting at 16 of the 20 added bytes, the limit has at most four bytes to itself.
        EXPECT_EQ(own.FindField("InstructionLimit")->m_Offset - kind.GetTotalSize(), 16u);
    }
}

TEST_F(Calculated, EachTypeTakesTheResultAtTheTimersTime)
{
    struct Row {
        MetadataTagType const* type;
        // The values suit the width of each type: 70001 does not fit in 16 bits, and 1000000000000
        // does not fit in 32.
        char const* expression;
        std::string shown;
    } const rows[] = {
        {&g_CalculatedAnalog, "2.5 * 2", "5.000000"},
        {&g_CalculatedDigital, "3 > 2", "1"},
        {&g_CalculatedDword, "70000 + 1", "70001"},
        {&g_CalculatedLword, "LINT#1000000000000", "1000000000000"},
        {&g_CalculatedString, "'abc'", "abc"},
        {&g_CalculatedWord, "6 * 7", "42"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.type->GetTypeName());
        Make(*row.type);
        ASSERT_TRUE(SetCalculation(row.expression)) << calc->GetErrorMessage();
        Fire(60000);
        EXPECT_EQ(calc->GetExecErrorCode(), 0) << calc->GetErrorMessage();
        EXPECT_EQ(point->GetQuality(), 192);
        EXPECT_EQ(point->GetTimeMS(), 60000);
        EXPECT_GT(calc->GetExecInstructionCount(), 0u);
        // Stays empty if no cast matches, which fails the comparison since every row expects some
        // text. std::to_string gives a double six decimals, hence "5.000000".
        std::string shown;
        if (auto* t = dynamic_cast<CBaseTagDataPointAnalog*>(tag))
            shown = std::to_string(t->GetValue());
        else if (auto* t = dynamic_cast<CBaseTagDataPointDigital*>(tag))
            shown = t->GetValue() ? "1" : "0";
        else if (auto* t = dynamic_cast<CBaseTagDataPointDword*>(tag))
            shown = std::to_string(t->GetValue());
        else if (auto* t = dynamic_cast<CBaseTagDataPointLword*>(tag))
            shown = std::to_string(t->GetValue());
        else if (auto* t = dynamic_cast<CBaseTagDataPointString*>(tag))
            shown = t->GetValue();
        else if (auto* t = dynamic_cast<CBaseTagDataPointWord*>(tag))
            shown = std::to_string(t->GetValue());
        EXPECT_EQ(shown, row.shown);
    }
}

// The timer is never fired here, so the 42 can only come from the command.
TEST_F(Calculated, RunCommandEvaluatesAtOnce)
{
    Make(g_CalculatedWord);
    ASSERT_TRUE(SetCalculation("6 * 7"));
    CClientAccessContext const context("Operator", 0xFFFFFFFF);
    auto* request = new TaskQueueReqTagCommand(context, "Plant.Calc", "Run", 0, nullptr, nullptr, {});
    EXPECT_TRUE(tag->ExecuteTagCommand(request));
    // The result is read before Release(), since the test may not touch the request after giving
    // up its reference.
    EXPECT_EQ(request->GetCompletionCode(), 0);
    request->Release();
    EXPECT_EQ(static_cast<CBaseTagDataPointWord*>(point)->GetValue(), 42);
    EXPECT_EQ(point->GetQuality(), 192);
}

TEST_F(Calculated, RunErrorsKeepTheLastValue)
{
    Make(g_CalculatedAnalog);
    ASSERT_TRUE(SetCalculation("2.5 * 2"));
    Fire(1000);
    ASSERT_DOUBLE_EQ(Analog(), 5);
    // One instruction is too few for this expression, so the run stops with an error. Only the
    // configuration changes; the calculation is not set again.
    Configure({{"InstructionLimit", CValue(1u)}});
    Fire(2000);
    EXPECT_DOUBLE_EQ(Analog(), 5);
    EXPECT_EQ(point->GetQuality(), 4);
    EXPECT_NE(calc->GetExecErrorCode(), 0);
    EXPECT_FALSE(calc->GetErrorMessage().empty());
    // The whole text must match, for example "PC 0001A: Plant.Calc?File=Calculation(1)".
    EXPECT_TRUE(std::regex_match(calc->GetExecErrorLocation(),
                                 std::regex("PC [0-9A-F]{5}: Plant\\.Calc\\?File=Calculation\\(1\\)")))
        << calc->GetExecErrorLocation();
    // Builds a fresh report on each call and returns a copy, so the lines of the failed run can be
    // compared after later changes.
    auto labels = [&] {
        CTagStatusReport report;
        tag->GetTagStatusReport(report);
        std::map<std::string, std::string> lines;
        for (CTagStatusReport::StatusLine const& line : report.GetLines())
            lines[line.m_Label] = line.m_Value;
        return lines;
    };
    std::map<std::string, std::string> failed = labels();
    EXPECT_TRUE(failed.count("Update Timer"));
    EXPECT_EQ(failed["Error"], calc->GetErrorMessage());
    EXPECT_EQ(failed["Error Location"], calc->GetExecErrorLocation());

    // A good run clears the error and its location again.
    Configure({{"InstructionLimit", CValue(100000u)}});
    Fire(3000);
    EXPECT_EQ(point->GetQuality(), 192);
    EXPECT_EQ(calc->GetExecErrorLocation(), "");
    std::map<std::string, std::string> good = labels();
    // Uses count() because operator[] would add the missing label.
    EXPECT_FALSE(good.count("Error") || good.count("Error Location"));
}

// The expression compiles and yields a string, but that string cannot become a number. The failure
// lies in taking the result, not in an instruction, so an error is set without a location.
TEST_F(Calculated, ResultThatDoesNotConvertSetsQualityFour)
{
    Make(g_CalculatedDword);
    ASSERT_TRUE(SetCalculation("'not a number'"));
    Fire(1000);
    EXPECT_EQ(static_cast<CBaseTagDataPointDword*>(point)->GetValue(), 0u);
    EXPECT_EQ(point->GetQuality(), 4);
    EXPECT_NE(calc->GetExecErrorCode(), 0);
    EXPECT_FALSE(calc->GetErrorMessage().empty());
    EXPECT_EQ(calc->GetExecErrorLocation(), "");
}

TEST_F(Calculated, CompileErrorsGoToTheListing)
{
    Make(g_CalculatedAnalog);
    ASSERT_TRUE(SetCalculation("2.5 * 2"));
    Fire(1000);
    // The right operand is missing, so this does not compile. The password is there to show that
    // the listing of a protected calculation is protected too.
    EXPECT_FALSE(SetCalculation("1 +", "secret"));
    TagFile const* source = files->FindTagFile("Calculation");
    COutputLogToRawList::LogEntry const* first = source->GetMessages().GetFirstEntry();
    ASSERT_NE(first, nullptr);
    std::string expected = "Unable to compile the calculation due to the following errors:\r\n\r\n";
    // The messages are kept with the source file. The listing repeats each as "* text" on its own
    // line, below the heading and a blank line.
    for (auto const& entry : source->GetMessages().GetLogEntries())
        expected += "* " + entry.m_Text + "\r\n";
    EXPECT_EQ(Listing(), expected);
    EXPECT_TRUE(files->FindTagFile("Listing")->GetContent().IsPasswordProtected());
    EXPECT_EQ(calc->GetExecErrorCode(), first->m_Code);
    EXPECT_FALSE(calc->IsReady());

    // Each run only sets quality 4 again; the compile's error stays.
    Fire(2000);
    // The 5 is left from the run before the failed compile.
    EXPECT_DOUBLE_EQ(Analog(), 5);
    EXPECT_EQ(point->GetQuality(), 4);
    EXPECT_EQ(calc->GetExecErrorCode(), first->m_Code);
    EXPECT_EQ(calc->GetErrorMessage(), first->m_Text.substr(0, 120));
}

TEST_F(Calculated, LongErrorTextsAreCut)
{
    Make(g_CalculatedAnalog);
    std::string const name(190, 'q');
    EXPECT_FALSE(SetCalculation(name));
    std::string const full = files->FindTagFile("Calculation")->GetMessages().GetFirstEntry()->m_Text;
    // Makes sure the full text is well beyond the 120 characters kept, so that the cut is really
    // tested.
    ASSERT_GE(full.size(), 200u);
    EXPECT_EQ(calc->GetErrorMessage(), full.substr(0, 120));
}

TEST_F(Calculated, ConfigurationChangesMarkTheDataChangedAndRecompilesDoNot)
{
    Make(g_CalculatedAnalog);
    Configure({{"UpdateInterval", CValue(CZVTimeInterval(60000 * CZVTimeInterval::Millisecond))},
               {"UpdateOffset", CValue(CZVTimeInterval(5000 * CZVTimeInterval::Millisecond))}});
    EXPECT_TRUE(calc->IsDataChanged());
    tag->SyncTagDatabaseFromLocalCache();
    EXPECT_FALSE(calc->IsDataChanged());
    // The timer record reached the block: the next slot is aligned.
    std::vector<uint8_t> const data = block->GetData();
    int64_t next = 0;
    // Copied bytewise because the offset need not be aligned for a 64-bit integer.
    std::memcpy(&next, data.data() + calc->GetDataOffset() + CCalculatedTag::TimerOffset + 8, sizeof next);
    // With a 60000 ms interval and a 5000 ms offset, valid slots are 5000, 65000, 125000 and so
    // on. A block never written would hold 0 and fail.
    EXPECT_EQ(next % 60000, 5000);

    EXPECT_FALSE(SetCalculation("1 +"));
    EXPECT_FALSE(calc->IsDataChanged());
    // Even a configuration without values marks the data changed. The sync below then also carries
    // out the error code that the failed compile had left only in the tag.
    Configure({});
    EXPECT_TRUE(calc->IsDataChanged());
    tag->SyncTagDatabaseFromLocalCache();
    // A new copy is needed, as the earlier one was taken before this sync.
    std::vector<uint8_t> const after = block->GetData();
    int32_t code = 0;
    std::memcpy(&code, after.data() + calc->GetDataOffset(), sizeof code);
    EXPECT_EQ(code, calc->GetExecErrorCode());
    EXPECT_NE(code, 0);
}

} // namespace ZV_TEST_FILE_ID
