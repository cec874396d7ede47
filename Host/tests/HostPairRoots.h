#pragma once

// A pair made as the operator's guide makes one, for the host's pair tests:
// two roots made with -newinstall (the main's from a configuration text,
// the standby's empty), the certificates exchanged, the main's password key
// copied to the standby, a guest holding every right; and what the tests do
// with it: start each, wait for transfers, hand over in order, run SQL.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "BinaryOutputBuffer.h"
#include "BinaryOutputToTextOutput.h"
#include "DatabaseTableMetadata.h"
#include "HostPairStates.h"
#include "HostProcessHelpers.h"
#include "TextOutputString.h"
#include "Value.h"
#include "ZVTestFileText.h"
#include "ZVTestFreePort.h"
#include "ZVTestNativeClient.h"
#include "ZVTestServerLog.h"
#include "ZVTestSqlRequests.h"
#include "ZVTestTempDir.h"

namespace host_process {

using Rows = std::vector<std::string>;

// The rows of an SQL statement, sorted; ok false with the messages when it
// failed.
struct SqlOutcome {
    bool ok = false;
    std::string messages;
    Rows rows;
    // The cells as the server sent them, in its order.
    std::vector<std::vector<CValue>> cells;
};

inline SqlOutcome RunSql(ZVTestNativeClient& client, std::string const& sql)
{
    SqlOutcome outcome;
    ZVTestSqlPrepare prepare(sql);
    if (!client.Link().ProcessRequestUntilComplete(&prepare) || !prepare.GetSuccess()) {
        prepare.GetErrorText(outcome.messages);
        outcome.messages += client.Log();
        return outcome;
    }
    ZVTestSqlExecute execute(prepare.m_Id);
    if (!client.Link().ProcessRequestUntilComplete(&execute)) {
        outcome.messages = client.Log();
        return outcome;
    }
    outcome.ok = execute.GetSuccess();
    execute.GetErrorText(outcome.messages);
    outcome.rows = execute.TextRows();
    outcome.cells = execute.m_Rows;
    std::sort(outcome.rows.begin(), outcome.rows.end());
    return outcome;
}

// A table image as a configuration text holds it: Name VARCHAR(16) and
// Qty DINT, row i named "<prefix><i>" with Qty i.
inline std::string TableImageBase64(int rows, char const* prefix = "r")
{
    DatabaseTableMetadata metadata;
    DatabaseTableMetadata::Column& name = metadata.AddNewColumn();
    name.m_Name.SetRegularIdentifier("Name");
    name.m_Type = CSqlValueType(ET_STRING, 16);
    DatabaseTableMetadata::Column& quantity = metadata.AddNewColumn();
    quantity.m_Name.SetRegularIdentifier("Qty");
    quantity.m_Type = CSqlValueType(ET_DINT);
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    out << uint16_t(69);
    metadata.SaveDatabaseTableMetadata(69, out);
    out.WriteInt64(1);
    for (int i = 1; i <= rows; ++i) {
        std::string const text = prefix + std::to_string(i);
        std::vector<unsigned char> slot {0xF1};
        std::vector<unsigned char> cell(1 + name.m_Type.GetRawDataSize(), 0);
        cell[0] = 0xFF;
        EXPECT_TRUE(CValue(text.c_str(), static_cast<unsigned>(text.size()), ET_STRING)
                        .GetRawData(cell.data() + 1, static_cast<unsigned>(cell.size() - 1)));
        slot.insert(slot.end(), cell.begin(), cell.end());
        cell.assign(1 + quantity.m_Type.GetRawDataSize(), 0);
        cell[0] = 0xFF;
        EXPECT_TRUE(CValue(i).GetRawData(cell.data() + 1, static_cast<unsigned>(cell.size() - 1)));
        slot.insert(slot.end(), cell.begin(), cell.end());
        out.Write(slot.data(), static_cast<unsigned>(slot.size()));
    }
    std::unique_ptr<unsigned char[]> bytes(out.ToByteArray());
    CTextOutputString text;
    BinaryOutputToTextOutput base64(BinaryStringLength7Bit, text, TextToBinaryBase64, true);
    base64.Write(bytes.get(), out.GetTotalDataSize());
    base64.FlushFinalOutput();
    return text.GetString();
}

// The configuration line of a DatabaseTable tag exposed to SQL as
// DatabaseTable.<sqlName>, holding rows rows.
inline std::string TableTag(std::string const& tag, std::string const& sqlName, int rows, char const* prefix = "r")
{
    return "DatabaseTable \"" + tag + "\" SQLTableName:='" + sqlName + "' UserDefinedTable:=[" +
           TableImageBase64(rows, prefix) + "];\n";
}

// Waits until done holds (bounded); false when the bound passed.
inline bool WaitUntil(std::function<bool()> const& done, int seconds = 90)
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

inline size_t Count(std::string const& text, std::string const& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

// Two roots made as the guide makes a pair: a, the main, from the
// configuration text given to Make; b, the standby, from an empty one.
struct GuidePair {
    ZVTestTempDir dir;
    std::string program = HostWith(dir, {"driver_base"});
    std::string a = dir.File("a");
    std::string b = dir.File("b");
    int portA = ZVTestFreePort();
    int portB = ZVTestFreePort();
    RunningHost main;
    RunningHost standby;

    void Make(std::string const& configuration)
    {
        MakeRoot(a, configuration);
        MakeRoot(b, "TagDatabase Version:=378;\nEnd_TagDatabase\n");
        fs::copy_file(b + "/Server/Certificates/ZVServer.cer", a + "/partner.cer");
        fs::copy_file(a + "/Server/Certificates/ZVServer.cer", b + "/partner.cer");
        fs::copy_file(a + "/Security/SecureFieldKey.zvdat", b + "/Security/SecureFieldKey.zvdat",
                      fs::copy_options::overwrite_existing);
    }
    void MakeRoot(std::string const& root, std::string const& configuration)
    {
        std::string const defaults = root + "-defaults";
        fs::create_directories(defaults);
        ZVTestWriteFile(defaults + "/DefaultForNewInstall.zvsbak", configuration);
        RunningHost host;
        ASSERT_TRUE(host.Start(HostLine(program, dir, root, {"-newinstall", "-defaults", defaults}))) << host.error;
        ASSERT_EQ(host.Stop(), 0);
        fs::remove(root + "/scada-host.lock");
        fs::remove_all(root + "/Logs");
    }
    std::vector<std::string> Line(std::string const& root, int port, int partnerPort)
    {
        std::string const phrase = dir.File("phrase");
        if (!fs::exists(phrase)) {
            ZVTestWriteFile(phrase, "two of a kind\n");
            fs::permissions(phrase, fs::perms::owner_read | fs::perms::owner_write);
        }
        fs::create_directories(root + "/Security");
        ZVTestWriteFile(root + "/Security/user-rights.conf", "Guest: World=Full;\n");
        return {program,  "-folder",      root, "-port",        std::to_string(port),      "-pamfolder",
                dir.File("pam"), "-guest", "-partner", "localhost", "-partnerport", std::to_string(partnerPort),
                "-passphrase-file", phrase, "-partner-certificate", root + "/partner.cer"};
    }
    void StartMain()
    {
        ASSERT_TRUE(main.Start(Line(a, portA, portB))) << main.error;
        ASSERT_TRUE(WaitUntil([&] { return LastPairState(a) == "MainWithoutStandby"; })) << ZVTestServerLog(a);
    }
    void StartStandby()
    {
        ASSERT_TRUE(standby.Start(Line(b, portB, portA))) << standby.error;
        ASSERT_TRUE(WaitUntil([&] { return LastPairState(b) == "StandbySynchronised"; })) << ZVTestServerLog(b);
    }
    // Two more transfers completed on the main: the later one began after
    // this call, so it carried every change confirmed before it.
    void WaitForTransfers()
    {
        size_t const before = Count(ZVTestServerLog(a), " completed\n");
        ASSERT_TRUE(WaitUntil([&] { return Count(ZVTestServerLog(a), " completed\n") >= before + 2; }))
            << ZVTestServerLog(a);
    }
    // The orderly stop of the main: the standby takes over.
    void HandOver()
    {
        EXPECT_EQ(main.Stop(), 0);
        main.port = 0;
        EXPECT_NE(ZVTestServerLog(a).find("the standby holds every change confirmed here"), std::string::npos)
            << ZVTestServerLog(a);
        ASSERT_TRUE(WaitUntil([&] { return IsMainState(LastPairState(b)); })) << ZVTestServerLog(b);
    }
    ~GuidePair()
    {
        if (standby.port != 0)
            standby.Stop();
        if (main.port != 0)
            main.Stop();
    }
};

}  // namespace host_process
