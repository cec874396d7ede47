// The function-block declaration lists (tag commands, tag database): the
// variables of each block in instance order, the instance layout the
// compiler gives them, and programs that use them compiled and linked.
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <set>
#include <string>

#include "CodeGenerateOptions.h"
#include "LogicModuleMap.h"
#include "OutputLog.h"
#include "SourceCodeLocator.h"
#include "TextInputZVString.h"
#include "VMInstruction.h"
#include "VMInstructionList.h"
#include "VMInstructionSet.h"
#include "VMMetadataClientFunction.h"
#include "VMMetadataObjectFunctions.h"
#include "VMMetadataTagCommandFunctionBlocks.h"
#include "VMMetadataTagDatabaseFunctionBlocks.h"
#include "VMMetadataTestSupport.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace vmmetadatatest;

// What a declaration list promises about one block. Inputs and outputs are written as one text in
// instance order, so a variable that is renamed, retyped or moved changes the comparison.
struct BlockRow {
    int id;
    char const* name;
    unsigned version;
    char const* inputs;    // after EN
    char const* outputs;   // after ENO
    char const* help;
};

// Gives null both for a null item and for an item of another kind, so one check covers a name that
// is not found and a name that is not a block.
CBuiltInFunctionBlock const* BlockOf(CNamedItem const* item)
{
    return dynamic_cast<CBuiltInFunctionBlock const*>(item);
}

// Compares one block with its row. A fatal check ends this function but not the caller's loop, so
// the remaining rows are still examined.
void ExpectBlock(CNamedItem const* item, unsigned char group, BlockRow const& row)
{
    SCOPED_TRACE(row.name);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetName(), row.name);
    ASSERT_NE(BlockOf(item), nullptr);
    CTypeFunctionBlockBuiltIn const* type = BlockOf(item)->GetFunctionBlockType();
    EXPECT_EQ(type->GetGroup(), group);
    EXPECT_EQ(type->GetNumber(), row.id);
    // The minimum build is held by the named item and by its type; both must agree with the row.
    EXPECT_EQ(item->GetMinimumBuild(), row.version);
    EXPECT_EQ(type->GetMinimumBuild(), row.version);
    // EN and ENO come first and take the two bytes the machine reserves.
    EXPECT_TRUE(StartsWithENandENO(type));
    ASSERT_NE(type->FindMember("EN"), nullptr);
    EXPECT_EQ(type->FindMember("EN")->m_Offset, 0u);
    EXPECT_EQ(type->FindMember("ENO")->m_Offset, 1u);
    EXPECT_EQ(ArgumentsText(type, true), row.inputs);
    EXPECT_EQ(ArgumentsText(type, false), row.outputs);
    EXPECT_EQ(HelpOf(item), row.help);
}

// The macros are string literals that the compiler joins with their neighbours: TC "tag-run.htm"
// is a single path. TC_IN has no comma at its end, so a row with more inputs starts its own part
// with one.
#define TC "/drivers/core/tag-command-function-blocks/"
#define TC_OUT "BUSY BOOL, REQID UDINT, DONE BOOL, ERROR BOOL, ERRORMSG WSTRING[120]"
#define TC_IN "REQ BOOL R_EDGE, TAGNAME WSTRING[254]"

