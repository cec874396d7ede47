/*
 * Tests the function blocks through which an IEC 61131 program logs events, runs SQL, configures
 * tags and fetches documents. The fixture starts a small database whose program has no timer, so a
 * test builds a source, sets its globals through debug expressions, triggers single runs and reads
 * the block's outputs by name or from instance memory. Most blocks start a command on a rising
 * edge of REQ, show BUSY, and report DONE in a later run. Tests therefore wait for the command
 * between two runs, and read DONE before running again, since it lasts for one run.
 */
#include "ConfigFileTestSupport.h"

#include "BaseTag.h"
#include "ClientAccessContext.h"
#include "ConfigurationLock.h"
#include "Core61131VM.h"
#include "DebugEvaluationContext.h"
#include "DebugExpr.h"
#include "DebugInfo.h"
#include "DebugMemoryRef.h"
#include "ErrorLog.h"
#include "EventRecordTestSupport.h"
#include "OutputLog.h"
#include "RecordingRequestCallback.h"
#include "TagDatabaseIEC61131FBWorkQueue.h"
#include "TagDatabaseIEC61131FunctionBlocks.h"
#include "TagFileContent.h"
#include "TagManager.h"
#include "TextInputZVString.h"
#include "TextOutputString.h"
#include "Value.h"
#include "ZVLoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

using Rights = CSecuritySettingsAccessRights;
using Blocks = TagDatabaseIEC61131FunctionBlocks;

// A running database holding Top (analog), Plant { Pump (analog), Logic
// (program), Sub { Gauge (analog) } }. Logic runs only when the test asks.
struct FunctionBlocks : ConfigFixture {
    CClientAccessContext admin{"admin", Rights::Full};
    driver_kit_testing::RecordingCallback runs;
    // Number of runs asked for so far; Run sends it with the command and waits for as many
    // results.
    uint32_t runCount = 0;

    FunctionBlocks()
    {
        // The tags are all in place before the instance starts, so the program is found by its
        // full name from the first Build on.
        Tag(db, Type("InternalAnalog"), "Top");
        CDatabaseTagFolder* plant = Folder(db, "Plant");
        Tag(*plant, Type("InternalAnalog"), "Pump");
        // No timer: the program runs only when a test asks.
        ConfigFixture::Set(*Tag(*plant, Type("Program"), "Logic"), "Interval", CValue(CZVTimeInterval(0)));
        Tag(*Folder(*plant, "Sub"), Type("InternalAnalog"), "Gauge");
        db.InitialiseBlankDatabase();
        db.SetupSqlDataSourceList();
        // ASSERT macros cannot be used in a constructor, so a failed start is recorded and the
        // test body still runs.
        EXPECT_TRUE(db.StartDatabaseInstance(4096));
    }
    // The destructor body runs before the members are destroyed, so the instance stops while the
    // callback handed to it still exists.
    ~FunctionBlocks() override { db.ShutdownDatabaseInstance(); }

