#include "Server.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Database.h"
#include "DriverCore.h"
#include "DriverManager.h"
#include "MetadataTagType.h"
#include "NativeTestSupport.h"
#include "ServerOnFolder.h"
#include "ServerArguments.h"
#include "ServerStateManager.h"
#include "StoredFileCheck.h"
#include "TextOutputFile.h"
#include "ZVCommandArguments.h"
#include "ZVFilePath.h"
#include "ZVTestFileText.h"
#include "ZVTestTempDir.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace zvsvrtest;

// A server on a temporary folder with the configuration files at hand.
struct ConfigurationServer : ServerOnFolder {
    using ServerOnFolder::ServerOnFolder;
    std::string Config(char const* name) const { return server->GetConfigurationFolder() + "/" + name; }
    bool Exists(char const* name) const { return std::filesystem::exists(Config(name)); }
    // Waits (at most 30 s) for another thread to put the file in place.
    bool WaitForFile(char const* name) const
    {
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!Exists(name)) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // The description of the configuration file that was loaded last.
    std::string LoadedFrom()
    {
        std::string description;
        std::vector<std::string> const lines = log.Lines();
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].rfind("Initialise database from '", 0) == 0)
                description = lines[i].substr(26, lines[i].size() - 26 - 4);
            if (lines[i] == "...configuration loaded.")
                return description;
        }
        return "";
    }
};

// The files of each case, written by a server that saves a blank
// configuration in both forms.
struct ConfigurationFiles {
    std::string binary;
    std::string text;
};

ConfigurationFiles MakeConfigurationFiles()
{
    ConfigurationServer maker;
    maker.server->LoadServerConfiguration(false);
    CDatabase* database = maker.server->GetTagDatabase();
    EXPECT_TRUE(database->SaveDatabaseConfiguration());
    ConfigurationFiles files;
    files.binary = ZVTestReadFile(maker.Config("Server.zvdbc"));
    CTextOutputFile out;
    out.SetEncoding(TextEncodingUtf8);
    EXPECT_TRUE(out.OpenTextFileForWrite(CZVFilePath(maker.Config("export.zvcfg"))));
    database->ExportDatabase(out);
    out.CloseFile();
    files.text = ZVTestReadFile(maker.Config("export.zvcfg"));
    return files;
}

TEST(ServerConfiguration, FilesAreTriedInOrderAndSavedAgain)
{
    ConfigurationFiles const files = MakeConfigurationFiles();
    ASSERT_FALSE(files.binary.empty());
    ASSERT_FALSE(files.text.empty());
    std::string const damaged = "not a configuration";
    // The active file with its version word overwritten: no version this
    // server reads, so it is no configuration, and the last good file stays.
    auto const withVersion = [&](uint32_t version) {
        std::string bytes = files.binary;
        for (int i = 0; i < 4; ++i)
            bytes[i] = static_cast<char>(version >> (8 * i));
        return bytes;
    };
    struct Case {
        char const* name;
        std::vector<std::pair<char const*, std::string>> present;
        bool newInstall;
        char const* loadedFrom;
        // Files expected afterwards (with the given content when not empty)
        // and files expected gone.
        std::vector<std::pair<char const*, std::string>> after;
        std::vector<char const*> gone;
        bool modified;
    };
    Case const cases[] = {
        {"damaged active, good last good",
         {{"Server.zvdbc", damaged}, {"LastGoodServer.zvdbc", files.binary}},
         false,
         "Last Good Configuration",
         {{"Server.zvdbc", files.binary}},
         {},
         false},
        {"active of version 0, good last good",
         {{"Server.zvdbc", withVersion(0)}, {"LastGoodServer.zvdbc", files.binary}},
         false,
         "Last Good Configuration",
         {{"Server.zvdbc", files.binary}, {"LastGoodServer.zvdbc", files.binary}},
         {},
         false},
        {"active of a version above this server's, good last good",
         {{"Server.zvdbc", withVersion(379)}, {"LastGoodServer.zvdbc", files.binary}},
         false,
         "Last Good Configuration",
         {{"Server.zvdbc", files.binary}, {"LastGoodServer.zvdbc", files.binary}},
         {},
         false},
        {"good active is kept as last good",
         {{"Server.zvdbc", files.binary}},
         false,
         "Active Configuration",
         {{"LastGoodServer.zvdbc", files.binary}, {"Server.zvdbc", files.binary}},
         {},
         false},
        {"legacy text only",
         {{"Server.zvcfg", files.text}, {"LastGoodServer.zvcfg", files.text}},
         false,
         "Legacy Active Configuration",
         {{"Server.zvdbc", files.binary}},
         {"Server.zvcfg", "LastGoodServer.zvcfg"},
         false},
        // A new installation is saved at once (a crash before the first
        // periodic save would lose it).
        {"none with the new-installation default",
         {},
         true,
         "Default Configuration for new installations",
         {{"Server.zvdbc", files.binary}},
         {},
         false},
        {"none at all", {}, false, "", {}, {"Server.zvdbc"}, true},
    };
    for (Case const& c : cases) {
        ConfigurationServer f(c.newInstall ? std::vector<std::string> {"-newinstall"} : std::vector<std::string> {});
        for (auto const& [name, content] : c.present)
            ZVTestWriteFile(f.Config(name), content);
        if (c.newInstall) {
            std::filesystem::create_directories(f.server->GetInstallationDefaultsFolder());
            ZVTestWriteFile(f.server->GetInstallationDefaultsFolder() + "/DefaultForNewInstall.zvsbak", files.text);
        }
        EXPECT_TRUE(f.server->LoadServerConfiguration(c.newInstall)) << c.name;
        ASSERT_NE(f.server->GetTagDatabase(), nullptr) << c.name;
        EXPECT_EQ(f.server->GetTagDatabase()->GetState(), CDatabase::StateStopped) << c.name;
        EXPECT_EQ(f.LoadedFrom(), c.loadedFrom) << c.name << "\n" << f.log.All();
        for (auto const& [name, content] : c.after)
            EXPECT_EQ(ZVTestReadFile(f.Config(name)), content) << c.name << ": " << name;
        for (char const* name : c.gone)
            EXPECT_FALSE(f.Exists(name)) << c.name << ": " << name;
        EXPECT_EQ(f.server->GetTagDatabase()->IsConfigurationModifiedAndNotSaved(), c.modified) << c.name;
    }
}