// Listed by name, not by id. The look-up goes by name, so the order of the rows has no effect on
// the result.
BlockRow const g_TagCommandBlocks[] = {
    {8, "TagAcknowledgeAlarms", 105, TC_IN ", COMMENT WSTRING[64]", TC_OUT, TC "tag-acknowledge-alarms.htm"},
    {11, "TagDirectWriteBit", 203, TC_IN ", DATAADDRESS WSTRING[48], VALUE BOOL", TC_OUT,
     TC "tag-direct-write-bit.htm"},
    {12, "TagDirectWriteByte", 203, TC_IN ", DATAADDRESS WSTRING[48], VALUE COMPOSITE", TC_OUT,
     TC "tag-direct-write-byte.htm"},
    {15, "TagDirectWriteString", 330, TC_IN ", DATAADDRESS WSTRING[48], VALUE ANY_STRING", TC_OUT,
     TC "tag-direct-write-string.htm"},
    {13, "TagDirectWriteWord", 203, TC_IN ", DATAADDRESS WSTRING[48], VALUE COMPOSITE", TC_OUT,
     TC "tag-direct-write-word.htm"},
    {10, "TagDisableAlarms", 105, TC_IN, TC_OUT, TC "tag-disable-alarms.htm"},
    {9, "TagEnableAlarms", 105, TC_IN, TC_OUT, TC "tag-enable-alarms.htm"},
    {2, "TagForceValue", 102, TC_IN ", VALUE ANY_ELEMENTARY", TC_OUT, TC "tag-force-value.htm"},
    {5, "TagRefresh", 102, TC_IN, TC_OUT, TC "tag-refresh.htm"},
    {3, "TagRemoveForce", 102, TC_IN, TC_OUT, TC "tag-remove-force.htm"},
    {16, "TagResetStatistics", 330, TC_IN, TC_OUT, TC "tag-reset-statistics.htm"},
    {1, "TagRun", 102, TC_IN, TC_OUT, TC "tag-run.htm"},
    {17, "TagSendMessageTo", 330, TC_IN ", RECIPIENT WSTRING[254], SUBJECT ANY_STRING, MESSAGE ANY_STRING", TC_OUT,
     TC "tag-send-message-to.htm"},
    {14, "TagSetClock", 204, TC_IN, TC_OUT, TC "tag-set-clock.htm"},
    {4, "TagWrite", 102, TC_IN, TC_OUT, TC "tag-write.htm"},
    {6, "TagWriteValue", 102, TC_IN ", VALUE ANY_ELEMENTARY", TC_OUT, TC "tag-write-value.htm"},
    {7, "TagWriteValueQuality", 102, TC_IN ", VALUE ANY_ELEMENTARY, QUALITY INT", TC_OUT,
     TC "tag-write-value-quality.htm"},
};

#undef TC
#undef TC_IN
#undef TC_OUT

TEST(VMMetadataFunctionBlocks, TagCommandBlocksAsDeclared)
{
    VMMetadataTagCommandFunctionBlocks list;
    CNamedItemMap* map = FilledMap(list);
    ASSERT_NE(map, nullptr);
    // As each row is also looked up by name, equal counts mean that the list holds no block beyond
    // these.
    EXPECT_EQ(map->GetItems().size(), std::size(g_TagCommandBlocks));
    std::set<int> ids;
    for (BlockRow const& row : g_TagCommandBlocks) {
        ExpectBlock(map->FindNamedItem(row.name), 2, row);
        ids.insert(row.id);
    }
    // Ids 1 to 17, once each.
    EXPECT_EQ(ids.size(), 17u);
    // 17 different whole numbers with 1 as the smallest and 17 as the largest leave no room for a
    // gap.
    EXPECT_EQ(*ids.begin(), 1);
    EXPECT_EQ(*ids.rbegin(), 17);
}