    // Compiles the program; the build's messages ("" when it built).
    std::string Build(std::string const& source)
    {
        TagFileContent content;
        content.SetNewContent(source.data(), static_cast<unsigned>(source.size()));
        COutputLogToRawList messages;
        CErrorLogToString errors;
        // A source that builds with a warning still counts as written; the warning comes back in
        // the returned text, as the test of the deprecated block name shows.
        EXPECT_TRUE(db.WriteTagFile(admin, "Plant.Logic", "SourceCode", std::move(content), &log, messages, errors))
            << errors.GetErrorLog();
        std::string text;
        messages.GetConsolidatedOutputLogText(text);
        return text;
    }
    // One run of the program on its task; the run's messages.
    std::string Run()
    {
        // Blocks until the callback has runCount results. The last one belongs to this run only
        // because runs are started one at a time, so a test must not trigger a run by other means.
        db.ExecuteTagCommand(admin, "Plant.Logic", "Run", 0, nullptr, &runs, {nullptr, ++runCount, 0});
        return runs.WaitForCount(runCount).back().m_Messages;
    }
    CCore61131VM& Host()
    {
        // The lock covers only the lookup. The reference is used after it is released, so
        // Plant.Logic must not be deleted or replaced while a helper works with it.
        CConfigurationReadLock lock(db.GetTagManager().GetConfigurationLock());
        auto* host = dynamic_cast<CCore61131VM*>(db.GetTagManager().FindDriverTag("Plant.Logic"));
        EXPECT_NE(host, nullptr);
        return *host;
    }
    // Hands use the expression parsed over the program's debug information
    // and a context over its machine (between runs, while its task is idle);
    // the parser's messages when it does not parse.
    std::string WithExpression(std::string const& text,
                               std::function<std::string(CDebugExpr const&, CDebugEvaluationContext&)> const& use)
    {
        CCore61131VM& host = Host();
        CDebugEvaluationContext context(&host.GetDebugInfo(), host.GetExecution());
        TextInputZVString input(text, "Expr");
        COutputLogToString parseLog;
        CDebugExpr* expr = host.GetDebugInfo().ParseExpression(&input, &parseLog);
        if (expr == nullptr)
            return "no expression: " + parseLog.GetOutputLog();
        // The result is a string of its own, so it outlives the expression released next. The
        // callback must not keep a pointer to the expression or the context.
        std::string result = use(*expr, context);
        expr->Release();
        return result;
    }
    // A variable's value in literal form without its type prefix ("BOOL#TRUE"
    // -> "TRUE"), or the messages of a failure.
    std::string Get(std::string const& expression)
    {
        return WithExpression(expression, [](CDebugExpr const& expr, CDebugEvaluationContext& context) {
            CErrorLogToString errors;
            CTextOutputString out;
            CDebugType const* type = nullptr;
            bool expandable = false;
            if (!expr.GetValueAsDisplayString(context, out, type, expandable, errors))
                return errors.GetErrorLog();
            std::string text = out.GetString();
            size_t const hash = text.find('#');
            // Strips the prefix only if the first character outside capitals and underscore is the
            // hash itself. For BOOL#TRUE both positions are 4 and TRUE remains; a quoted text with
            // a hash inside starts with a quote, at position 0, and stays whole.
            if (hash != std::string::npos && text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_") == hash)
                text.erase(0, hash + 1);
            return text;
        });
    }
    void Set(std::string const& expression, CValue const& value)
    {
        // An empty text means success, so a parse failure and a refused value both reach the same
        // check with their message.
        std::string const failure =
            WithExpression(expression, [&](CDebugExpr const& expr, CDebugEvaluationContext& context) {
                CErrorLogToString errors;
                return expr.SetValue(context, value, errors) ? std::string() : "not set: " + errors.GetErrorLog();
            });
        EXPECT_EQ(failure, "") << expression;
    }
    // The bytes of a block instance's STRING at offset: {u16 count, bytes}.
    static std::string StringAt(CMemoryRef const& instance, unsigned offset)
    {
        std::string text;
        // The count is unsigned; without the cast a count above 32767 would turn negative and then
        // into a huge loop limit.
        unsigned const count = static_cast<uint16_t>(instance.GetINTAtOffset(offset));
        for (unsigned i = 0; i < count; ++i)
            text += instance.GetSINTAtOffset(offset + 2 + i);
        return text;
    }
    static std::string WStringAt(CMemoryRef const& instance, unsigned offset)
    {
        // 256 units are the room of ERRORMSG, the longest WSTRING read here.
        unsigned short units[256];
        unsigned const count = instance.GetWSTRINGAtOffset(offset, units, 256);
        return std::string(units, units + count);   // the tests' texts are ASCII
    }
    // Checks the instance memory of a global block variable.
    void CheckInstance(std::string const& variable, std::function<void(CMemoryRef const&)> const& check)
    {
        std::string const failure =
            WithExpression(variable, [&](CDebugExpr const& expr, CDebugEvaluationContext& context) {
                CDebugMemoryRef instance;
                CErrorLogToString errors;
                if (!expr.GetVariableAddress(context, instance, errors))
                    return "no address: " + errors.GetErrorLog();
                // The check runs while the expression and its context are alive, and reports its
                // own failures. The returned text only tells whether the address was found.
                check(instance);
                return std::string();
            });
        EXPECT_EQ(failure, "") << variable;
    }
    // The block's state after a run: "BUSY DONE ERROR".
    std::string State(std::string const& block)
    {
        return Get(block + ".BUSY") + " " + Get(block + ".DONE") + " " + Get(block + ".ERROR");
    }
    // Waits until the queue's command of the block has completed, so that
    // the next run finds it complete.
    void AwaitCommand(std::string const& block, std::string const& idName)
    {
        // Needs a numeric id, so the block must have started a command: stoul throws if Get
        // returned an error message instead.
        uint32_t const id = static_cast<uint32_t>(std::stoul(Get(block + "." + idName)));
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            auto command = db.GetFBWorkQueue().GetCommand(id);
            // A command no longer in the queue counts as finished. Reaching the deadline is not
            // reported here; the caller's check of the block's state then fails.
            if (command == nullptr || command->IsComplete() || std::chrono::steady_clock::now() > deadline)
                return;
            std::this_thread::yield();
        }
    }
    // A new rising edge of Req, then the runs up to the DONE run of the
    // command it starts.
    void EdgeToDone(std::string const& block, std::string const& idName)
    {
        // The block compares REQ with its value in the run before, so one run with FALSE is needed
        // or the TRUE that follows would be no edge. The next run starts the command, and the last
        // one, after the wait, finds it complete and shows DONE.
        Set("Req", CValue(false));
        Run();
        Set("Req", CValue(true));
        Run();
        AwaitCommand(block, idName);
        Run();
    }
    // Runs until the block is no longer busy (URL transfers).
    void RunUntilIdle(std::string const& block)
    {
        // Stops at the first run in which BUSY is no longer TRUE. That is the DONE run, so the
        // caller can still see DONE and whatever the program read from the document.
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        do
            Run();
        while (Get(block + ".BUSY") == "TRUE" && std::chrono::steady_clock::now() < deadline);
    }
    // Reads the units from the tag itself, so a test sees what ConfigureTag changed in the
    // database and not just what the block reports.
    std::string Units(char const* fullName)
    {
        std::string units;
        db.FindTagByFullName(fullName)->GetPropertyValue(CDatabaseTag::kDatabaseVersion, "Units", units);
        return units;
    }
};

