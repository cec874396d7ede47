// Programs and calculated tags reading and writing the database's tags by
// name (%'Plant.Tank.Level'), in a running tag database:
//   Plant { Pump (internal analog),
//           Tank { Level, Setpoint, Out (internal analog), Logic (program),
//                  Calc (calculated analog) } }
//   Other (folder)
// The program and the calculation run on their "Run" command; the timers
// that also run them are harmless, since every case computes its result from
// the inputs alone. Each case sets its inputs by a client's write, runs and
// waits until the database shows the result.
#include "CalculatedTags.h"
#include "ClientAccessContext.h"
#include "ConfigurationLock.h"
#include "DataFormatSettings.h"
#include "Database.h"
#include "DatabaseTag.h"
#include "DatabaseTagFolder.h"
#include "DriverCore.h"
#include "DriverManager.h"
#include "ErrorLog.h"
#include "InternalTags.h"
#include "LinkedTagChanges.h"
#include "OutputLog.h"
#include "ProgramTag.h"
#include "RecordingRequestCallback.h"
#include "SecuritySettingsAccessRights.h"
#include "TagConfigurationAndData.h"
#include "TagFileContent.h"
#include "TagFileList.h"
#include "TagFileList.h"
#include "TagManager.h"
#include "Value.h"
#include "ZVFilePath.h"
#include "ZVTestTagTree.h"
#include "ZVTestTempDir.h"
#include "ZVTimeInterval.h"
#include "ZVTimestamp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace ZV_TEST_FILE_ID {

using driver_kit_testing::RecordingCallback;

constexpr auto StepLimit = std::chrono::seconds(20);

struct LogicReferences : ::testing::Test {
    ZVTestTempDir folder;
    CDriverManager drivers;
    CDataFormatSettings formats;
    DatabaseParameters parameters;
    COutputLogToString log;
    std::unique_ptr<CDatabase> db;
    CClientAccessContext const admin{"admin", CSecuritySettingsAccessRights::Full};

    void SetUp() override
    {
        drivers.RegisterDriverType(ZVGetDriverType());
        db = std::make_unique<CDatabase>(drivers, nullptr, formats, parameters, &log);
        db->SetTestWorkingFolder(folder.Path(), log);
        CDatabaseTagFolder* plant = AddTestFolder(*db, *db, "Plant");
        AddTestTag(*db, *plant, g_InternalAnalog, "Pump");
        CDatabaseTagFolder* tank = AddTestFolder(*db, *plant, "Tank");
        for (char const* name : {"Level", "Setpoint", "Out"})
            AddTestTag(*db, *tank, g_InternalAnalog, name);
        // Runs on its command only, in effect.
        CDatabaseTagDriver* logic = AddTestTag(*db, *tank, g_61131Program, "Logic");
        logic->SetConfigurationProperty("Interval", CValue(CZVTimeInterval(3600 * CZVTimeInterval::Second)));
        logic->BuildTagConfigurationAndData(CDatabaseTag::kDatabaseVersion, db->GetMemoryLayoutCache());
        AddTestTag(*db, *tank, g_CalculatedAnalog, "Calc");
        AddTestFolder(*db, *db, "Other");
        db->InitialiseBlankDatabase();
        ASSERT_TRUE(db->StartDatabaseInstance(4096)) << log.GetOutputLog();
    }
    void TearDown() override
    {
        if (db != nullptr)
            db->ShutdownDatabaseInstance();
        db.reset();
    }

    // A new internal analog tag in a folder of the running database.
    void AddAnalog(std::string const& folderName, char const* name)
    {
        CConfigurationWriteLock lock(db->GetTagManager().GetConfigurationLock());
        auto* parent = static_cast<CDatabaseTagFolder*>(db->FindTagByFullName(folderName));
        ASSERT_NE(parent, nullptr) << folderName;
        CDatabaseTagDriver* tag = AddTestTag(*db, *parent, g_InternalAnalog, name);
        ASSERT_NE(tag, nullptr) << name;
        CErrorLogToString errors;
        db->PropagateNewTagsToTheTagManager({tag}, TagConfigChangeClientCreate, errors);
        ASSERT_EQ(errors.GetErrorLog(), "");
    }

    // A new tag of the type in a folder of the running database.
    void AddTag(std::string const& folderName, MetadataTagType& type, char const* name)
    {
        CConfigurationWriteLock lock(db->GetTagManager().GetConfigurationLock());
        auto* parent = static_cast<CDatabaseTagFolder*>(db->FindTagByFullName(folderName));
        ASSERT_NE(parent, nullptr) << folderName;
        CDatabaseTagDriver* tag = AddTestTag(*db, *parent, type, name);
        ASSERT_NE(tag, nullptr) << name;
        CErrorLogToString errors;
        db->PropagateNewTagsToTheTagManager({tag}, TagConfigChangeClientCreate, errors);
        ASSERT_EQ(errors.GetErrorLog(), "");
    }

    // Saves the configuration, stops the database and starts it again from
    // what it stored: programs build from their stored sources.
    void Restart()
    {
        ASSERT_TRUE(db->SaveDatabaseConfiguration()) << log.GetOutputLog();
        db->ShutdownDatabaseInstance();
        db = std::make_unique<CDatabase>(drivers, nullptr, formats, parameters, &log);
        db->SetTestWorkingFolder(folder.Path(), log);
        ASSERT_TRUE(db->InitialiseDatabaseInstance("Main", CZVFilePath(folder.File("Server.zvdbc")), false))
            << log.GetOutputLog();
        ASSERT_TRUE(db->StartDatabaseInstance(4096)) << log.GetOutputLog();
    }