// The instance layout the executors read: the edge detector of REQ at 2,
// TAGNAME at 5, the stored extra inputs, then BUSY and the other outputs.
TEST(VMMetadataFunctionBlocks, TagCommandInstanceLayout)
{
    // The expected places of the variables that differ from block to block. The offsets of the
    // outputs after BUSY are derived from busy, as they follow it at fixed distances.
    struct Layout {
        char const* name;
        unsigned busy;
        unsigned size;
        char const* extra;   // the first stored input after TAGNAME, or null
        char const* generic; // an input that has no member storage, or null
    };
    // A WSTRING[n] takes 2 * (n + 1) bytes, so TAGNAME covers 510 bytes from 5 and ends at 515.
    // COMMENT adds 130, which puts BUSY at 645; DATAADDRESS adds 98, giving 613; RECIPIENT adds
    // 510, giving 1025. The outputs take 1 + 4 + 1 + 1 + 242 = 249 bytes, so TagRun ends at 515 +
    // 249 = 764.
    Layout const layouts[] = {
        {"TagRun", 515, 764, nullptr, nullptr},
        {"TagForceValue", 515, 764, nullptr, "VALUE"},
        {"TagRemoveForce", 515, 764, nullptr, nullptr},
        {"TagWrite", 515, 764, nullptr, nullptr},
        {"TagRefresh", 515, 764, nullptr, nullptr},
        {"TagWriteValue", 515, 764, nullptr, "VALUE"},
        {"TagWriteValueQuality", 517, 766, "QUALITY", "VALUE"},
        {"TagAcknowledgeAlarms", 645, 894, "COMMENT", nullptr},
        {"TagEnableAlarms", 515, 764, nullptr, nullptr},
        {"TagDisableAlarms", 515, 764, nullptr, nullptr},
        {"TagDirectWriteBit", 614, 863, "DATAADDRESS", nullptr},
        {"TagDirectWriteByte", 613, 862, "DATAADDRESS", "VALUE"},
        {"TagDirectWriteWord", 613, 862, "DATAADDRESS", "VALUE"},
        {"TagSetClock", 515, 764, nullptr, nullptr},
        {"TagDirectWriteString", 613, 862, "DATAADDRESS", "VALUE"},
        {"TagResetStatistics", 515, 764, nullptr, nullptr},
        {"TagSendMessageTo", 1025, 1274, "RECIPIENT", "SUBJECT"},
    };
    VMMetadataTagCommandFunctionBlocks list;
    CNamedItemMap* map = FilledMap(list);
    for (Layout const& layout : layouts) {
        SCOPED_TRACE(layout.name);
        CNamedItem const* item = map->FindNamedItem(layout.name);
        ASSERT_NE(BlockOf(item), nullptr);
        CTypeFunctionBlockBuiltIn const* type = BlockOf(item)->GetFunctionBlockType();
        // A missing member yields the largest unsigned value, which matches no expected offset.
        // The check then fails with the block's name and no null pointer is followed.
        auto offset = [&](char const* member) {
            auto const* found = type->FindMember(member);
            return found == nullptr ? ~0u : found->m_Offset;
        };
        EXPECT_EQ(offset("REQ"), 2u);
        EXPECT_EQ(offset("TAGNAME"), 5u);
        if (layout.extra != nullptr)
            EXPECT_EQ(offset(layout.extra), 515u);
        if (layout.generic != nullptr) {
            // Passed to the executor as an argument; no room in the instance.
            auto const* generic = type->FindMember(layout.generic);
            // Both ways of taking no room are accepted: no member at all, or a member whose type
            // has size 0.
            EXPECT_TRUE(generic == nullptr || generic->m_pType->GetType()->GetSize() == 0);
        }
        EXPECT_EQ(offset("BUSY"), layout.busy);
        // BUSY is one byte and REQID four, so DONE follows at 5, ERROR at 6 and the message text
        // at 7.
        EXPECT_EQ(offset("REQID"), layout.busy + 1);
        EXPECT_EQ(offset("DONE"), layout.busy + 5);
        EXPECT_EQ(offset("ERROR"), layout.busy + 6);
        EXPECT_EQ(offset("ERRORMSG"), layout.busy + 7);
        EXPECT_EQ(type->GetSize(), layout.size);
    }
    // The direct bit write keeps its BOOL value after the data address.
    auto const* bit = BlockOf(map->FindNamedItem("TagDirectWriteBit"))->GetFunctionBlockType();
    // 515 plus the 98 bytes of DATAADDRESS. This one byte is why BUSY is at 614 here and at 613 in
    // the byte, word and string writes, whose VALUE is not stored.
    EXPECT_EQ(bit->FindMember("VALUE")->m_Offset, 613u);
    // So does the quality write keep QUALITY, an INT of two bytes.
    auto const* quality = BlockOf(map->FindNamedItem("TagWriteValueQuality"))->GetFunctionBlockType();
    EXPECT_EQ(quality->FindMember("QUALITY")->m_Offset, 515u);
}

// Starts with a comma, unlike the macro for the tag commands, because it is appended to the first
// outputs of a block, which differ: REQID, COMMANDID or DOCUMENTID.
#define DB_OUT ", DONE BOOL, ERROR BOOL, ERRORMSG WSTRING[256]"
#define SQL_HELP "/iec-61131/data-objects/sql-command/"
#define DOC_HELP "/iec-61131/data-objects/text-document/"