TEST_F(FunctionBlocks, SizesAndNames)
{
    // The sizes follow from a packed layout. In ConfigureTag BUSY is at 1287; BUSY, a 4-byte id,
    // DONE and ERROR take 7 bytes and ERRORMSG takes 2 + 256 * 2 = 514, which gives 1808. Id 7 is
    // past the last block and yields a placeholder name and size 0.
    struct Case {
        unsigned char id;
        char const* name;
        unsigned size;
    } const cases[] = {
        {1, "DBLogSimpleEvent", 312}, {2, "SQLCommandFromTagDB", 2576}, {3, "ConfigureTag", 1808},
        {4, "TextDocFromTagFile", 802}, {5, "TextDocFromUrl", 1050},    {6, "SQLCommandFromODBC", 3348},
        {7, "????", 0},
    };
    for (Case const& c : cases) {
        EXPECT_STREQ(db.GetFunctionBlocks().GetName(c.id), c.name);
        EXPECT_EQ(db.GetFunctionBlocks().GetDataSize(c.id), c.size) << c.name;
    }
}

TEST_F(FunctionBlocks, InstancesHoldWhatTheBlocksWrote)
{
    // REQ is the constant TRUE, so the first run is the rising edge for each block. In an IEC
    // string $' stands for a quote, so the stored CONFIG is Units := 'bar'.
    ASSERT_EQ(Build("VAR_GLOBAL\n"
                    "  Ev : DBLogSimpleEvent; Cmd : SQLCommandFromTagDB; Cfg : ConfigureTag;\n"
                    "  File : TextDocFromTagFile; Url : TextDocFromUrl;\n"
                    "END_VAR\n"
                    "PROGRAM MAIN\n"
                    "  Ev(REQ := TRUE, Severity := 700, Source := 'Line 4', Message := 'Hopper empty');\n"
                    "  Cmd(REQ := TRUE, SQL := 'SELECT FullName FROM InternalAnalog');\n"
                    "  Cfg(REQ := TRUE, TAGNAME := '.Pump', CONFIG := 'Units := $'bar$'');\n"
                    "  File(REQ := TRUE, TAGNAME := '.Logic', FILETYPE := 'SourceCode');\n"
                    "  Url(REQ := TRUE, URL := 'http://127.0.0.1:1/', TIMEOUT := T#2s, OPTIONS := '--bogus');\n"
                    "END_PROGRAM\n"),
              "");
    // Exactly one run: a second one could find the commands complete, and BUSY would no longer be
    // TRUE.
    EXPECT_EQ(Run(), "");
    // Each text takes 152 bytes, so Source at 7 is followed by Message at 159, and that by the
    // output Q at 311, the last byte of the 312.
    CheckInstance("Ev", [](CMemoryRef const& ev) {
        EXPECT_TRUE(ev.GetBOOLAtOffset(2));   // the edge detector's output
        EXPECT_EQ(ev.GetINTAtOffset(5), 700);
        EXPECT_EQ(StringAt(ev, 7), "Line 4");
        EXPECT_EQ(StringAt(ev, 159), "Hopper empty");
        EXPECT_TRUE(ev.GetBOOLAtOffset(311));
    });
    // Blocks 2 to 4: the stored inputs, BUSY and the id of the command.
    struct Work {
        char const* variable;
        std::vector<std::pair<unsigned, char const*>> texts;
        unsigned busy;
        char const* idName;
    } const works[] = {
        {"Cmd", {{5, "SELECT FullName FROM InternalAnalog"}}, 2055, "COMMANDID"},
        {"Cfg", {{5, ".Pump"}, {261, "Units := 'bar'"}}, 1287, "REQID"},
        {"File", {{5, ".Logic"}, {263, "SourceCode"}}, 281, "DOCUMENTID"},
    };
    for (Work const& work : works) {
        SCOPED_TRACE(work.variable);
        // The id read by name must equal the 4 bytes after BUSY, which ties the names a program
        // uses to the memory the block writes. DONE follows the id, at BUSY + 5.
        std::string const id = Get(std::string(work.variable) + "." + work.idName);
        CheckInstance(work.variable, [&](CMemoryRef const& instance) {
            for (auto const& [offset, text] : work.texts)
                EXPECT_EQ(StringAt(instance, offset), text) << offset;
            EXPECT_TRUE(instance.GetBOOLAtOffset(work.busy));
            EXPECT_EQ(std::to_string(instance.GetDINTAtOffset(work.busy + 1)), id);
            EXPECT_FALSE(instance.GetBOOLAtOffset(work.busy + 5));
        });
    }
    // The URL block refused its options in this run: DONE, ERROR, ERRORMSG.
    CheckInstance("Url", [&](CMemoryRef const& url) {
        EXPECT_EQ(StringAt(url, 5), "http://127.0.0.1:1/");
        // A TIME is held as 64-bit milliseconds, so T#2s is 2000.
        EXPECT_EQ(url.GetLINTAtOffset(263), 2000);
        EXPECT_EQ(StringAt(url, 271), "--bogus");
        EXPECT_FALSE(url.GetBOOLAtOffset(529));
        EXPECT_TRUE(url.GetBOOLAtOffset(534));
        EXPECT_TRUE(url.GetBOOLAtOffset(535));
        EXPECT_NE(WStringAt(url, 536), "");
        // Get returns a WSTRING as a literal in double quotes, so the raw text is quoted for the
        // comparison. This holds as long as the message has no character that a literal escapes
        // with a dollar sign.
        EXPECT_EQ("\"" + WStringAt(url, 536) + "\"", Get("Url.ERRORMSG"));
    });
}