// A file that is there but does not load is never replaced by less: a read
// error or tags of types no plug-in registers end the load at once; invalid
// files end it when no later file loads. No database, the files untouched.
TEST(ServerConfiguration, WhatDoesNotLoadEndsTheLoadAndStays)
{
    ConfigurationFiles const files = MakeConfigurationFiles();
    // A configuration with one tag of a type no plug-in registers: the blank
    // one with the root's child count 0 replaced by a record, without a
    // check value (as older builds wrote it).
    std::string withUnknownTag = files.binary;
    {
        // version, root properties, then the u32 child count, then the
        // check value at the end.
        ASSERT_GE(withUnknownTag.size(), 4u + StoredFileCheck::TrailerBytes);
        withUnknownTag.resize(withUnknownTag.size() - StoredFileCheck::TrailerBytes - 4);
        auto const string = [](std::string const& text) {
            std::string bytes(1, static_cast<char>(text.size()));
            return bytes + text;
        };
        std::string record = std::string("\x01\0\0\0", 4) + string("NoSuchPluginTag") + string("T1") +
                             std::string("\0\0\0\0", 4) + string("");
        withUnknownTag += record;
    }
    struct Case {
        char const* name;
        std::vector<std::pair<char const*, std::string>> present;
        bool activeIsFolder;
        char const* error;
    };
    Case const cases[] = {
        {"active cannot be read", {{"LastGoodServer.zvdbc", files.binary}}, true, "Server.zvdbc' cannot be read"},
        {"active and last good invalid", {{"Server.zvdbc", "x"}, {"LastGoodServer.zvdbc", "y"}}, false,
         "not a valid configuration"},
        {"active of version 209 and nothing else", {{"Server.zvdbc", std::string("\xd1\0\0\0", 4)}}, false,
         "Server.zvdbc' is not a valid configuration"},
        {"tags of a missing plug-in", {{"Server.zvdbc", withUnknownTag}, {"LastGoodServer.zvdbc", files.binary}}, false,
         "no loaded driver plug-in registers: NoSuchPluginTag"},
    };
    for (Case const& c : cases) {
        ConfigurationServer f;
        if (c.activeIsFolder)
            std::filesystem::create_directories(f.Config("Server.zvdbc"));
        for (auto const& [name, content] : c.present)
            ZVTestWriteFile(f.Config(name), content);
        EXPECT_FALSE(f.server->LoadServerConfiguration(false)) << c.name;
        EXPECT_EQ(f.server->GetTagDatabase(), nullptr) << c.name;
        EXPECT_NE(f.server->GetStartError().find(c.error), std::string::npos) << c.name << ": "
                                                                                << f.server->GetStartError();
        for (auto const& [name, content] : c.present)
            EXPECT_EQ(ZVTestReadFile(f.Config(name)), content) << c.name << ": " << name;
    }
}

