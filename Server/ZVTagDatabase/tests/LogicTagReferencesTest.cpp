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
#include "TagManager.h"
#include "Value.h"
#include "ZVTestTagTree.h"
#include "ZVTestTempDir.h"
#include "ZVTimeInterval.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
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
        db->ShutdownDatabaseInstance();
        db.reset();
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
    std::string Command(std::string const& fullName, char const* command, CValue const* argument = nullptr)
    {
        RecordingCallback callback;
        db->GetTagManager().PostTagCommandRequest(admin, fullName, command, argument != nullptr ? 1 : 0, argument,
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

} // namespace ZV_TEST_FILE_ID