TEST_F(FunctionBlocks, AnSqlCommandRunsOncePerRisingEdgeAndItsRowsAreReadInTheDoneRun)
{
    // Rows is set to 0 in every run, so a count other than 0 was read in that very run. The query
    // finds 3 rows: Top, Plant.Pump and Plant.Sub.Gauge. Query is a variable so that the test can
    // change the statement without a new build.
    ASSERT_EQ(Build("VAR_GLOBAL\n"
                    "  Req : BOOL;\n"
                    "  Query : STRING[200] := 'SELECT FullName FROM InternalAnalog';\n"
                    "  Cmd : SQLCommandFromTagDB;\n"
                    "  Rows : UDINT;\n"
                    "  Runs : DINT;\n"
                    "END_VAR\n"
                    "PROGRAM MAIN\n"
                    "  Cmd(REQ := Req, SQL := Query);\n"
                    "  Rows := 0;\n"
                    "  IF Cmd.DONE AND NOT Cmd.ERROR THEN Rows := SQLCommandRowCount(Cmd.COMMANDID); END_IF;\n"
                    "END_PROGRAM\n"),
              "");
    // Each step: REQ for the run, whether to wait for the command first,
    // then BUSY DONE ERROR and the rows the program read.
    struct Step {
        bool req;
        bool await;
        char const* state;
        char const* rows;
    } const steps[] = {
        {false, false, "FALSE FALSE FALSE", "0"},
        {true, false, "TRUE FALSE FALSE", "0"},
        {true, true, "FALSE TRUE FALSE", "3"},    // the one DONE run
        {true, false, "FALSE FALSE FALSE", "0"},  // REQ held: no new command
        {false, false, "FALSE FALSE FALSE", "0"},
        {true, false, "TRUE FALSE FALSE", "0"},   // a new edge
        {true, true, "FALSE TRUE FALSE", "3"},
    };
    std::vector<std::string> ids;
    for (Step const& step : steps) {
        SCOPED_TRACE(testing::Message() << "step " << (&step - steps));
        // REQ is set before the wait, which is harmless because the program sees it only in the
        // run below.
        Set("Req", CValue(step.req));
        if (step.await)
            AwaitCommand("Cmd", "COMMANDID");
        EXPECT_EQ(Run(), "");
        EXPECT_EQ(State("Cmd"), step.state);
        EXPECT_EQ(Get("Rows"), step.rows);
        // Only the runs that start a command leave BUSY at TRUE, so two edges give two ids. The id
        // of the second must be higher, which shows that a new command was made.
        if (Get("Cmd.BUSY") == "TRUE")
            ids.push_back(Get("Cmd.COMMANDID"));
    }
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_LT(std::stoul(ids[0]), std::stoul(ids[1]));
    Run();   // frees the command of the DONE run
    EXPECT_EQ(db.GetFBWorkQueue().GetQueueLength(), 0u);

    // An UPDATE of a tag table fails with the queue's message, and the next
    // edge starts normally after the error.
    Set("Query", CValue(std::string("UPDATE InternalAnalog SET Value = 5")));
    // Includes a run with Req FALSE, needed because the steps above left it TRUE.
    EdgeToDone("Cmd", "COMMANDID");
    EXPECT_EQ(State("Cmd"), "FALSE TRUE TRUE");
    EXPECT_EQ(Get("Cmd.ERRORMSG"),
              "\"The SQLCommand Function Block does not currently support UPDATE statements on Database Tags.$n\"");
    Set("Query", CValue(std::string("SELECT FullName FROM InternalAnalog")));
    Set("Req", CValue(false));
    Run();
    EXPECT_EQ(State("Cmd"), "FALSE FALSE TRUE");   // ERROR keeps its value
    Set("Req", CValue(true));
    Run();
    // ERROR still shows the previous result while the new command is pending and changes only in
    // its DONE run, so a program has to read it together with DONE.
    EXPECT_EQ(State("Cmd"), "TRUE FALSE TRUE");
    AwaitCommand("Cmd", "COMMANDID");
    Run();
    EXPECT_EQ(State("Cmd"), "FALSE TRUE FALSE");
    EXPECT_EQ(Get("Rows"), "3");
}