TEST(VMMetadataFunctionBlocks, TagDatabaseBlocksAsDeclared)
{
    // Ids are not unique in this list: SQLCommand and SQLCommandFromTagDB are both 2 and differ in
    // the name and type of their second output. That is why ids are not counted here as they are
    // for the tag commands.
    BlockRow const rows[] = {
        {1, "DBLogSimpleEvent", 107, "REQ BOOL R_EDGE, Severity UINT, Source STRING[150], Message STRING[150]",
         "Q BOOL",
         "/drivers/core/database-iec61131-functions/db-log-simple-event.htm"},
        {3, "ConfigureTag", 336, "REQ BOOL R_EDGE, TAGNAME STRING[254], CONFIG STRING[1024]",
         "BUSY BOOL, REQID UDINT" DB_OUT, "/drivers/core/database-iec61131-functions/configure-tag.html"},
        {2, "SQLCommandFromTagDB", 335, "REQ BOOL R_EDGE, SQL STRING[2048]", "BUSY BOOL, COMMANDID DINT" DB_OUT,
         SQL_HELP "sql-command-from-tag-db-fb.html"},
        {2, "SQLCommand", 335, "REQ BOOL R_EDGE, SQL STRING[2048]", "BUSY BOOL, REQID UDINT" DB_OUT,
         SQL_HELP "sql-command-from-tag-db-fb.html"},
        {6, "SQLCommandFromOdbc", 374, "REQ BOOL R_EDGE, CONNSTR STRING[512], SQL STRING[2048]",
         "BUSY BOOL, COMMANDID DINT, DONE BOOL, ERROR BOOL, ERRORFN WSTRING[128], ERRORMSG WSTRING[256]",
         SQL_HELP "sql-command-from-odbc-fb.html"},
        {4, "TextDocFromTagFile", 337, "REQ BOOL R_EDGE, TAGNAME STRING[256], FILETYPE STRING[16]",
         "BUSY BOOL, DOCUMENTID UDINT" DB_OUT, DOC_HELP "text-doc-from-tag-file-fb.html"},
        {5, "TextDocFromUrl", 339, "REQ BOOL R_EDGE, URL STRING[256], TIMEOUT TIME, OPTIONS STRING[256]",
         "BUSY BOOL, DOCUMENTID UDINT" DB_OUT, DOC_HELP "text-doc-from-url-fb.html"},
    };
    VMMetadataTagDatabaseFunctionBlocks list;
    CNamedItemMap* map = FilledMap(list);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->GetItems().size(), std::size(rows));
    for (BlockRow const& row : rows)
        ExpectBlock(map->FindNamedItem(row.name), 3, row);

    // TIMEOUT starts at T#30s: 30,000 ms in the instance's initial data.
    auto const* url = BlockOf(map->FindNamedItem("TextDocFromUrl"))->GetFunctionBlockType();
    // Sized from the type and filled with zeros, so bytes that GetInitialData does not write read
    // as 0.
    std::string data(url->GetSize(), '\0');
    url->GetInitialData(reinterpret_cast<unsigned char*>(data.data()), url->GetSize());
    auto const* member = url->FindMember("TIMEOUT");
    ASSERT_NE(member, nullptr);
    unsigned const at = member->m_Offset;
    unsigned const size = member->m_pType->GetType()->GetSize();
    // The member must lie wholly inside the instance before its bytes are read from the buffer.
    ASSERT_LE(at + size, data.size());
    // Put together from the lowest byte up, whatever the byte order of the host. 30,000 is 0x7530,
    // so the bytes are 0x30 and 0x75 followed by zeros: 48 + 117 * 256 = 30000.
    long long timeout = 0;
    for (unsigned i = 0; i < size; ++i)
        timeout |= static_cast<long long>(static_cast<unsigned char>(data[at + i])) << (8 * i);
    EXPECT_EQ(timeout, 30000);
}

#undef DB_OUT
#undef SQL_HELP
#undef DOC_HELP

// A compile of programs against the lists, as a host's module map adds them.
class Sources : public SourceCodeLocator {
public:
    // Module name to program text. Filled before the compile starts, as the locator reads it on
    // request.
    std::map<std::string, std::string> m_Texts;
    // Makes a new input on each call and keeps no pointer to it. A name that is not in the map
    // gives null.
    CTextInput* GetTextInputForModule(std::string const& name) const override
    {
        auto found = m_Texts.find(name);
        return found == m_Texts.end() ? nullptr : new TextInputZVString(found->second, found->first);
    }
};

class HostModuleMap : public CLogicModuleMap {
public:
    // The lists enter the base scope during construction, so their names are known before a module
    // is added or compiled. The lists belong to the caller, who can use the same ones for several
    // maps.
    HostModuleMap(Sources const* sources, COutputLog* log, std::initializer_list<CBuiltInFunctionList*> lists)
        : CLogicModuleMap(sources, log)
    {
        for (CBuiltInFunctionList* list : lists)
            list->AddToScopeStack(m_BaseScope);
    }
};