    // Writes a source file; the messages of the compile it started.
    std::string Source(std::string const& fullName, char const* file, std::string const& text)
    {
        TagFileContent content;
        content.SetNewContent(text.data(), static_cast<unsigned>(text.size()));
        COutputLogToRawList messages;
        CErrorLogToString errors;
        EXPECT_TRUE(db->WriteTagFile(admin, fullName, file, std::move(content), nullptr, messages, errors))
            << errors.GetErrorLog();
        std::string result;
        messages.GetConsolidatedOutputLogText(result);
        return result;
    }
    std::string Program(std::string const& text) { return Source("Plant.Tank.Logic", "SourceCode", text); }
    std::string Calculation(std::string const& text) { return Source("Plant.Tank.Calc", "Calculation", text); }
    std::string SourceText(std::string const& fullName, char const* file)
    {
        bool exists = false;
        bool linked = false;
        TagFileContent content;
        COutputLogToRawList messages;
        CErrorLogToString errors;
        std::string text;
        if (db->ReadTagFile(fullName, file, exists, linked, content, messages, errors) && exists)
            content.GetFileContentAsTextString(text);
        return text;
    }

    // A command to a tag, waited for; the completion's messages.
    std::string Command(std::string const& fullName, char const* command, CValue const* argument = nullptr,
                        unsigned count = 1)
    {
        RecordingCallback callback;
        db->GetTagManager().PostTagCommandRequest(admin, fullName, command, argument != nullptr ? count : 0, argument,
                                                  &callback, {});
        return callback.WaitForCount(1).front().m_Messages;
    }
    void Write(std::string const& fullName, double value)
    {
        CValue const argument(value);
        EXPECT_EQ(Command(fullName, "WriteValue", &argument), "") << fullName;
    }

    CValue Property(std::string const& fullName, char const* field)
    {
        CConfigurationReadLock lock(db->GetTagManager().GetConfigurationLock());
        CValue value;
        if (CDatabaseTag* tag = db->FindTagByFullName(fullName))
            tag->GetTagConfigurationAndData().GetPropertyValue(field, value);
        return value;
    }
    // Waits until the tag's value is the one expected; false after the step
    // limit.
    bool WaitForValue(std::string const& fullName, double expected)
    {
        auto const deadline = std::chrono::steady_clock::now() + StepLimit;
        for (;;) {
            CValue const value = Property(fullName, "Value");
            if (!value.IsUndefined() && value.GetLREAL() == expected)
                return true;
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << fullName << " is " << (value.IsUndefined() ? -1e300 : value.GetLREAL())
                              << ", expected " << expected << "\n"
                              << log.GetOutputLog();
                return false;
            }
            std::this_thread::yield();
        }
    }
    std::string Text(std::string const& fullName, char const* field)
    {
        CValue const value = Property(fullName, field);
        std::string text;
        value.GetStringValue(text);
        return text;
    }
};

// Each reference kind in a program and in a calculation: the value after
// runs with two different inputs.
TEST_F(LogicReferences, ProgramsAndCalculationsReadAndWriteTagsByName)
{
    struct Case {
        char const* what;
        bool program;   // else a calculation, whose result is Calc's value
        char const* source;
        double atLevel4, atLevel6;   // with Setpoint 3 and Pump 10
    } const cases[] = {
        {"absolute read and write", true,
         "PROGRAM MAIN\n  %'Plant.Tank.Out' := %'Plant.Tank.Level' * 2.0;\nEND_PROGRAM\n", 8, 12},
        {"relative to the program's folder", true,
         "PROGRAM MAIN\n  %'.Out' := %'.Level' + %'.Setpoint';\nEND_PROGRAM\n", 7, 9},
        {"relative, one folder up", true, "PROGRAM MAIN\n  %'.Out' := %'..Pump' - %'.Level';\nEND_PROGRAM\n", 6, 4},
        {"double quotes", true, "PROGRAM MAIN\n  %\".Out\" := %\".Level\" * %\".Setpoint\";\nEND_PROGRAM\n", 12, 18},
        {"data and configuration fields", true,
         "PROGRAM MAIN\n  %'.Out.Value' := %'Plant.Tank.Level.Value' + %'.Level.MaxScale';\nEND_PROGRAM\n", 104,
         106},
        {"located declarations", true,
         "PROGRAM MAIN\n  VAR\n    L AT %'.Level' : LREAL;\n    O AT %'.Out' : LREAL;\n  END_VAR\n"
         "  O := L + 0.5;\nEND_PROGRAM\n",
         4.5, 6.5},
        {"a reference inside a statement", true,
         "PROGRAM MAIN\n  IF %'.Level' > 5.0 THEN\n    %'.Out' := 1.0;\n  ELSE\n    %'.Out' := 2.0;\n  END_IF;\n"
         "END_PROGRAM\n",
         2, 1},
        {"a read after a write in the same run sees the value written", true,
         "PROGRAM MAIN\n  %'.Out' := %'.Level';\n  %'.Out' := %'.Out' * 3.0;\nEND_PROGRAM\n", 12, 18},
        {"calculation, relative", false, "%'.Level' * 10.0 + %'..Pump'", 50, 70},
        {"calculation, absolute with a field", false, "%'Plant.Tank.Level.MaxScale' - %'Plant.Tank.Level'", 96,
         94},
    };
    Write("Plant.Tank.Setpoint", 3);
    Write("Plant.Pump", 10);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::string const target = c.program ? "Plant.Tank.Out" : "Plant.Tank.Calc";
        std::string const host = c.program ? "Plant.Tank.Logic" : "Plant.Tank.Calc";
        EXPECT_EQ(c.program ? Program(c.source) : Calculation(c.source), "");
        for (double level : {4.0, 6.0}) {
            Write("Plant.Tank.Level", level);
            if (c.program)
                Write("Plant.Tank.Out", -1);
            EXPECT_EQ(Command(host, "Run"), "");
            EXPECT_TRUE(WaitForValue(target, level == 4.0 ? c.atLevel4 : c.atLevel6));
        }
        EXPECT_EQ(Text(host, "ErrorMessage"), "");
    }
}