TEST_F(FunctionBlocks, ACommandFreedBehindTheBlockIsGone)
{
    // The block's first name, still accepted.
    ASSERT_EQ(Build("VAR_GLOBAL Req : BOOL; Cmd : SQLCommand; END_VAR\n"
                    "PROGRAM MAIN Cmd(REQ := Req, SQL := 'SELECT FullName FROM InternalAnalog'); END_PROGRAM\n"),
              "Plant.Logic?File=SourceCode(1,30-40): warning 409: 'SQLCommand' is deprecated. Use "
              "'SQLCommandFromTagDB' instead.\n");
    Set("Req", CValue(true));
    Run();
    // Removes the command while the block still holds its id. In the next run the block finds
    // nothing under that id, ends with an error and sets the id to 0 instead of staying busy.
    db.GetFBWorkQueue().FreeCommand(static_cast<uint32_t>(std::stoul(Get("Cmd.REQID"))));
    Run();
    EXPECT_EQ(State("Cmd"), "FALSE TRUE TRUE");
    EXPECT_EQ(Get("Cmd.REQID"), "0");
    EXPECT_EQ(Get("Cmd.ERRORMSG"), "\"Command Gone\"");
}

TEST_F(FunctionBlocks, ConfigureTagResolvesNamesAgainstTheProgramsTag)
{
    ASSERT_EQ(Build("VAR_GLOBAL Req : BOOL; Name : STRING[254]; Config : STRING[100]; Cfg : ConfigureTag; END_VAR\n"
                    "PROGRAM MAIN Cfg(REQ := Req, TAGNAME := Name, CONFIG := Config); END_PROGRAM\n"),
              "");
    // A leading dot means the folder that holds the program's tag, Plant, and each further dot one
    // folder up. So .Sub.Gauge becomes Plant.Sub.Gauge, and ..Top becomes Top at the root. A name
    // without a leading dot is taken as a full name.
    struct Case {
        char const* name;
        char const* tag;   // where the units land
    } const cases[] = {
        {"Plant.Sub.Gauge", "Plant.Sub.Gauge"},
        {".Pump", "Plant.Pump"},
        {".Sub.Gauge", "Plant.Sub.Gauge"},
        {"..Top", "Top"},
    };
    int n = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes its own units. Plant.Sub.Gauge is the target twice, with u1 and then
        // u3, so a value left by the earlier case cannot pass.
        std::string const units = "u" + std::to_string(++n);
        Set("Name", CValue(std::string(c.name)));
        Set("Config", CValue("Units := '" + units + "'"));
        EdgeToDone("Cfg", "REQID");
        EXPECT_EQ(State("Cfg"), "FALSE TRUE FALSE") << Get("Cfg.ERRORMSG");
        EXPECT_EQ(Units(c.tag), units);
    }

    // A missing tag: the database's message, cut to the 256 units of ERRORMSG.
    std::string const longName = ".N" + std::string(250, 'x');
    Set("Name", CValue(longName));
    EdgeToDone("Cfg", "REQID");
    EXPECT_EQ(State("Cfg"), "FALSE TRUE TRUE");
    // The name has 252 characters and fits STRING[254], but the message does not fit ERRORMSG. The
    // 12 characters before the run of x leave room for 244 of the 250, so the closing quote and
    // the rest of the message are cut off.
    std::string const expected = ("Tag 'Plant.N" + std::string(250, 'x')).substr(0, 256);
    EXPECT_EQ(Get("Cfg.ERRORMSG"), "\"" + expected + "\"");
}