// The outcome of one compile, copied out of the module map so that it can be examined after the
// map is gone.
struct Compiled {
    bool ok = false;
    std::string messages;
    std::map<int, unsigned> blockSizes;   // block id -> instance size of its group-2 calls
};

// Compiles the program as the single module "M" in a new module map, links it and collects the
// messages and the sizes found in the calls. Each call starts with its own log, so messages of one
// program cannot appear in the result of another.
Compiled CompileAndLink(std::initializer_list<CBuiltInFunctionList*> lists, std::string const& program)
{
    Sources sources;
    sources.m_Texts["M"] = program;
    COutputLogToString log;
    // Declared after the sources and the log, whose addresses it receives, so it is destroyed
    // before them.
    HostModuleMap map(&sources, &log, lists);
    // The name must be the key used for the text above, or the locator finds no source for it.
    map.AddModule("M");
    Compiled result;
    // Linking is tried just after a successful compile. The log is read after both, so it holds
    // the messages of either step.
    result.ok = map.Compile("Plant.Logic", nullptr, false) && map.LinkImage(378, CCodeGenerateOptions());
    result.messages = log.GetOutputLog();
    // There may be no instruction list, for which blockSizes stays empty.
    if (CVMInstructionList const* code = map.GetInstructionList()) {
        for (unsigned k = 0; k < code->GetInstructionCount(); ++k) {
            // Opcode, group, id, pushed values, then the 32-bit instance size.
            std::vector<unsigned char> const& bytes = code->GetInstruction(k)->m_OpCodes;
            // Eight bytes are needed because the size ends at index 7. Group 2 is that of the tag
            // commands; database blocks are in group 3 and their ids would collide. The size is
            // stored lowest byte first: 764 is 0xFC, 0x02, 0, 0, or 252 + 2 * 256. Several calls
            // of one block share an entry, and the last one stays.
            if (bytes.size() >= 8 && bytes[0] == OP_CALL_FUNCTION_BLOCK && bytes[1] == 2)
                result.blockSizes[bytes[2]] = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | unsigned(bytes[7]) << 24;
        }
    }
    return result;
}

TEST(VMMetadataFunctionBlocks, ProgramsCompileAgainstTheLists)
{
    VMMetadataTagCommandFunctionBlocks tagCommands;
    VMMetadataTagDatabaseFunctionBlocks tagDatabase;
    VMMetadataObjectFunctions objects;
    VMMetadataClientFunction client;
    struct Case {
        char const* declarations;
        char const* body;
        bool compiles;
        char const* message;   // expected in the log, "" for none at all
    };
    // The first program uses both lists and passes an output of a block to a function from the
    // object list. The others try an unknown type, a deprecated name that still compiles, an array
    // given to a generic input, and an argument the block does not have.
    Case const cases[] = {
        {"w : TagWriteValue; e : DBLogSimpleEvent; s : SQLCommandFromTagDB; n : UDINT; v : REAL;",
         "w(REQ := go, TAGNAME := \"Plant.Pump1\", VALUE := v);\n"
         "e(REQ := go, Severity := 500, Source := 'Logic', Message := 'Started');\n"
         "s(REQ := go, SQL := 'SELECT 1');\n"
         "IF s.DONE AND NOT s.ERROR THEN n := SQLCommandRowCount(CommandID := s.COMMANDID); END_IF;",
         true, ""},
        {"w : TagWriteValu;", "w(REQ := go);", false, "error 302: 'TagWriteValu' is not a valid type name."},
        {"s : SQLCommand; id : UDINT;", "s(REQ := go, SQL := 'SELECT 1'); id := s.REQID;", true,
         "'SQLCommand' is deprecated. Use 'SQLCommandFromTagDB' instead."},
        {"b : TagDirectWriteByte; bytes : ARRAY[1..4] OF BYTE;",
         "b(REQ := go, TAGNAME := \"Plc1\", DATAADDRESS := \"D100\", VALUE := bytes);", true, ""},
        {"w : TagWrite;", "w(REQ := go, TAGNAME := \"Pump\", VALUE := 1);", false,
         "error 336: Argument 'VALUE', not found in function 'TagWrite'."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.body);
        Compiled const result =
            CompileAndLink({&tagCommands, &tagDatabase, &objects},
                           std::string("PROGRAM MAIN\nVAR go : BOOL; ") + c.declarations + " END_VAR\n" + c.body +
                               "\nEND_PROGRAM\n");
        EXPECT_EQ(result.ok, c.compiles) << result.messages;
        // An empty message demands an empty log, so an unexpected warning fails the case.
        // Otherwise the text may stand anywhere in the log, among other messages.
        if (*c.message == 0)
            EXPECT_EQ(result.messages, "");
        else
            EXPECT_NE(result.messages.find(c.message), std::string::npos) << result.messages;
    }
    // The old plot names still compile, with the deprecation warning.
    Compiled const old = CompileAndLink({&client}, "PROGRAM MAIN\nTrendNew(); TrendOpen();\nEND_PROGRAM\n");
    EXPECT_TRUE(old.ok) << old.messages;
    EXPECT_NE(old.messages.find("'TrendNew' is deprecated. Use 'PlotNewTrend' instead."), std::string::npos)
        << old.messages;
}

