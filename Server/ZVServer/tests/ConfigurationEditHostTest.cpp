// Configuration edits as a configuration client and a logic program make
// them on a running host: Tag Config Change (23) with a configuration text,
// Tag Set Properties (27) with values, a paste (Tag Config Bulk Change 41)
// beside the tag, and the ConfigureTag block of a program. A refused edit
// leaves the tag's configuration text, its live alarm limit and its limit
// after a restart as they were; a number is read whole and an alarm limit
// is a finite number.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "DataSubscriptionClient.h"
#include "ErrorLocation.h"
#include "ErrorLog.h"
#include "GuestHostSupport.h"
#include "HostProcessSupport.h"
#include "ServerReqTag.h"
#include "ServerReqTagCommand.h"
#include "ServerReqTagCopyConfig.h"
#include "Value.h"
#include "ZVTestConfigRequests.h"
#include "ZVTestFileText.h"
#include "ZVTestNativeClient.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace zvsvrtest;

// The texts no number property takes, each with the message a client sees:
// the text of a number is read whole, and a limit is a finite number.
struct BadNumber {
    char const* text;
    char const* message;
};
BadNumber const kBadNumbers[] = {
    {"1,5", "Could not convert '1,5' to 'a number'"},
    {"2abc", "Could not convert '2abc' to 'a number'"},
    {"9O", "Could not convert '9O' to 'a number'"},
    {"0x10", "Could not convert '0x10' to 'a number'"},
    {"1e999", "not a finite number"},
    {"-1e999", "not a finite number"},
    {"NaN", "NaN"},
    {"inf", "inf"},
    {"-inf", "inf"},
};

// The edits of the alarm the programs try: each bad text as its high limit.
std::vector<std::string> LimitEdits()
{
    std::vector<std::string> edits;
    for (BadNumber const& bad : kBadNumbers)
        edits.push_back(std::string("HighLimit:=") + bad.text);
    return edits;
}

// The plant: a level, its alarm at 90 and one program per edit that, once
// Go is set, gives it to the alarm through ConfigureTag, then records in
// R<n> 1 when the block was done, 2 when it refused the text (the block is
// done then too).
std::string PlantConfiguration(std::vector<std::string> const& edits)
{
    std::string text = "TagDatabase Version:=378;\n"
                       "FOLDER \"Plant\";\n"
                       "    InternalAnalog \"Level\" ApplyInitialValue:=1 InitialValue:=42;\n"
                       "    AlarmTagAnalogLevel \"LA\" SourceTag:='.Level' HighLimit:=90 HighSeverity:=500;\n"
                       "    InternalAnalog \"Go\";\n";
    int n = 0;
    for (std::string const& edit : edits) {
        std::string const r = "R" + std::to_string(++n);
        text += "    InternalAnalog \"" + r + "\";\n";
        text += "    Program \"P" + std::to_string(n) +
                "\" Interval:=10 SourceCode:='VAR_GLOBAL Go : BOOL; Cfg : ConfigureTag; END_VAR$N'\n"
                "      'PROGRAM MAIN$N Go := %$'.Go$' > 0.5;$N Cfg(REQ := Go, TAGNAME := $'.LA$', CONFIG := $'" + edit +
                "$');$N'\n"
                "      ' IF Cfg.DONE THEN %$'." + r + "$' := 1; END_IF;$N IF Cfg.ERROR THEN %$'." + r +
                "$' := 2; END_IF;$NEND_PROGRAM$N';\n";
    }
    text += "END_FOLDER\nEnd_TagDatabase\n";
    return text;
}

struct ConfigurationEdits : ::testing::Test {
    HostProcess host;
    std::unique_ptr<ZVTestNativeClient> client;
    std::vector<std::string> programEdits = LimitEdits();

    // Starts (or starts again) the host on its root, a guest with every right.
    testing::AssertionResult Start(bool first)
    {
        return StartForGuest(host, client, SCADA_HOST_PATH, first, PlantConfiguration(programEdits));
    }
    CServerLinkTCP& Link() { return client->Link(); }

    // The request's success flag once its reply is in.
    bool Run(ServerReqTag& request)
    {
        EXPECT_TRUE(Link().ProcessRequestUntilComplete(&request)) << client->Log();
        return request.GetSuccess();
    }
    static std::string Messages(ServerReqTag const& request)
    {
        std::string text;
        request.GetErrorText(text);
        return text;
    }