TEST_F(FunctionBlocks, TextDocFromTagFileAddsTheDocumentUnderItsId)
{
    // The program fetches its own source, so LINE(1) must be the first line of the text built
    // here; changing that line means changing the expected text below.
    ASSERT_EQ(Build("VAR_GLOBAL Req : BOOL; Name : STRING[254] := '.Logic'; Doc : TextDocFromTagFile;\n"
                    "  Line : WSTRING[100]; END_VAR\n"
                    "PROGRAM MAIN\n"
                    "  Doc(REQ := Req, TAGNAME := Name, FILETYPE := 'SourceCode');\n"
                    "  IF Doc.DONE AND NOT Doc.ERROR THEN\n"
                    "    (* SEL gives the generic value the type of Line. *)\n"
                    "    Line := SEL(TRUE, Line, TextDocGetValue(UDINT_TO_DINT(Doc.DOCUMENTID), 'LINE(1)'));\n"
                    "  END_IF;\n"
                    "END_PROGRAM\n"),
              "");
    // Req starts as FALSE in a fresh build, so no run with FALSE is needed before this first edge.
    Set("Req", CValue(true));
    Run();
    AwaitCommand("Doc", "DOCUMENTID");
    Run();
    EXPECT_EQ(State("Doc"), "FALSE TRUE FALSE") << Get("Doc.ERRORMSG");
    EXPECT_EQ(Get("Line"), "\"VAR_GLOBAL Req : BOOL; Name : STRING[254] := '.Logic'; Doc : TextDocFromTagFile;\"");

    Set("Name", CValue(std::string(".Nope")));
    // Resolving .Nope gives Plant.Nope, and the failure comes back through the DONE run like any
    // other result.
    EdgeToDone("Doc", "DOCUMENTID");
    EXPECT_EQ(State("Doc"), "FALSE TRUE TRUE");
    EXPECT_EQ(Get("Doc.ERRORMSG"), "\"Tag 'Plant.Nope', not found.$n\"");
}