// The quality and the time of a tag's value, read by reference (".Quality",
// ".Timestamp") as the last write set them, by a program and a calculation;
// neither takes a write.
TEST_F(LogicReferences, ProgramsAndCalculationsReadTheQualityAndTimeOfATagsValue)
{
    EXPECT_EQ(Program("PROGRAM MAIN\n  IF %'.Level.Timestamp' = DT#2021-06-01-12:30:00 THEN\n"
                      "    %'.Out' := UINT_TO_LREAL(%'.Level.Quality');\n  ELSE\n"
                      "    %'.Out' := -UINT_TO_LREAL(%'Plant.Tank.Level.Quality');\n  END_IF;\nEND_PROGRAM\n"),
              "");
    EXPECT_EQ(Calculation("UINT_TO_LREAL(%'.Level.Quality') + 0.5"), "");
    // 2021-06-01 12:30:00 UTC and one second later.
    long long const at = CZVTimestamp::UnixEpoch + 1622550600LL * CZVTimeInterval::Second;
    struct Row {
        char const* what;
        int quality;
        long long time;
        double out;
    } const rows[] = {
        {"uncertain quality at the time compared", 0x40, at, 64},
        {"good quality a second later", 192, at + CZVTimeInterval::Second, -192},
        {"bad quality at the time compared", 0, at, 0},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        CZVTimestamp time;
        time.SetVMTimeMS(row.time / CZVTimeInterval::Millisecond);
        CValue stamp;
        stamp.SetTimestamp(time);
        CValue const arguments[] = {CValue(1.0), CValue(row.quality), stamp};
        EXPECT_EQ(Command("Plant.Tank.Level", "WriteValueQualityTimestamp", arguments, 3), "");
        Write("Plant.Tank.Out", -1000);
        EXPECT_EQ(Command("Plant.Tank.Logic", "Run"), "");
        EXPECT_TRUE(WaitForValue("Plant.Tank.Out", row.out));
        EXPECT_EQ(Command("Plant.Tank.Calc", "Run"), "");
        EXPECT_TRUE(WaitForValue("Plant.Tank.Calc", row.quality + 0.5));
    }
    EXPECT_EQ(Text("Plant.Tank.Logic", "ErrorMessage"), "");

    for (char const* store : {"%'.Level.Quality' := 5;", "%'.Level.Timestamp' := DT#2021-06-01-12:30:00;"}) {
        std::string const messages = Program(std::string("PROGRAM MAIN\n  ") + store + "\nEND_PROGRAM\n");
        EXPECT_NE(messages.find("SourceCode(2,3-"), std::string::npos) << messages;
        EXPECT_NE(messages.find("error 352"), std::string::npos) << messages;
    }
}

// A name that is no tag: 388 at each reference, at its line and column, and
// nothing runs. The same text compiles once the tag exists.
TEST_F(LogicReferences, AMissingTagIsReportedAtEachReferenceUntilItExists)
{
    std::string const source = "PROGRAM MAIN\n  %'.Out' := %'.Missing' + %'.Missing';\nEND_PROGRAM\n";
    std::string const messages = Program(source);
    std::string const first = "Plant.Tank.Logic?File=SourceCode(2,14-25): error 388: Directly located variable "
                              "'.Missing', not found.";
    std::string const second = "Plant.Tank.Logic?File=SourceCode(2,28-39): error 388: Directly located variable "
                               "'.Missing', not found.";
    EXPECT_NE(messages.find(first), std::string::npos) << messages;
    EXPECT_NE(messages.find(second), std::string::npos) << messages;
    EXPECT_EQ(messages.find("error 388", messages.find(second) + second.size()), std::string::npos) << messages;

    // A tag created after that compile is found by the next one.
    AddAnalog("Plant.Tank", "Missing");
    Write("Plant.Tank.Missing", 2.5);
    EXPECT_EQ(Program(source), "");
    Write("Plant.Tank.Out", -1);
    EXPECT_EQ(Command("Plant.Tank.Logic", "Run"), "");
    EXPECT_TRUE(WaitForValue("Plant.Tank.Out", 5));
}

// Writing a place that takes no writes: an assignment to a read-only
// property, or to a variable located at one, is refused by the compiler; a
// store through a pointer to it compiles, and is refused at run time with
// 884 where the program stopped.
TEST_F(LogicReferences, WritesToPropertiesThatTakeNoWritesAreRefused)
{
    std::string messages = Program("PROGRAM MAIN\n  %'.Level.MaxScale' := 5.0;\nEND_PROGRAM\n");
    EXPECT_NE(messages.find("SourceCode(2,3-21): error 352"), std::string::npos) << messages;
    messages = Program("PROGRAM MAIN\n  VAR\n    M AT %'.Level.MaxScale' : LREAL;\n  END_VAR\n  M := 5.0;\n"
                       "END_PROGRAM\n");
    EXPECT_NE(messages.find("SourceCode(5,3-4): error 352"), std::string::npos) << messages;

    messages = Program("PROGRAM MAIN\n  VAR\n    M AT %'.Level.MaxScale' : LREAL;\n    P : REF_TO LREAL;\n"
                       "  END_VAR\n  P := REF(M);\n  %'.Out' := 1.0;\n  P^ := 5.0;\n  %'.Out' := 2.0;\nEND_PROGRAM\n");
    ASSERT_EQ(messages, "");
    Write("Plant.Tank.Out", -1);
    std::string const run = Command("Plant.Tank.Logic", "Run");
    EXPECT_NE(run.find("The tag reference is not writable."), std::string::npos) << run;
    EXPECT_EQ(Text("Plant.Tank.Logic", "ErrorMessage"), "The tag reference is not writable.");
    EXPECT_NE(Text("Plant.Tank.Logic", "ExecErrorLocation").find("Plant.Tank.Logic?File=SourceCode(8)"),
              std::string::npos)
        << Text("Plant.Tank.Logic", "ExecErrorLocation");
    // What ran before the refused write took effect; nothing after it ran.
    EXPECT_TRUE(WaitForValue("Plant.Tank.Out", 1));
    EXPECT_EQ(Property("Plant.Tank.Level", "MaxScale").GetLREAL(), 100.0);
}

