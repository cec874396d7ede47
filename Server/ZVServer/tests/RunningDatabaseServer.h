#pragma once

// A native test server over a running tag database on a temporary folder:
// the internal analog tag "Level", the analog level alarm "LevelAlarm"
// watching it (raised at 80, cleared below), and the time-series counter
// "Energy", which keeps history (LREAL). Clients'
// "WriteValue" commands move Level, so the alarm follows them on its own
// task as in a server. Links may also be made without a socket, with
// rights of the test's choosing, to run handlers directly.
#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"
#include "ClientAccessContext.h"
#include "ClientLink.h"
#include "ClientRequestFactory.h"
#include "ConfigurationLock.h"
#include "DataFormatSettings.h"
#include "Database.h"
#include "DatabaseTag.h"
#include "DriverCore.h"
#include "ErrorLog.h"
#include "InternalTags.h"
#include "AlarmTags.h"
#include "NativeTestSupport.h"
#include "OutputLog.h"
#include "RecordingRequestCallback.h"
#include "SecuritySettingsAccessRights.h"
#include "TagManager.h"
#include "TimeSeriesTags.h"
#include "Value.h"
#include "ZVTestTempDir.h"

namespace zvsvrtest {

constexpr uint16_t RunningLinkVersion = 69;

inline BinaryOutputBuffer RequestBody()
{
    return BodyFor(RunningLinkVersion);
}

// One handler run the way a link runs it, on the caller's thread.
struct HandledRequest {
    bool read = false;
    std::string readError;   // what reading threw
    ClientRequestResult result = ClientRequestFailure;
    Bytes reply;
};

inline HandledRequest RunHandler(CClientLink* link, uint16_t type, Bytes const& body)
{
    HandledRequest handled;
    ClientRequestMetadata const* metadata = CClientRequestFactory::GetMetadataForRequestType(type);
    EXPECT_NE(metadata, nullptr) << type;
    if (metadata == nullptr)
        return handled;
    CClientReq* request = metadata->CreateClientRequest(link, CServer::ServerLinkVersion);
    request->AddRef();
    auto const length = static_cast<uint32_t>(body.size());
    BinaryInputFromReadOnlyData in(link->GetStringLengthMode(), body.data(), length);
    try {
        request->ReadClientRequest(length, in);
        handled.read = true;
    } catch (std::exception const& e) {
        handled.readError = e.what();
    }
    if (handled.read) {
        handled.result = request->ProcessRequestAndBuildClientReply();
        handled.reply = BufferBytes(request->GetReplyBuffer());
    } else {
        request->ClearClientLink();
    }
    request->Release();
    return handled;
}

struct RunningDatabaseServer {
    ZVTestTempDir folder;
    ServerHarness harness;
    CDataFormatSettings formats;
    DatabaseParameters parameters;
    LockedLog databaseLog;
    std::unique_ptr<CDatabase> db;
    std::vector<CClientLink*> directLinks;

    // startDatabase false: the blank database is served as it is, stopped
    // and without the example tags (a standby's database before its first
    // transfer).
    explicit RunningDatabaseServer(bool startDatabase = true)
    {
        harness.drivers.RegisterDriverType(ZVGetDriverType());
        harness.drivers.BuildAlarmIndex();
        db = std::make_unique<CDatabase>(harness.drivers, nullptr, formats, parameters, &databaseLog);
        db->SetTestWorkingFolder(folder.Path(), databaseLog);
        db->InitialiseBlankDatabase();
        if (startDatabase) {
            EXPECT_TRUE(db->StartDatabaseInstance(4096)) << databaseLog.All();
            CConfigurationWriteLock lock(db->GetTagManager().GetConfigurationLock());
            CDatabaseTagDriver* level = Insert(g_InternalAnalog, "Level");
            CDatabaseTagDriver* alarm = Insert(g_AlarmTagAnalogLevel, "LevelAlarm");
            CDatabaseTagDriver* energy = Insert(MetadataTagTimeSeriesCounterTag(), "Energy");
            EXPECT_NE(level, nullptr);
            EXPECT_NE(alarm, nullptr);
            EXPECT_NE(energy, nullptr);
            if (level == nullptr || alarm == nullptr || energy == nullptr)
                return;
            EXPECT_EQ(energy->SetConfigurationProperty("HistoricEnable", CValue(true)), CZVObject::SetChanged);
            energy->SetAndConfigureHistoricStorage();
            EXPECT_EQ(alarm->SetConfigurationProperty("SourceTag", CValue("Level", ET_WSTRING)),
                      CZVObject::SetChanged);
            CErrorLogToString errors;
            db->PropagateNewTagsToTheTagManager({level, alarm, energy}, TagConfigChangeClientCreate, errors);
            EXPECT_EQ(errors.GetErrorLog(), "");
        }
        harness.server.SetTagDatabase(db.get());
        harness.GrantLinksWithoutUser(CSecuritySettingsAccessRights::Full);
    }
    ~RunningDatabaseServer()
    {
        harness.tcp.StopTcpServer();
        for (CClientLink* link : directLinks)
            link->Release();
        harness.server.SetTagDatabase(nullptr);
        db->ShutdownDatabaseInstance();
        db.reset();
    }

    CDatabaseTagDriver* Insert(MetadataTagType const& type, std::string const& name)
    {
        auto tag = std::make_unique<CDatabaseTagDriver>(&type, db.get(), db.get());
        tag->SetName(name);
        tag->SetObjectType(&type);
        if (!db->InsertTag(tag.get()))
            return nullptr;
        tag->UpdateParentFolder(db->GetFullName());
        return tag.release();
    }

    // A client's "WriteValue" of the value to Level; its completion code.
    uint8_t WriteLevel(double value)
    {
        driver_kit_testing::RecordingCallback callback;
        CClientAccessContext const client("Operator", 0xFFFFFFFF);
        CValue const argument(value);
        db->GetTagManager().PostTagCommandRequest(client, "Level", "WriteValue", 1, &argument, &callback, {});
        std::vector<driver_kit_testing::Completion> const done = callback.WaitForCount(1);
        EXPECT_EQ(done.front().m_Messages, "");
        return done.front().m_Code;
    }

    // A link without a socket on the server and its database, whose client
    // is the user with these rights in every zone; the fixture keeps it.
    CClientLink* DirectLink(char const* user, uint32_t rights)
    {
        TcpServerLinkCreateContext context;
        context.m_pLog = &harness.log;
        context.m_pszLinkName = "Direct";
        context.m_nLinkId = 1000 + static_cast<unsigned>(directLinks.size());
        context.m_Socket = -1;
        context.m_LogLevel = 3;
        auto* link = new CClientLink(context, nullptr, &harness.server, &harness.server, db.get());
        link->AddRef();
        link->SetLinkVersion(RunningLinkVersion);
        link->PushClientAccessContext(CClientAccessContext(user, rights));
        directLinks.push_back(link);
        return link;
    }

    // Sends the request and reads its reply (keep-alives skipped).
    Bytes Request(FramingClient& client, uint32_t& sequence, uint16_t type, Bytes const& body)
    {
        return RequestReply(client, sequence, type, body);
    }

    // A connected, negotiated link, which may do everything.
    void Connect(FramingClient& client)
    {
        ASSERT_TRUE(harness.started);
        ASSERT_TRUE(ConnectAndNegotiate(client, harness.Port(), RunningLinkVersion));
    }
};

}  // namespace zvsvrtest