// The legacy files go only once the binary copy is committed: a copy that
// cannot be written keeps them.
TEST(ServerConfiguration, LegacyFilesStayWhenTheBinaryCopyFails)
{
    ConfigurationFiles const files = MakeConfigurationFiles();
    ConfigurationServer f;
    ZVTestWriteFile(f.Config("Server.zvcfg"), files.text);
    // A folder where the temporary copy should be written: the save fails.
    // (A folder in place of "Server.zvdbc" itself is a configuration that
    // cannot be read, which ends the load.)
    std::filesystem::create_directories(f.Config("ServerTemp.zvdbc") + std::string("/x"));
    EXPECT_TRUE(f.server->LoadServerConfiguration(false));
    EXPECT_EQ(f.LoadedFrom(), "Legacy Active Configuration");
    EXPECT_TRUE(f.Exists("Server.zvcfg"));
    EXPECT_FALSE(f.Exists("Server.zvdbc"));
    EXPECT_TRUE(f.log.Has("*** Could not save the loaded configuration")) << f.log.All();
}

TEST(ServerStateManager, SavesFallOnWholeMultiplesOf30Seconds)
{
    long long const s = CZVTimeInterval::Second;
    long long const base = 30LL * 400000000LL * s;
    struct Case {
        long long time;
        long long expected;
    };
    Case const cases[] = {
        {base, base},
        {base + 1, base + 30 * s},
        {base + 29 * s + 9999999, base + 30 * s},
        {base + 30 * s + 1, base + 60 * s},
    };
    for (Case const& c : cases)
        EXPECT_EQ(ServerStateManager::RoundUpToSaveInterval(CZVTimestamp(c.time)).GetValue(), c.expected) << c.time;
}

// Without a partner: the manager starts the database and is SingleServer; a
// triggered save writes both files at once; the stop saves again.
TEST(ServerStateManager, SingleServerRunsAndSavesTheDatabase)
{
    ConfigurationServer f;
    ASSERT_TRUE(f.server->StartServer()) << f.log.All();
    ServerStateManager& manager = f.server->GetServerStateManager();
    EXPECT_EQ(manager.GetState().GetState(), ServerState::SingleServer);
    ASSERT_NE(f.server->GetTagDatabase(), nullptr);
    EXPECT_EQ(f.server->GetTagDatabase()->GetState(), CDatabase::StateRunning);
    // The save falls due on the manager's (monotonic) clock, at most 30 s
    // ahead, on a 30-s boundary of the wall clock: nothing is saved yet
    // unless the first boundary after the start has passed.
    bool const saved = f.Exists("Server.zvdbc");
    long long const wall = CZVTimestamp::UTCNow().GetValue();
    long long const left = manager.GetNextDatabaseSave().GetValue() - manager.GetClockNow().GetValue();
    EXPECT_LE(left, 30 * CZVTimeInterval::Second);
    long long const offBoundary = (wall + left) % (30 * CZVTimeInterval::Second);
    long long const tolerance = 100 * CZVTimeInterval::Millisecond;
    EXPECT_TRUE(offBoundary < tolerance || offBoundary > 30 * CZVTimeInterval::Second - tolerance) << offBoundary;
    long long const start = f.server->GetServerStartTimestamp().GetValue();
    if (wall + left - start <= 30 * CZVTimeInterval::Second && left > 0)
        EXPECT_FALSE(saved);

    manager.TriggerDatabaseSave();
    EXPECT_TRUE(f.log.WaitFor("SvrStateMgr: State SingleServer, Save Database"));
    // The event is handled in one pass, the configuration first: once the
    // data file is in place both files exist.
    EXPECT_TRUE(f.WaitForFile("Data.zvdat")) << f.log.All();
    EXPECT_TRUE(f.Exists("Server.zvdbc"));

    std::filesystem::remove(f.Config("Server.zvdbc"));
    f.server->GetTagDatabase()->SetConfigurationModifiedButNotSaved(true);
    f.server->StopAndDeleteServer();
    EXPECT_EQ(f.server->GetTagDatabase(), nullptr);
    EXPECT_TRUE(f.Exists("Server.zvdbc"));
    EXPECT_TRUE(f.log.Has("SvrStateMgr: State SingleServer, start shutdown"));
}