// A program's write that its tag refuses after the run (a text of 161
// units to a string tag) is logged with the tag and the program: once while
// the refusals last, not at every run; a write the tag takes ends them, and
// the next refusal is logged again. (A write goes out at the end of its run,
// in order: once the run's later write to Out shows, the text's is done.)
TEST_F(LogicReferences, AProgramsRefusedWriteIsLoggedOnceWithTheTagAndTheProgram)
{
    AddTag("Plant", g_InternalString, "Text");
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    std::string const tooLong(161, 'x');
    ASSERT_EQ(Program("PROGRAM MAIN\n  IF %'.Setpoint' > 10.0 THEN\n    %'Plant.Text' := 'short';\n  ELSE\n"
                      "    %'Plant.Text' := '" + tooLong + "';\n  END_IF;\n  %'.Out' := %'.Setpoint';\n"
                      "END_PROGRAM\n"),
              "");
    // The log's lines that name the program and the tag.
    auto const logged = [this] {
        std::istringstream lines(log.GetOutputLog());
        size_t count = 0;
        for (std::string line; std::getline(lines, line);)
            count += line.find("Program 'Plant.Tank.Logic'") != std::string::npos &&
                     line.find("tag 'Plant.Text'") != std::string::npos;
        return count;
    };
    struct Step {
        double setpoint;   // above 10: a text the tag takes
        size_t logged;     // lines logged after the run
    };
    for (Step const step : {Step{1, 1}, Step{2, 1}, Step{3, 1}, Step{11, 1}, Step{4, 2}, Step{5, 2}}) {
        SCOPED_TRACE(step.setpoint);
        Write("Plant.Tank.Setpoint", step.setpoint);
        EXPECT_EQ(Command("Plant.Tank.Logic", "Run"), "");
        ASSERT_TRUE(WaitForValue("Plant.Tank.Out", step.setpoint));
        EXPECT_EQ(logged(), step.logged) << log.GetOutputLog();
    }
    EXPECT_EQ(Text("Plant.Text", "Value"), "short");
    std::string const text = log.GetOutputLog();
    EXPECT_NE(text.find("160"), std::string::npos) << text;   // the tag's own reason
}

// A referenced tag renamed or moved: the source is rewritten, the program
// built again and it reaches the tag under its new name. Deleted: the
// running image reads and writes nothing there (885 for the write), and the
// next compile reports the name.
TEST_F(LogicReferences, ReferencesFollowARenameAndAMoveAndFailAfterADelete)
{
    EXPECT_EQ(Program("PROGRAM MAIN\n  %'Plant.Pump' := %'Plant.Tank.Level' + 1.0;\n  %'.Setpoint' := %'..Pump';\n"
                      "END_PROGRAM\n"),
              "");
    EXPECT_EQ(Calculation("%'Plant.Pump' * 2.0"), "");
    auto runAndExpect = [&](std::string const& pump, double level) {
        Write("Plant.Tank.Level", level);
        EXPECT_EQ(Command("Plant.Tank.Logic", "Run"), "");
        EXPECT_TRUE(WaitForValue(pump, level + 1));
        EXPECT_EQ(Command("Plant.Tank.Calc", "Run"), "");
        EXPECT_TRUE(WaitForValue("Plant.Tank.Calc", 2 * (level + 1)));
    };
    runAndExpect("Plant.Pump", 1);

    CTagFileList files;
    LinkedTagChanges changes;
    CErrorLogToString errors;
    ASSERT_TRUE(db->RenameTag(admin, "Plant.Pump", "Motor", files, changes, errors)) << errors.GetErrorLog();
    // Absolute and relative names alike; a relative one stays relative.
    EXPECT_EQ(SourceText("Plant.Tank.Logic", "SourceCode"),
              "PROGRAM MAIN\n  %'Plant.Motor' := %'Plant.Tank.Level' + 1.0;\n  %'.Setpoint' := %'..Motor';\n"
              "END_PROGRAM\n");
    EXPECT_EQ(SourceText("Plant.Tank.Calc", "Calculation"), "%'Plant.Motor' * 2.0");
    runAndExpect("Plant.Motor", 2);

    ASSERT_TRUE(db->MoveTag(admin, "Plant.Motor", "Other", files, changes, errors)) << errors.GetErrorLog();
    EXPECT_EQ(SourceText("Plant.Tank.Logic", "SourceCode"),
              "PROGRAM MAIN\n  %'Other.Motor' := %'Plant.Tank.Level' + 1.0;\n  %'.Setpoint' := %'...Other.Motor';\n"
              "END_PROGRAM\n");
    runAndExpect("Other.Motor", 3);

    ASSERT_TRUE(db->DeleteTag(admin, "Other.Motor", changes, errors)) << errors.GetErrorLog();
    std::string const run = Command("Plant.Tank.Logic", "Run");
    EXPECT_NE(run.find("Tag id '"), std::string::npos) << run;
    EXPECT_EQ(Text("Plant.Tank.Logic", "ErrorMessage").substr(0, 8), "Tag id '");
    EXPECT_NE(Text("Plant.Tank.Logic", "ExecErrorLocation").find("Plant.Tank.Logic?File=SourceCode(2)"),
              std::string::npos);
    // The calculation reads nothing: it reports the failed read and keeps
    // the value it had.
    EXPECT_EQ(Command("Plant.Tank.Calc", "Run"), "");
    EXPECT_NE(Text("Plant.Tank.Calc", "ErrorMessage"), "");
    EXPECT_EQ(Property("Plant.Tank.Calc", "Value").GetLREAL(), 8.0);

    std::string const rebuilt = Program(SourceText("Plant.Tank.Logic", "SourceCode"));
    EXPECT_NE(rebuilt.find("(2,3-17): error 388: Directly located variable 'Other.Motor', not found."),
              std::string::npos)
        << rebuilt;
}