    // The tag's configuration text as a client copies it.
    std::string Text(char const* tag)
    {
        ServerReqTagCopyConfig copy(tag, false, 378);
        EXPECT_TRUE(Link().ProcessRequestUntilComplete(&copy)) << client->Log();
        EXPECT_TRUE(copy.GetSuccess()) << Messages(copy);
        return copy.GetText();
    }
    std::string AlarmText() { return Text("Plant.LA"); }

    // Polls the properties until done accepts what they show; the last read.
    std::vector<CValueQualityStatus> PollUntil(std::vector<std::string> const& names,
                                               std::function<bool(std::vector<CValueQualityStatus> const&)> const& done)
    {
        CDataSubscriptionClient subscription(1);
        std::vector<unsigned> ids;
        for (std::string const& name : names)
            ids.push_back(subscription.AddAbsoluteProperty(name, nullptr, 0));
        std::vector<CValueQualityStatus> shown(names.size());
        auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        do {
            std::map<unsigned, CValueQualityStatus> changed = ZVTestPollSubscription(Link(), subscription);
            for (size_t i = 0; i < ids.size(); ++i)
                if (changed.count(ids[i]) != 0)
                    shown[i] = changed[ids[i]];
            if (done(shown))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < end);
        return shown;
    }

    void Write(char const* tag, double value)
    {
        CValue const argument(value);
        ServerReqTagCommand write(tag, "WriteValue", 1, &argument);
        EXPECT_TRUE(Link().ProcessRequestUntilComplete(&write)) << client->Log();
        EXPECT_TRUE(write.RequestSucceeded()) << write.GetErrorText();
    }

    // Sets Plant.Go, which runs the programs' ConfigureTag blocks, and waits
    // until the first count programs have each set their result R<n> (1 the
    // edit done, 2 refused); those results.
    std::vector<CValueQualityStatus> RunProgramEdits(size_t count)
    {
        Write("Plant.Go", 1);
        std::vector<std::string> results;
        for (size_t n = 1; n <= count; ++n)
            results.push_back("Plant.R" + std::to_string(n));
        return PollUntil(results, [](auto const& shown) {
            for (CValueQualityStatus const& s : shown)
                if (s.m_Value.GetType() != ET_LREAL || s.m_Value.GetLREAL() == 0)
                    return false;
            return true;
        });
    }

    // Writes the level and waits until the alarm has evaluated it; the
    // alarm's level state then (0 normal, 1 high).
    int AlarmStateAtLevel(double level)
    {
        Write("Plant.Level", level);
        auto const shown = PollUntil({"Plant.LA.SourceTagValue", "Plant.LA.AlarmThreshold"}, [&](auto const& s) {
            return s[0].m_Value.GetType() == ET_LREAL && s[0].m_Value.GetLREAL() == level &&
                   s[1].m_Value.GetType() != ET_UNDEFINED;
        });
        EXPECT_EQ(shown[0].m_Value.GetType(), ET_LREAL);
        long long state = -1;
        CValue threshold = shown[1].m_Value;
        CErrorLogToNull ignore;
        EXPECT_TRUE(threshold.GetIntegerValue(ignore, ErrorLocationNull(), state));
        return static_cast<int>(state);
    }
};

constexpr char kLimit90[] = "HighLimit:=90";

