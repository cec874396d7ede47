// End to end through the native protocol of a running server: tags pasted
// and edited with the clients' configuration requests (Tag Config Bulk
// Change, Tag Config Change), their values read with data subscriptions.
// A paste beside a tag, a rename and a move of it leave what clients read
// of it as it was; an I/O data tag on a program shows the program's values;
// an alarm whose source is missing shows its configuration error.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "DataSubscriptionClient.h"
#include "OutputLog.h"
#include "RunningTagDatabase.h"
#include "ValueQualityStatus.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace zvsvrtest;

constexpr uint16_t Version = 69;
constexpr auto WaitLimit = std::chrono::seconds(60);

struct LiveValuesOverTheWire : ::testing::Test {
    RunningTagDatabase server;
    FramingClient client;
    uint32_t sequence = 10;
    unsigned subscriptionId = 1;

    void SetUp() override
    {
        ASSERT_TRUE(server.running && server.harness.started);
        ASSERT_TRUE(ConnectAndNegotiate(client, server.harness.Port(), Version));
    }

    // The success flag of a configuration reply, its messages after it.
    bool Succeeded(Bytes const& reply, std::string& messages)
    {
        ReplyInput in(reply, Version);
        bool success = false;
        in >> success;
        COutputLogToRawList log;
        in >> static_cast<COutputLog&>(log);
        log.GetConsolidatedOutputLogText(messages);
        return success;
    }

    // Tag Config Bulk Change, code 1: the text pasted into the folder.
    testing::AssertionResult Paste(std::string const& folder, std::string const& text)
    {
        BinaryOutputBuffer body = BodyFor(Version);
        body << folder << static_cast<uint8_t>(1) << 378u << std::string("clipboard");
        body.Write(text.data(), static_cast<unsigned>(text.size()));
        std::string messages;
        if (Succeeded(RequestReply(client, sequence, 41, BufferBytes(body)), messages))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << messages;
    }

    // Tag Config Change: code 4 renames the tag to parameter, 5 moves it
    // into the folder parameter.
    testing::AssertionResult Change(std::string const& fullName, uint8_t code, std::string const& parameter)
    {
        BinaryOutputBuffer body = BodyFor(Version);
        body << fullName << static_cast<int32_t>(code) << parameter;
        std::string messages;
        if (Succeeded(RequestReply(client, sequence, 23, BufferBytes(body)), messages))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << messages;
    }

    // What a new data subscription's first read gives for the tag.
    CValueQualityStatus Read(std::string const& fullName)
    {
        CDataSubscriptionClient subscription(subscriptionId++);
        unsigned const id = subscription.AddAbsoluteProperty(fullName.c_str(), nullptr, 0);
        BinaryOutputBuffer out = BodyFor(Version);
        out << static_cast<uint32_t>(subscription.GetSubscriptionId());
        subscription.SaveSubscriptionRequest(Version, out);
        Bytes const reply = RequestReply(client, sequence, 53, BufferBytes(out));
        ReplyInput in(reply, Version);
        std::map<unsigned, CValueQualityStatus> values;
        for (unsigned read = 0; (in >> read, read != 0);)
            values[read].LoadVQS(Version, in);
        return values[id];
    }

    // Reads until done accepts what the tag shows; the last read.
    CValueQualityStatus ReadUntil(std::string const& fullName,
                                  std::function<bool(CValueQualityStatus const&)> const& done)
    {
        auto const deadline = std::chrono::steady_clock::now() + WaitLimit;
        CValueQualityStatus shown = Read(fullName);
        while (!done(shown) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
            shown = Read(fullName);
        }
        return shown;
    }
};

bool Is(CValueQualityStatus const& shown, double value, int quality)
{
    return shown.m_Status == CValueQualityStatus::StatusValid && shown.m_Quality == quality &&
           shown.m_Value.GetType() == ET_LREAL && shown.m_Value.GetLREAL() == value;
}

TEST_F(LiveValuesOverTheWire, PastesRenamesAndMovesKeepValuesAndRunTimeStatesReachClients)
{
    ASSERT_TRUE(Paste("", "InternalAnalog A ApplyInitialValue:=1 InitialValue:=42;\n"
                          "Program P Interval:=10 SourceCode:='VAR_GLOBAL g : LREAL := 0.5; END_VAR$N'\n"
                          "  'PROGRAM MAIN$N g := g + 1.0;$NEND_PROGRAM$N';\n"
                          "IODataTagAnalog G IODataSource:=\"P\" IOItemName:=\"g\" IOItemType:=7;\n"
                          "AlarmTagAnalogLevel Alm SourceTag:=\"Missing\";\n"));
    CValueQualityStatus const first = ReadUntil("A", [](CValueQualityStatus const& s) { return Is(s, 42, 192); });
    ASSERT_TRUE(Is(first, 42, 192)) << first.m_Quality;

    // The program's runs reach the I/O data tag's copy that clients read.
    CValueQualityStatus const io = ReadUntil("G", [](CValueQualityStatus const& s) {
        return s.m_Quality == 192 && s.m_Value.GetType() == ET_LREAL && s.m_Value.GetLREAL() >= 3.5;
    });
    EXPECT_EQ(io.m_Quality, 192);
    EXPECT_GE(io.m_Value.GetLREAL(), 3.5);
    // The alarm's missing source is a configuration error (quality 4).
    CValueQualityStatus const alarm = ReadUntil("Alm", [](CValueQualityStatus const& s) { return s.m_Quality == 4; });
    EXPECT_EQ(alarm.m_Quality, 4);

    ASSERT_TRUE(Paste("", "InternalAnalog B;\n"));
    CValueQualityStatus shown = Read("A");
    EXPECT_TRUE(Is(shown, 42, 192)) << shown.m_Quality;

    ASSERT_TRUE(Paste("Plant", "InternalAnalog B;\n"));
    shown = Read("A");
    EXPECT_TRUE(Is(shown, 42, 192)) << shown.m_Quality;

    ASSERT_TRUE(Change("A", 4, "A2"));
    shown = Read("A2");
    EXPECT_TRUE(Is(shown, 42, 192)) << shown.m_Quality;

    ASSERT_TRUE(Change("A2", 5, "Plant"));
    shown = Read("Plant.A2");
    EXPECT_TRUE(Is(shown, 42, 192)) << shown.m_Quality;
}

} // namespace ZV_TEST_FILE_ID