// Names holding a quote or a dollar sign, in references the user writes
// and in those a rename or a move rewrites: a reference is read with the
// language's string escapes ($$ a dollar sign, $' a quote), and a rewrite
// writes the new name in a form that holds it (a quote inside double
// quotes, a dollar sign doubled), keeping the quotes it had where they
// hold the name. After each step the program and the calculation build and
// reach the tag, by absolute and relative names alike.
TEST_F(LogicReferences, ReferencesToNamesWithQuotesAndDollarSignsAreWrittenInAFormThatHoldsThem)
{
    auto program = [](std::string const& absolute, std::string const& relative) {
        return "PROGRAM MAIN\n  " + absolute + " := %'.Level' + 1.0;\n  %'.Setpoint' := " + relative +
               ";\nEND_PROGRAM\n";
    };
    auto calculation = [](std::string const& absolute, std::string const& relative) {
        return relative + " * 2.0 + " + absolute;
    };
    CTagFileList files;
    LinkedTagChanges changes;
    CErrorLogToString errors;
    auto rename = [&](char const* from, char const* to) {
        return [=, &files, &changes, &errors] { return db->RenameTag(admin, from, to, files, changes, errors); };
    };
    auto move = [&](char const* from, char const* to) {
        return [=, &files, &changes, &errors] { return db->MoveTag(admin, from, to, files, changes, errors); };
    };
    struct Step {
        char const* what;
        char const* absolute;   // the references written before the edit, or null
        char const* relative;
        std::function<bool()> edit;
        char const* absoluteAfter;   // the references after it
        char const* relativeAfter;
        char const* pump;   // the tag's full name after it
    } const steps[] = {
        {"a rename to a name with a quote", "%'Plant.Pump'", "%'..Pump'", rename("Plant.Pump", "K'1"),
         "%\"Plant.K'1\"", "%\"..K'1\"", "Plant.K'1"},
        {"a rename to a name with a dollar sign", nullptr, nullptr, rename("Plant.K'1", "Cost$"),
         "%\"Plant.Cost$$\"", "%\"..Cost$$\"", "Plant.Cost$"},
        {"a folder renamed to a name with a quote", nullptr, nullptr, rename("Other", "Bob's"),
         "%\"Plant.Cost$$\"", "%\"..Cost$$\"", "Plant.Cost$"},
        {"a move into that folder", nullptr, nullptr, move("Plant.Cost$", "Bob's"), "%\"Bob's.Cost$$\"",
         "%\"...Bob's.Cost$$\"", "Bob's.Cost$"},
        {"escapes in single quotes, moved back", "%'Bob$'s.Cost$$'", "%'...Bob$'s.Cost$$'",
         move("Bob's.Cost$", "Plant"), "%'Plant.Cost$$'", "%'..Cost$$'", "Plant.Cost$"},
        {"a dollar sign renamed away", nullptr, nullptr, rename("Plant.Cost$", "Price"), "%'Plant.Price'",
         "%'..Price'", "Plant.Price"},
    };
    double level = 0;
    auto runAndExpect = [&](std::string const& pump) {
        level += 1;
        Write("Plant.Tank.Level", level);
        EXPECT_EQ(Command("Plant.Tank.Logic", "Run"), "");
        EXPECT_TRUE(WaitForValue(pump, level + 1));
        EXPECT_TRUE(WaitForValue("Plant.Tank.Setpoint", level + 1));
        EXPECT_EQ(Command("Plant.Tank.Calc", "Run"), "");
        EXPECT_TRUE(WaitForValue("Plant.Tank.Calc", 3 * (level + 1)));
        EXPECT_EQ(Text("Plant.Tank.Logic", "ErrorMessage"), "");
    };
    std::string pump = "Plant.Pump";
    for (Step const& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.absolute != nullptr) {
            EXPECT_EQ(Program(program(step.absolute, step.relative)), "");
            EXPECT_EQ(Calculation(calculation(step.absolute, step.relative)), "");
            runAndExpect(pump);
        }
        ASSERT_TRUE(step.edit()) << errors.GetErrorLog();
        pump = step.pump;
        EXPECT_EQ(SourceText("Plant.Tank.Logic", "SourceCode"), program(step.absoluteAfter, step.relativeAfter));
        EXPECT_EQ(SourceText("Plant.Tank.Calc", "Calculation"),
                  calculation(step.absoluteAfter, step.relativeAfter));
        runAndExpect(pump);
    }
}

