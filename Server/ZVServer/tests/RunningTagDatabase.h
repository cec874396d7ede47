#pragma once

// A native server over a running tag database with the Core driver and the
// kit's fake plug-in:
//   Plant { Valve, Other (fake tags), Flow, Level (internal analog), Alarm
//           (digital alarm), Logic (program) }
//   Templates (template) { Logic }, Linked (linked to Templates) { Logic }
// Links that connect without a user get every right. Commands "Hold" on a
// fake tag stay open until the test completes them (FakeHeldCommands).
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"
#include "ClientAccessContext.h"
#include "ConfigurationLock.h"
#include "DataFormatSettings.h"
#include "Database.h"
#include "DatabaseTag.h"
#include "DriverCore.h"
#include "DriverType.h"
#include "ErrorLog.h"
#include "FakePlugin.h"
#include "InternalTags.h"
#include "LinkedTagChanges.h"
#include "NativeTestSupport.h"
#include "SecuritySettingsAccessRights.h"
#include "TagFileContent.h"
#include "ZVTestTagTree.h"
#include "ZVTestTempDir.h"

namespace zvsvrtest {

// The source of the program tags: a global and a global constant.
constexpr char g_RunningProgramSource[] = "VAR_GLOBAL Level : DINT := 123456; END_VAR\n"
                                          "VAR_GLOBAL CONSTANT Limit : DINT := 654321; END_VAR\n"
                                          "PROGRAM MAIN\n  VAR x : DINT; END_VAR\n  x := Level + Limit;\nEND_PROGRAM\n";

struct RunningTagDatabase {
    ServerHarness harness;
    ZVTestTempDir folder;
    CDataFormatSettings formats;
    DatabaseParameters parameters;
    LockedLog databaseLog;
    std::unique_ptr<CDatabase> db;
    bool running = false;

    // extraTags adds a test's own drivers and tags before the database starts.
    explicit RunningTagDatabase(TcpServerLinkLogging level = 4,
                                std::function<void(RunningTagDatabase&)> const& extraTags = {})
        : harness(level)
    {
        harness.drivers.RegisterDriverType(ZVGetDriverType());
        harness.drivers.RegisterDriverType(const_cast<CDriverType*>(FakePluginGetDriverType()));
        db = std::make_unique<CDatabase>(harness.drivers, nullptr, formats, parameters, &databaseLog);
        db->SetTestWorkingFolder(folder.Path(), databaseLog);
        MetadataTagType const* program = harness.drivers.FindCreatableTagType("Program");
        CDatabaseTagFolder* plant = AddTestFolder(*db, *db, "Plant");
        AddTestTag(*db, *plant, FakePluginTagType(), "Valve");
        AddTestTag(*db, *plant, FakePluginTagType(), "Other");
        AddTestTag(*db, *plant, g_InternalAnalog, "Flow");
        AddTestTag(*db, *plant, g_InternalAnalog, "Level");
        AddTestTag(*db, *plant, *harness.drivers.FindCreatableTagType("AlarmTagDigital"), "Alarm");
        AddTestTag(*db, *plant, *program, "Logic");
        CDatabaseTagFolder* templates = AddTestFolder(*db, *db, "Templates");
        templates->SetTemplateStatus(true);
        AddTestTag(*db, *templates, *program, "Logic");
        std::list<CDatabaseTag*> newTags;
        LinkedTagChanges changes;
        AddTestFolder(*db, *db, "Linked")->LinkToTemplateFolder(templates, newTags, changes);
        if (extraTags)
            extraTags(*this);
        db->LinkFoldersToTemplates(false);
        db->InitialiseBlankDatabase();
        running = db->StartDatabaseInstance(4096);
        harness.server.SetTagDatabase(db.get());
        harness.GrantLinksWithoutUser(CSecuritySettingsAccessRights::Full);
        FakeHeldCommands::Get().Reset();
    }
    ~RunningTagDatabase()
    {
        FakeHeldCommands::Get().Reset();
        harness.tcp.StopTcpServer();
        harness.server.SetTagDatabase(nullptr);
        db->ShutdownDatabaseInstance();
        db.reset();
    }
    RunningTagDatabase(RunningTagDatabase const&) = delete;
    RunningTagDatabase& operator=(RunningTagDatabase const&) = delete;

    // The commands a fake tag was given ("<command>/<argument count>").
    std::vector<std::string> CommandsRun(std::string const& fullName)
    {
        CConfigurationReadLock lock(db->GetTagManager().GetConfigurationLock());
        auto* tag = dynamic_cast<CFakeTag*>(db->GetTagManager().FindDriverTag(fullName));
        return tag != nullptr ? tag->GetCommandsRun() : std::vector<std::string> {};
    }

    // Writes the program's source, which builds and loads it; the build's
    // messages (empty when it built).
    std::string LoadProgram(std::string const& fullName, std::string const& source = g_RunningProgramSource)
    {
        TagFileContent content;
        content.SetNewContent(source.data(), static_cast<unsigned>(source.size()));
        COutputLogToRawList messages;
        CErrorLogToString errors;
        CClientAccessContext const admin("admin", CSecuritySettingsAccessRights::Full);
        if (!db->WriteTagFile(admin, fullName, "SourceCode", std::move(content), nullptr, messages, errors))
            return errors.GetErrorLog();
        std::string text;
        messages.GetConsolidatedOutputLogText(text);
        return text;
    }
};

// How a connection that refuses a request ends: closed without a reply.
inline bool ClosedWithoutReply(ReadStatus status)
{
    return status == ReadStatus::Closed || status == ReadStatus::Reset;
}

// A framing client negotiated at a version, with request helpers.
struct TestClient {
    FramingClient client;
    uint16_t version;
    uint32_t sequence = 100;
    int keepAlives = 0;

    TestClient(unsigned short port, uint16_t linkVersion = 69) : version(linkVersion)
    {
        connected = ConnectAndNegotiate(client, port, version);
    }

    // Sends the body; the reply frame's status (keep-alives before it are
    // counted into keepAlives).
    ReadStatus Request(uint16_t type, BinaryOutputBuffer const& body, Bytes& reply, int ms = 30000)
    {
        return Request(type, BufferBytes(body), reply, ms);
    }
    ReadStatus Request(uint16_t type, Bytes const& body, Bytes& reply, int ms = 30000)
    {
        if (!client.SendRequest(++sequence, type, body))
            return ReadStatus::Failed;
        Frame frame;
        ReadStatus const status = client.ReadReply(frame, sequence, keepAlives, ms);
        if (status == ReadStatus::Ok && (frame.type != type || !frame.bodyCrcOk))
            return ReadStatus::Failed;
        reply = frame.body;
        return status;
    }

    bool connected = false;
};

} // namespace zvsvrtest