// The stop saves the configuration whether or not it changed since the last
// save.
TEST(ServerStateManager, StopSavesTheConfigurationEvenWhenUnchanged)
{
    ConfigurationServer f;
    ASSERT_TRUE(f.server->StartServer()) << f.log.All();
    ServerStateManager& manager = f.server->GetServerStateManager();
    manager.TriggerDatabaseSave();
    ASSERT_TRUE(f.WaitForFile("Data.zvdat")) << f.log.All();
    ASSERT_FALSE(f.server->GetTagDatabase()->IsConfigurationModifiedAndNotSaved());
    std::filesystem::remove(f.Config("Server.zvdbc"));
    f.server->StopAndDeleteServer();
    EXPECT_TRUE(f.Exists("Server.zvdbc")) << f.log.All();
}

// Guest logon: allowed by the rights or by argument 4; otherwise forbidden
// where user names and passwords can be checked, and kept where they cannot.
TEST(Server, GuestSettingFromRightsArgumentAndAuthentication)
{
    struct Case {
        bool authentication;
        bool guestInRights;
        bool forceGuest;
        uint8_t methods;
    };
    Case const cases[] = {
        {true, false, false, CServer::AuthUserNameAndPassword},
        {true, true, false, CServer::AuthUserNameAndPassword | CServer::AuthGuest},
        {true, false, true, CServer::AuthUserNameAndPassword | CServer::AuthGuest},
        {true, true, true, CServer::AuthUserNameAndPassword | CServer::AuthGuest},
        {false, false, false, CServer::AuthGuest},
        {false, true, false, CServer::AuthGuest},
        {false, false, true, CServer::AuthGuest},
        {false, true, true, CServer::AuthGuest},
    };
    for (Case const& c : cases) {
        ConfigurationServer f(c.forceGuest ? std::vector<std::string> {"-guest"} : std::vector<std::string> {});
        CSecuritySettings rights;
        rights.InitialiseForServer(c.guestInRights);
        ASSERT_TRUE(rights.SaveTextFile(CZVFilePath(f.server->GetSecurityFolder() + "/" + CSecuritySettings::FileName),
                                        nullptr));
        f.server->SetUserAuthenticationAvailableForTest(c.authentication);
        ASSERT_TRUE(f.server->StartServer()) << f.log.All();
        EXPECT_EQ(f.server->GetServerAuthMethods(), c.methods)
            << c.authentication << c.guestInRights << c.forceGuest;
        EXPECT_EQ(f.log.Has("Server: Enabling Guest Account..."), !c.authentication);
        f.server->StopAndDeleteServer();
    }
}

// A failure at a later step leaves what started running; the stop undoes it
// all (the sanitizer finds what leaks).
TEST(Server, AStartFailingAtTheNativeServerIsUndoneByTheStop)
{
    ConfigurationServer f;
    // A file where the certificates folder should be: no certificate.
    std::filesystem::remove_all(f.server->GetServerFolder());
    ZVTestWriteFile(f.server->GetServerFolder(), "not a folder");
    EXPECT_FALSE(f.server->StartServer());
    EXPECT_NE(f.server->GetTagDatabase(), nullptr);
    f.server->StopAndDeleteServer();
    EXPECT_EQ(f.server->GetTagDatabase(), nullptr);
    EXPECT_TRUE(f.log.Has("...event thread has stopped"));
}

// The start indexes the alarm conditions of the registered drivers, which
// the Alarm Get Metadata reply ends with.
TEST(Server, StartBuildsTheDriversAlarmIndex)
{
    ConfigurationServer f;
    ASSERT_TRUE(f.drivers.GetAlarmIndex().GetAlarms().empty());
    ASSERT_TRUE(f.server->StartServer()) << f.log.All();
    std::vector<std::string> names;
    for (CMetadataTagAlarmIndex::Entry const& entry : f.drivers.GetAlarmIndex().GetAlarms())
        names.push_back(entry.m_pAlarm->GetName());
    for (char const* core : {"AnalogLevel", "ChangeFromNormal"})
        EXPECT_EQ(std::count(names.begin(), names.end(), core), 1) << core;
}

}  // namespace ZV_TEST_FILE_ID