// Each road refuses each bad text or value with its message and changes
// nothing: the configuration text still holds the limit, a later good edit
// of another property and a restart leave the live limit at 90 (a level of
// 50 is normal).
TEST_F(ConfigurationEdits, ARefusedEditChangesNothingOnAnyRoad)
{
    ASSERT_TRUE(Start(true));
    std::string const before = AlarmText();
    ASSERT_NE(before.find(kLimit90), std::string::npos) << before;

    for (BadNumber const& bad : kBadNumbers) {
        SCOPED_TRACE(bad.text);
        // Request 23, alone and after a good entry.
        for (std::string const& text : {std::string("HighLimit:=") + bad.text,
                                       std::string("HighMessage:='Up' HighLimit:=") + bad.text}) {
            ZVTestTagConfigChange change("Plant.LA", 6, text);
            EXPECT_FALSE(Run(change)) << text;
            EXPECT_NE(Messages(change).find(bad.message), std::string::npos) << Messages(change);
            EXPECT_EQ(AlarmText(), before) << text;
        }
        // Request 27 with the text, and beside a good value.
        ZVTestTagSetProperties set("Plant.LA",
                          {{"HighMessage", CValue("Up", ET_WSTRING)}, {"HighLimit", CValue(bad.text, ET_WSTRING)}});
        EXPECT_FALSE(Run(set));
        EXPECT_EQ(AlarmText(), before);
        // A paste of the alarm beside it.
        ZVTestTagConfigBulkChange paste(
            "Plant", ZVTestTagConfigBulkChange::Paste,
            std::string("AlarmTagAnalogLevel LA SourceTag:='.Level' HighLimit:=") + bad.text + ";\n");
        EXPECT_FALSE(Run(paste));
        EXPECT_NE(Messages(paste).find(bad.message), std::string::npos) << Messages(paste);
    }
    // A file entry before the refused one is not written either (the
    // program's source after the restart below).
    std::string const program = Text("Plant.P1");
    ASSERT_NE(program.find("SourceCode:="), std::string::npos) << program;
    ZVTestTagConfigChange source("Plant.P1", 6, "SourceCode:='PROGRAM MAIN END_PROGRAM' Interval:=9x");
    EXPECT_FALSE(Run(source));
    EXPECT_EQ(Text("Plant.P1"), program);

    // Values no text gives: NaN and the infinities as numbers.
    for (double const limit : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(limit);
        ZVTestTagSetProperties set("Plant.LA", {{"HighLimit", CValue(limit)}});
        EXPECT_FALSE(Run(set));
        EXPECT_NE(Messages(set).find("not a finite number"), std::string::npos) << Messages(set);
        for (auto const& [tag, property] : {std::pair {"Plant.LA", "Deadband"}, std::pair {"Plant.LA", "LowLimit"},
                                            std::pair {"Plant.Level", "MaxScale"}}) {
            ZVTestTagSetProperties other(tag, {{property, CValue(limit)}});
            EXPECT_FALSE(Run(other)) << property;
        }
        EXPECT_EQ(AlarmText(), before);
    }
    // The programs' ConfigureTag blocks, each refused.
    auto const outcomes = RunProgramEdits(std::size(kBadNumbers));
    for (size_t i = 0; i < outcomes.size(); ++i) {
        SCOPED_TRACE(kBadNumbers[i].text);
        EXPECT_EQ(outcomes[i].m_Value.GetType(), ET_LREAL);
        EXPECT_EQ(outcomes[i].m_Value.GetLREAL(), 2) << "1 is done, 2 refused";
    }
    EXPECT_EQ(AlarmText(), before);

    // A good edit of another property takes the configuration as it stands.
    ZVTestTagConfigChange good("Plant.LA", 6, "HighMessage:='Up'");
    EXPECT_TRUE(Run(good)) << Messages(good);
    EXPECT_EQ(AlarmStateAtLevel(50), 0);
    client.reset();
    ASSERT_TRUE(host.Stop()) << host.Log();
    ASSERT_TRUE(Start(false));
    EXPECT_NE(AlarmText().find(kLimit90), std::string::npos) << AlarmText();
    EXPECT_EQ(Text("Plant.P1"), program);
    EXPECT_EQ(AlarmStateAtLevel(60), 0);
    EXPECT_EQ(AlarmStateAtLevel(95), 1);
}

// Numbers a whole-number property cannot hold, each with the value a
// client sends for it over Tag Set Properties: a fraction, numbers beyond
// the property's type (UINT) and a number beyond the severity's own range
// (0-1000). None is rounded, saturated or wrapped into the property.
struct WholeNumberCase {
    char const* text;
    CValue value;
    char const* message;
};
WholeNumberCase const kSeverities[] = {
    {"2.5", CValue(2.5), "Value '2.5' is outside the range of type 'UINT'"},
    {"1e999", CValue(std::numeric_limits<double>::infinity()), "is outside the range of type"},
    {"-1e999", CValue(-std::numeric_limits<double>::infinity()), "is outside the range of type"},
    {"-5", CValue(-5.0), "is outside the range of type 'UINT'"},
    {"70000", CValue(70000), "Value '70000' is outside the range of type 'UINT'"},
    {"5000", CValue(5000), "The maximum value of 'HighSeverity' is 1000"},
};