TEST_F(FunctionBlocks, TextDocFromUrl)
{
    ZVTestTempDir served;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the server can be asked for it.
    std::ofstream(served.File("reply.txt")) << "first line\nsecond line\n";
    ZVLoopbackHttpServer server(served.Path());
    ASSERT_NE(server.Port(), 0);
    ASSERT_EQ(Build("VAR_GLOBAL Req : BOOL; Url : STRING[256]; Options : STRING[256]; Timeout : TIME := T#10s;\n"
                    "  Doc : TextDocFromUrl; Line : WSTRING[100]; END_VAR\n"
                    "PROGRAM MAIN\n"
                    "  Doc(REQ := Req, URL := Url, TIMEOUT := Timeout, OPTIONS := Options);\n"
                    "  IF Doc.DONE AND NOT Doc.ERROR THEN\n"
                    "    (* SEL gives the generic value the type of Line. *)\n"
                    "    Line := SEL(TRUE, Line, TextDocGetValue(UDINT_TO_DINT(Doc.DOCUMENTID), 'LINE(2)'));\n"
                    "  END_IF;\n"
                    "END_PROGRAM\n"),
              "");
    // Covers a served file, a port that refuses the connection, and a reply delayed by 5000 ms
    // against a timeout of 200 ms. The failing rows expect an empty Line, because the program
    // reads the document only when ERROR is FALSE.
    struct Case {
        std::string url;
        char const* options;
        char const* timeout;
        char const* state;    // after the last run
        char const* line;     // Line after the last run
        bool message;         // ERRORMSG has text
    } const cases[] = {
        {server.Url("/files/reply.txt"), "", "T#10s", "FALSE TRUE FALSE", "\"second line\"", false},
        {"http://127.0.0.1:1/refused", "", "T#10s", "FALSE TRUE TRUE", "\"\"", true},
        {server.Url("/delay/5000"), "", "T#200ms", "FALSE TRUE TRUE", "\"\"", true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.url);
        // Clears the text of the case before; otherwise the failing cases would still show the
        // second line read by the first one.
        Set("Line", CValue(std::string()));
        Set("Url", CValue(c.url));
        Set("Options", CValue(std::string(c.options)));
        Set("Timeout", CValue(std::string(c.timeout)));
        Set("Req", CValue(false));
        Run();
        Set("Req", CValue(true));
        Run();
        // The transfer goes on in the background, so the run that starts it returns with BUSY set,
        // even for an address that will fail.
        EXPECT_EQ(Get("Doc.BUSY"), "TRUE");
        RunUntilIdle("Doc");
        EXPECT_EQ(State("Doc"), c.state);
        EXPECT_EQ(Get("Line"), c.line);
        EXPECT_EQ(Get("Doc.ERRORMSG") != "\"\"", c.message) << Get("Doc.ERRORMSG");
    }

    // Options the parser refuses end the request in the run that starts it,
    // and a secret among them is never shown.
    Set("Url", CValue(server.Url("/files/reply.txt")));
    Set("Options", CValue(std::string("--user admin:s3cret --no-such-option")));
    Set("Req", CValue(false));
    Run();
    Set("Req", CValue(true));
    // A single run is enough here: the block never becomes busy, so there is nothing to wait for.
    EXPECT_EQ(Run(), "");
    EXPECT_EQ(State("Doc"), "FALSE TRUE TRUE");
    EXPECT_NE(Get("Doc.ERRORMSG"), "\"\"");
    EXPECT_EQ(Get("Doc.ERRORMSG").find("s3cret"), std::string::npos) << Get("Doc.ERRORMSG");
    EXPECT_EQ(log.GetOutputLog().find("s3cret"), std::string::npos);
}