// A $ in a reference that is no escape ($U, a $1 without its second
// digit) is error 207 at the reference, as in a string literal, in every
// place a reference is written; the name is never cut at the escape into
// another tag's (Plant.Cost for Plant.Cost$USD). Nothing builds, so nothing
// is read or written. The same names with their $ written $$ reach the
// tags that hold them.
TEST_F(LogicReferences, AnEscapeInAReferenceThatIsNoneIsAnErrorAtTheReference)
{
    for (char const* name : {"Cost", "Cost$USD", "P", "P$1"})
        AddAnalog("Plant", name);
    Write("Plant.Cost", 100);
    Write("Plant.Cost$USD", 5);
    Write("Plant.P", 7);
    Write("Plant.P$1", 9);
    struct Case {
        char const* what;
        bool program;   // else a calculation, whose result is Calc's value
        char const* source;
        char const* error;   // the message at the reference, or null
        double result;       // else Out's (or Calc's) value after a run
    } const cases[] = {
        {"a read", true, "PROGRAM MAIN\n  %'.Out' := %'Plant.Cost$USD' + 0.0;\nEND_PROGRAM\n",
         "SourceCode(2,14-31): error 207: Invalid string escape sequence '$U'.", 0},
        {"a write", true, "PROGRAM MAIN\n  %'Plant.Cost$USD' := 42.0;\n  %'.Out' := 1.0;\nEND_PROGRAM\n",
         "SourceCode(2,3-20): error 207: Invalid string escape sequence '$U'.", 0},
        {"double quotes", true, "PROGRAM MAIN\n  %\".Out\" := %\"Plant.Cost$USD\";\n  %\"Plant.Cost$USD\" := 42.0;\nEND_PROGRAM\n",
         "SourceCode(3,3-20): error 207: Invalid string escape sequence '$U'.", 0},
        {"an escape cut short", true, "PROGRAM MAIN\n  %'.Out' := %'Plant.P$1';\nEND_PROGRAM\n",
         "SourceCode(2,14-26): error 207: Invalid string escape sequence '$1'.", 0},
        {"a located declaration", true,
         "PROGRAM MAIN\n  VAR\n    C AT %'Plant.Cost$USD' : LREAL;\n  END_VAR\n  C := 42.0;\n  %'.Out' := 1.0;\n"
         "END_PROGRAM\n",
         "SourceCode(3,10-27): error 207: Invalid string escape sequence '$U'.", 0},
        {"a calculation", false, "%'Plant.Cost$USD' * 2.0",
         "Calculation(1,1-18): error 207: Invalid string escape sequence '$U'.", 0},
        {"written $$, a read", true, "PROGRAM MAIN\n  %'.Out' := %'Plant.Cost$$USD' + %\"Plant.P$$1\";\nEND_PROGRAM\n",
         nullptr, 14},
        // Cost$USD takes the 42 from here on.
        {"written $$, a write", true,
         "PROGRAM MAIN\n  %'Plant.Cost$$USD' := 42.0;\n  %'.Out' := %'Plant.Cost$$USD' + 1.0;\nEND_PROGRAM\n", nullptr,
         43},
        {"written $$, a calculation", false, "%'Plant.Cost$$USD' * 2.0", nullptr, 84},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::string const host = c.program ? "Plant.Tank.Logic" : "Plant.Tank.Calc";
        std::string const target = c.program ? "Plant.Tank.Out" : "Plant.Tank.Calc";
        std::string const messages = c.program ? Program(c.source) : Calculation(c.source);
        Write("Plant.Tank.Out", -1);
        std::string const run = Command(host, "Run");
        if (c.error != nullptr) {
            EXPECT_NE(messages.find(host + "?File=" + c.error), std::string::npos) << messages;
            EXPECT_EQ(messages.find("error 388"), std::string::npos) << messages;
            if (c.program)
                EXPECT_NE(run, "");
        } else {
            EXPECT_EQ(messages, "");
            EXPECT_EQ(run, "");
            EXPECT_TRUE(WaitForValue(target, c.result));
        }
        // Plant.Cost was never named.
        EXPECT_EQ(Property("Plant.Cost", "Value").GetLREAL(), 100.0);
        EXPECT_EQ(Property("Plant.P", "Value").GetLREAL(), 7.0);
    }
}

// A source stored before a $ in a reference was an escape, started again:
// its build reports 207 at the reference, and the program does not run on
// the tag the name before the $ names.
TEST_F(LogicReferences, AStoredSourceWithAnEscapeThatIsNoneDoesNotBuildAfterARestart)
{
    AddAnalog("Plant", "Cost");
    AddAnalog("Plant", "Cost$USD");
    std::string const source = "PROGRAM MAIN\n  %'Plant.Cost$USD' := 42.0;\nEND_PROGRAM\n";
    EXPECT_NE(Program(source).find("error 207"), std::string::npos);
    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_EQ(SourceText("Plant.Tank.Logic", "SourceCode"), source);
    Write("Plant.Cost", 100);
    EXPECT_EQ(Text("Plant.Tank.Logic", "ErrorMessage"),
              "Plant.Tank.Logic?File=SourceCode(2,3-20): error 207: Invalid string escape sequence '$U'.");
    EXPECT_NE(Command("Plant.Tank.Logic", "Run"), "");
    EXPECT_EQ(Property("Plant.Cost", "Value").GetLREAL(), 100.0);
}

// A rename rewrites the references that name the renamed tag, read whole;
// one whose name does not read whole (%'Plant.Cost$USD', absolute or
// relative) names no tag, and stays as written, byte for byte.
TEST_F(LogicReferences, ARenameLeavesAReferenceThatDoesNotReadWholeAsWritten)
{
    AddAnalog("Plant", "Cost");
    AddAnalog("Plant", "Cost$USD");
    std::string const program = "PROGRAM MAIN\n  %'.Out' := %'Plant.Cost' + %'..Cost';\n"
                                "  %'Plant.Cost$USD' := %\"..Cost$USD\";\nEND_PROGRAM\n";
    std::string const calculation = "%'Plant.Cost$USD' + %'..Cost' + %\"..Cost$U\"";
    Program(program);
    Calculation(calculation);
    CTagFileList files;
    LinkedTagChanges changes;
    CErrorLogToString errors;
    ASSERT_TRUE(db->RenameTag(admin, "Plant.Cost", "Price", files, changes, errors)) << errors.GetErrorLog();
    EXPECT_EQ(SourceText("Plant.Tank.Logic", "SourceCode"),
              "PROGRAM MAIN\n  %'.Out' := %'Plant.Price' + %'..Price';\n"
              "  %'Plant.Cost$USD' := %\"..Cost$USD\";\nEND_PROGRAM\n");
    EXPECT_EQ(SourceText("Plant.Tank.Calc", "Calculation"), "%'Plant.Cost$USD' + %'..Price' + %\"..Cost$U\"");
}