// An alarm severity (UINT, 0-1000) refuses every number it cannot hold on
// every road, with the message the text gives, and keeps its value through
// a restart (-1e999 must not become 0, which disables the limit); its edges
// 0 and 1000 are taken.
TEST_F(ConfigurationEdits, AWholeNumberPropertyTakesOnlyWholeNumbersInItsRange)
{
    programEdits.clear();
    for (WholeNumberCase const& bad : kSeverities)
        programEdits.push_back(std::string("HighSeverity:=") + bad.text);
    programEdits.push_back("HighSeverity:=1000");
    ASSERT_TRUE(Start(true));
    std::string const before = AlarmText();

    for (WholeNumberCase const& bad : kSeverities) {
        SCOPED_TRACE(bad.text);
        std::string const entry = std::string("HighSeverity:=") + bad.text;
        for (std::string const& text : {entry, "HighMessage:='Up' " + entry, entry + " HighMessage:='Up'"}) {
            ZVTestTagConfigChange change("Plant.LA", 6, text);
            EXPECT_FALSE(Run(change)) << text;
            EXPECT_NE(Messages(change).find(bad.message), std::string::npos) << Messages(change);
        }
        for (CValue const& value : {bad.value, CValue(bad.text, ET_WSTRING)}) {
            ZVTestTagSetProperties set("Plant.LA",
                                       {{"HighMessage", CValue("Up", ET_WSTRING)}, {"HighSeverity", value}});
            EXPECT_FALSE(Run(set)) << value.GetTypeName(false);
            EXPECT_NE(Messages(set).find(bad.message), std::string::npos) << Messages(set);
        }
        ZVTestTagConfigBulkChange paste("Plant", ZVTestTagConfigBulkChange::Paste,
                                        "AlarmTagAnalogLevel LA SourceTag:='.Level' " + entry + ";\n");
        EXPECT_FALSE(Run(paste));
        EXPECT_NE(Messages(paste).find(bad.message), std::string::npos) << Messages(paste);
        std::string restored = PlantConfiguration(programEdits);
        restored.replace(restored.find("HighSeverity:=500"), 17, entry);
        ZVTestTagConfigBulkChange restore("", ZVTestTagConfigBulkChange::Restore, restored);
        EXPECT_FALSE(Run(restore));
        EXPECT_NE(Messages(restore).find(bad.message), std::string::npos) << Messages(restore);
        EXPECT_EQ(AlarmText(), before);
    }

    // The edges are taken on each road.
    ZVTestTagConfigChange lowest("Plant.LA", 6, "HighSeverity:=0");
    EXPECT_TRUE(Run(lowest)) << Messages(lowest);
    EXPECT_NE(AlarmText().find("HighSeverity:=0"), std::string::npos) << AlarmText();
    ZVTestTagSetProperties highest("Plant.LA", {{"HighSeverity", CValue(1000.0)}});
    EXPECT_TRUE(Run(highest)) << Messages(highest);
    EXPECT_NE(AlarmText().find("HighSeverity:=1000"), std::string::npos) << AlarmText();
    ZVTestTagSetProperties zero("Plant.LA", {{"HighSeverity", CValue(0)}});
    EXPECT_TRUE(Run(zero)) << Messages(zero);
    ZVTestTagConfigBulkChange paste("Plant", ZVTestTagConfigBulkChange::Paste,
                                    "AlarmTagAnalogLevel LA SourceTag:='.Level' HighSeverity:=1000;\n");
    EXPECT_TRUE(Run(paste)) << Messages(paste);

    // The programs' ConfigureTag blocks: each bad edit refused, the last
    // (1000) done.
    auto const outcomes = RunProgramEdits(programEdits.size());
    for (size_t i = 0; i < outcomes.size(); ++i) {
        SCOPED_TRACE(programEdits[i]);
        EXPECT_EQ(outcomes[i].m_Value.GetType(), ET_LREAL);
        EXPECT_EQ(outcomes[i].m_Value.GetLREAL(), i + 1 < outcomes.size() ? 2 : 1) << "1 is done, 2 refused";
    }
    std::string const last = AlarmText();
    EXPECT_NE(last.find("HighSeverity:=1000"), std::string::npos) << last;

    client.reset();
    ASSERT_TRUE(host.Stop()) << host.Log();
    ASSERT_TRUE(Start(false));
    EXPECT_EQ(AlarmText(), last);
    EXPECT_EQ(AlarmStateAtLevel(50), 0);
    EXPECT_EQ(AlarmStateAtLevel(95), 1);
}

} // namespace ZV_TEST_FILE_ID