TEST_F(FunctionBlocks, LogSimpleEventOnARisingEdgeAndOdbcFails)
{
    ASSERT_EQ(Build("VAR_GLOBAL Req : BOOL; Ev : DBLogSimpleEvent; Q : BOOL; END_VAR\n"
                    "PROGRAM MAIN Ev(REQ := Req, Severity := 700, Source := 'Line 4', Message := 'Hopper empty');\n"
                    "  Q := Ev.Q; END_PROGRAM\n"),
              "");
    auto const simpleEvents = [&] { return TakeEventsOfType(drivers, EventRecord::TypeSimple, true, true); };
    // Drops the simple events recorded so far, so that the first step sees only its own.
    simpleEvents();
    // Q is TRUE only in the run with the rising edge, and only that run logs. The second step
    // holds Req at TRUE and gets no event; after the FALSE of the third step the fourth is an edge
    // again.
    struct Step {
        bool req;
        char const* q;
        std::vector<std::string> events;
    } const steps[] = {
        {true, "TRUE", {"700 20 Line 4: Hopper empty"}},
        {true, "FALSE", {}},
        {false, "FALSE", {}},
        {true, "TRUE", {"700 20 Line 4: Hopper empty"}},
    };
    for (Step const& step : steps) {
        Set("Req", CValue(step.req));
        EXPECT_EQ(Run(), "");
        EXPECT_EQ(Get("Q"), step.q);
        EXPECT_EQ(simpleEvents(), step.events);
    }

    // Replaces the first program. IEC identifiers ignore case, so SQLCommandFromOdbc names the
    // block listed as SQLCommandFromODBC.
    ASSERT_EQ(Build("VAR_GLOBAL Odbc : SQLCommandFromOdbc; END_VAR\n"
                    "PROGRAM MAIN Odbc(REQ := TRUE, CONNSTR := 'DSN=x', SQL := 'SELECT 1'); END_PROGRAM\n"),
              "");
    // The refusal appears in the messages of the run itself, which the other tests expect to be
    // empty.
    EXPECT_NE(Run().find("ODBC is not supported on this operating system."), std::string::npos);
}

} // namespace ZV_TEST_FILE_ID