// A rewrite that changes a reference's quotes (a new name holding a quote
// is written in double quotes) changes nothing but the tag it names: the
// program goes on counting where it was.
TEST_F(LogicReferences, ARewriteThatChangesAReferencesQuotesKeepsTheProgramsVariables)
{
    CTagFileList files;
    LinkedTagChanges changes;
    CErrorLogToString errors;
    ASSERT_TRUE(db->RenameTag(admin, "Other", "Bob's", files, changes, errors)) << errors.GetErrorLog();
    struct Step {
        char const* what;
        char const* reference;   // as written
        char const* tag;         // the tag it names, before the edit
        std::function<bool()> edit;
        char const* rewritten;   // the reference after the edit
        char const* tagAfter;
    } const steps[] = {
        {"a rename to a name with a quote", "%'..Pump'", "Plant.Pump",
         [&] { return db->RenameTag(admin, "Plant.Pump", "K'1", files, changes, errors); }, "%\"..K'1\"",
         "Plant.K'1"},
        {"a move into a folder with a quote", "%'.Setpoint'", "Plant.Tank.Setpoint",
         [&] { return db->MoveTag(admin, "Plant.Tank.Setpoint", "Bob's", files, changes, errors); },
         "%\"...Bob's.Setpoint\"", "Bob's.Setpoint"},
    };
    for (Step const& step : steps) {
        SCOPED_TRACE(step.what);
        auto source = [](std::string const& reference) {
            return "PROGRAM MAIN\n  VAR k : LREAL; END_VAR\n  k := k + 1.0;\n  " + reference + " := k;\nEND_PROGRAM\n";
        };
        // Another program first, so that this one starts counting from 0.
        EXPECT_EQ(Program("PROGRAM MAIN\nEND_PROGRAM\n"), "");
        EXPECT_EQ(Program(source(step.reference)), "");
        EXPECT_EQ(Command("Plant.Tank.Logic", "Run"), "");
        EXPECT_TRUE(WaitForValue(step.tag, 1));
        EXPECT_EQ(Command("Plant.Tank.Logic", "Run"), "");
        EXPECT_TRUE(WaitForValue(step.tag, 2));
        double const before = Property(step.tag, "Value").GetLREAL();
        ASSERT_TRUE(step.edit()) << errors.GetErrorLog();
        ASSERT_EQ(SourceText("Plant.Tank.Logic", "SourceCode"), source(step.rewritten));
        EXPECT_EQ(Command("Plant.Tank.Logic", "Run"), "");
        EXPECT_TRUE(WaitForValue(step.tagAfter, before + 1));
    }
}

// A program whose references the tree rewrote for a renamed or moved tag,
// the program itself or its folder included, is built again and goes on
// with the values its variables had (globals and the program's own); an
// edit of the source itself, or the same source saved again, starts them
// afresh.
TEST_F(LogicReferences, ARenameOrMoveOfAReferencedTagKeepsTheProgramsVariables)
{
    auto source = [](char const* step) {
        return std::string("VAR_GLOBAL n : LREAL; END_VAR\nPROGRAM MAIN\n  VAR k : LREAL; END_VAR\n  n := n + ") +
               step + ";\n  k := k + 1.0;\n  %'..Pump' := n + k * 100.0;\n  %'Plant.Tank.Setpoint' := k;\n"
               "END_PROGRAM\n";
    };
    std::string program = "Plant.Tank.Logic";
    auto run = [&](std::string const& pump, double expected) {
        EXPECT_EQ(Command(program, "Run"), "");
        EXPECT_TRUE(WaitForValue(pump, expected));
    };
    EXPECT_EQ(Program(source("1.0")), "");
    run("Plant.Pump", 101);
    run("Plant.Pump", 202);

    CTagFileList files;
    LinkedTagChanges changes;
    CErrorLogToString errors;
    ASSERT_TRUE(db->RenameTag(admin, "Plant.Pump", "Motor", files, changes, errors)) << errors.GetErrorLog();
    ASSERT_NE(SourceText("Plant.Tank.Logic", "SourceCode").find("%'..Motor'"), std::string::npos);
    run("Plant.Motor", 303);
    ASSERT_TRUE(db->MoveTag(admin, "Plant.Motor", "Other", files, changes, errors)) << errors.GetErrorLog();
    ASSERT_NE(SourceText("Plant.Tank.Logic", "SourceCode").find("%'...Other.Motor'"), std::string::npos);
    run("Other.Motor", 404);

    // The program moves, then the folder it is in: its relative reference
    // is written from each new place.
    ASSERT_TRUE(db->MoveTag(admin, "Plant.Tank.Logic", "Plant", files, changes, errors)) << errors.GetErrorLog();
    program = "Plant.Logic";
    ASSERT_NE(SourceText(program, "SourceCode").find("%'..Other.Motor'"), std::string::npos)
        << SourceText(program, "SourceCode");
    run("Other.Motor", 505);
    ASSERT_TRUE(db->MoveTag(admin, "Plant", "Other", files, changes, errors)) << errors.GetErrorLog();
    program = "Other.Plant.Logic";
    ASSERT_NE(SourceText(program, "SourceCode").find("%'..Motor'"), std::string::npos)
        << SourceText(program, "SourceCode");
    run("Other.Motor", 606);
    ASSERT_TRUE(db->RenameTag(admin, "Other.Plant", "Works", files, changes, errors)) << errors.GetErrorLog();
    program = "Other.Works.Logic";
    run("Other.Motor", 707);

    std::string const now = SourceText(program, "SourceCode");
    EXPECT_EQ(Source(program, "SourceCode", now), "");
    run("Other.Motor", 101);
    run("Other.Motor", 202);
    std::string edited = now;
    edited.replace(edited.find("n + 1.0"), 7, "n + 5.0");
    EXPECT_EQ(Source(program, "SourceCode", edited), "");
    run("Other.Motor", 105);
}