// The call instructions carry the instance sizes the executors check.
TEST(VMMetadataFunctionBlocks, CompiledCallsCarryTheInstanceSizes)
{
    VMMetadataTagCommandFunctionBlocks tagCommands;
    // Generic inputs have no default: each call gives them.
    struct Call {
        char const* block;
        char const* arguments;
    };
    // In the order of the ids, so the instance made from a row has the block's id in its name: b7
    // is TagWriteValueQuality, which is id 7 in the expected sizes.
    Call const blocks[] = {
        {"TagRun", ""}, {"TagForceValue", ", VALUE := r"}, {"TagRemoveForce", ""}, {"TagWrite", ""},
        {"TagRefresh", ""}, {"TagWriteValue", ", VALUE := r"}, {"TagWriteValueQuality", ", VALUE := r"},
        {"TagAcknowledgeAlarms", ""}, {"TagEnableAlarms", ""}, {"TagDisableAlarms", ""}, {"TagDirectWriteBit", ""},
        {"TagDirectWriteByte", ", VALUE := bytes"}, {"TagDirectWriteWord", ", VALUE := words"}, {"TagSetClock", ""},
        {"TagDirectWriteString", ", VALUE := 'text'"}, {"TagResetStatistics", ""},
        {"TagSendMessageTo", ", SUBJECT := 'subject', MESSAGE := 'message'"},
    };
    // Variables for the generic inputs: r for any elementary value, the two arrays for the byte
    // and word writes. Their names are used in the arguments above.
    std::string declarations = "r : REAL; bytes : ARRAY[1..4] OF BYTE; words : ARRAY[1..2] OF WORD; ";
    std::string calls;
    for (std::size_t b = 0; b < std::size(blocks); ++b) {
        std::string const instance = "b" + std::to_string(b + 1);
        // One declaration and one call for each block, gathered in two strings because all
        // declarations have to come before the first statement.
        declarations += instance + " : " + blocks[b].block + "; ";
        calls += instance + "(REQ := go" + blocks[b].arguments + ");\n";
    }
    Compiled const result = CompileAndLink(
        {&tagCommands}, "PROGRAM MAIN\nVAR go : BOOL; " + declarations + "END_VAR\n" + calls + "END_PROGRAM\n");
    // Without a successful link there may be no calls to read, so the comparison of sizes would
    // only hide the compiler's messages.
    ASSERT_TRUE(result.ok) << result.messages;
    // The sizes repeat those of the layout table, now read from generated code: what the compiler
    // writes into a call must agree with the type's own size. For example, id 17 carries 1274.
    std::map<int, unsigned> const expected = {
        {1, 764},  {2, 764},  {3, 764},  {4, 764},  {5, 764},  {6, 764},  {7, 766},  {8, 894},   {9, 764},
        {10, 764}, {11, 863}, {12, 862}, {13, 862}, {14, 764}, {15, 862}, {16, 764}, {17, 1274},
    };
    // Comparing whole maps also catches a block whose call is absent and an id that should not be
    // there.
    EXPECT_EQ(result.blockSizes, expected);
}

}  // namespace ZV_TEST_FILE_ID