// A tag read by a running program or calculation and then deleted: the run
// stops with the message a write to it gets, naming the tag's id.
TEST_F(LogicReferences, AReadOfADeletedTagReportsTheTagIdAsAWriteDoes)
{
    struct Case {
        char const* what;
        bool program;
        char const* source;
    } const cases[] = {
        {"program, a plain read", true, "PROGRAM MAIN\n  %'.Out' := %'..Pump' + 1.0;\nEND_PROGRAM\n"},
        {"program, a located variable", true,
         "PROGRAM MAIN\n  VAR\n    P AT %'Plant.Pump' : LREAL;\n  END_VAR\n  %'.Out' := P;\nEND_PROGRAM\n"},
        {"program, a field of the tag", true, "PROGRAM MAIN\n  %'.Out' := %'..Pump.MaxScale';\nEND_PROGRAM\n"},
        {"calculation", false, "%'..Pump' * 2.0"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        if (Property("Plant.Pump", "Value").IsUndefined())
            AddAnalog("Plant", "Pump");
        std::string const host = c.program ? "Plant.Tank.Logic" : "Plant.Tank.Calc";
        EXPECT_EQ(c.program ? Program(c.source) : Calculation(c.source), "");
        EXPECT_EQ(Command(host, "Run"), "");
        EXPECT_EQ(Text(host, "ErrorMessage"), "");
        int id = 0;
        {
            CConfigurationReadLock lock(db->GetTagManager().GetConfigurationLock());
            id = db->FindTagByFullName("Plant.Pump")->GetHostObjectId();
        }
        std::string const expected = "Tag id '" + std::to_string(id) + "', invalid.";
        LinkedTagChanges changes;
        CErrorLogToString errors;
        ASSERT_TRUE(db->DeleteTag(admin, "Plant.Pump", changes, errors)) << errors.GetErrorLog();
        std::string const run = Command(host, "Run");
        if (c.program)
            EXPECT_NE(run.find(expected), std::string::npos) << run;
        EXPECT_EQ(Text(host, "ErrorMessage"), expected);
    }
}

// A program keeps the tags it reached from one run to the next until one
// changes: a referenced tag whose configuration changed between two runs is
// reached again as it is now, and one deleted between two runs (no compile
// since) takes no write (885) while the run's earlier write still goes out.
TEST_F(LogicReferences, BetweenTwoRunsAChangedTagIsReachedAgainAndADeletedOneTakesNoWrite)
{
    EXPECT_EQ(Program("PROGRAM MAIN\n  %'.Setpoint' := %'.Level' - 250.0;\n  %'.Out' := %'.Level' / 10.0;\n"
                      "END_PROGRAM\n"),
              "");
    Write("Plant.Tank.Level", 260);
    EXPECT_EQ(Command("Plant.Tank.Logic", "Run"), "");
    EXPECT_TRUE(WaitForValue("Plant.Tank.Out", 26));

    CErrorLogToString errors;
    ASSERT_TRUE(db->SetTagConfigProp(admin, "Plant.Tank.Level", "MaxScale", CValue(1000.0), errors))
        << errors.GetErrorLog();
    Write("Plant.Tank.Level", 300);
    EXPECT_EQ(Command("Plant.Tank.Logic", "Run"), "");
    EXPECT_TRUE(WaitForValue("Plant.Tank.Out", 30));
    EXPECT_TRUE(WaitForValue("Plant.Tank.Setpoint", 50));

    LinkedTagChanges changes;
    ASSERT_TRUE(db->DeleteTag(admin, "Plant.Tank.Out", changes, errors)) << errors.GetErrorLog();
    Write("Plant.Tank.Level", 310);
    std::string const run = Command("Plant.Tank.Logic", "Run");
    EXPECT_NE(run.find("Tag id '"), std::string::npos) << run;
    EXPECT_NE(Text("Plant.Tank.Logic", "ExecErrorLocation").find("Plant.Tank.Logic?File=SourceCode(3)"),
              std::string::npos)
        << Text("Plant.Tank.Logic", "ExecErrorLocation");
    EXPECT_TRUE(WaitForValue("Plant.Tank.Setpoint", 60));
}

// A program or calculation that moves keeps reading and writing the tags
// its relative names named: they are written again from the new place. A
// name of a tag that moves along stays as it was.
TEST_F(LogicReferences, RelativeNamesOfAMovedProgramOrCalculationNameTheSameTags)
{
    EXPECT_EQ(Program("PROGRAM MAIN\n  %'.Setpoint' := %'..Pump' + %'.Level';\nEND_PROGRAM\n"), "");
    EXPECT_EQ(Calculation("%'.Level' * 10.0 + %'..Pump'"), "");
    CTagFileList files;
    LinkedTagChanges changes;
    CErrorLogToString errors;

    ASSERT_TRUE(db->MoveTag(admin, "Plant.Tank.Calc", "Other", files, changes, errors)) << errors.GetErrorLog();
    ASSERT_TRUE(db->MoveTag(admin, "Plant.Tank", "Other", files, changes, errors)) << errors.GetErrorLog();

    EXPECT_EQ(SourceText("Other.Calc", "Calculation"), "%'.Tank.Level' * 10.0 + %'..Plant.Pump'");
    EXPECT_EQ(SourceText("Other.Tank.Logic", "SourceCode"),
              "PROGRAM MAIN\n  %'.Setpoint' := %'...Plant.Pump' + %'.Level';\nEND_PROGRAM\n");
    EXPECT_TRUE(files.IsTagFileInList("Other.Calc", "Calculation"));
    EXPECT_TRUE(files.IsTagFileInList("Other.Tank.Logic", "SourceCode"));
    Write("Plant.Pump", 20);
    Write("Other.Tank.Level", 2);
    EXPECT_EQ(Command("Other.Tank.Logic", "Run"), "");
    EXPECT_TRUE(WaitForValue("Other.Tank.Setpoint", 22));
    EXPECT_EQ(Command("Other.Calc", "Run"), "");
    EXPECT_TRUE(WaitForValue("Other.Calc", 40));
}

} // namespace ZV_TEST_FILE_ID
