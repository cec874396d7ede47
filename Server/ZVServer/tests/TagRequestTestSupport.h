#pragma once

// The tag request tests' server: the native test server over a tag database
// of its own (Core driver registered, working in a temporary folder), links
// that connect without a user holding the rights the test grants, and
// helpers that build request bodies and read replies at a link version.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"
#include "ClientRequestFactory.h"
#include "DataFormatSettings.h"
#include "Database.h"
#include "DatabaseTag.h"
#include "DriverCore.h"
#include "MetadataTagType.h"
#include "NativeTestSupport.h"
#include "OutputLog.h"
#include "SecuritySettingsAccessRights.h"
#include "ZVTestTempDir.h"

namespace zvsvrtest {

// What one request on a link without a socket came to (RunDetached): read
// is false, with the reason, when reading threw.
struct DetachedRun {
    bool read = false;
    std::string error;
    ClientRequestResult result = ClientRequestFailure;
    Bytes reply;
};

struct TagRequestServer {
    ServerHarness harness;
    // Holds only the database's working folder, "work".
    ZVTestTempDir folder;
    CDataFormatSettings formats;
    DatabaseParameters parameters;
    COutputLogToString databaseLog;
    std::unique_ptr<CDatabase> db;

    explicit TagRequestServer(uint32_t worldRights)
    {
        harness.drivers.RegisterDriverType(ZVGetDriverType());
        db = std::make_unique<CDatabase>(harness.drivers, nullptr, formats, parameters, &databaseLog);
        std::filesystem::create_directories(folder.File("work"));
        db->SetTestWorkingFolder(folder.File("work"), databaseLog);
        harness.server.SetTagDatabase(db.get());
        if (worldRights != 0)
            harness.GrantLinksWithoutUser(worldRights);
    }
    ~TagRequestServer()
    {
        harness.tcp.StopTcpServer();
        if (db->GetState() == CDatabase::StateRunning)
            db->ShutdownDatabaseInstance();
        harness.server.SetTagDatabase(nullptr);
        db.reset();
    }
    TagRequestServer(TagRequestServer const&) = delete;
    TagRequestServer& operator=(TagRequestServer const&) = delete;

    // Starts the database on what the test put into it.
    bool Start()
    {
        db->InitialiseBlankDatabase();
        return db->StartDatabaseInstance(4096);
    }

    MetadataTagType const& Type(char const* name)
    {
        MetadataTagType const* type = harness.drivers.FindCreatableTagType(name);
        EXPECT_NE(type, nullptr) << name;
        return *type;
    }
    CDatabaseTag* Find(std::string const& fullName) { return db->FindTagByFullName(fullName); }

    // One request on a link without a socket (RunDetached, below).
    DetachedRun Run(uint16_t type, BinaryOutputBuffer const& body, uint16_t version = 69,
                           uint32_t rights = CSecuritySettingsAccessRights::Full);
};

// One request handled on a link without a socket, at any link version (also
// those a connection refuses), as the client link runs it: read, then
// process and reply.
inline DetachedRun RunDetached(CServer& server, LockedLog& log, CDatabase* db, uint32_t rights, uint16_t version,
                               uint16_t type, Bytes const& body)
{
    TcpServerLinkCreateContext context;
    context.m_pLog = &log;
    context.m_pszLinkName = "Detached";
    context.m_nLinkId = 7;
    context.m_Socket = -1;
    context.m_LogLevel = 1;
    CClientLink* link = new CClientLink(context, nullptr, &server, &server, db);
    link->AddRef();
    link->GetClientAccessContext().m_Rights.SetWorldRights(rights);
    link->SetLinkVersion(version);
    DetachedRun run;
    CClientReq* request = CClientRequestFactory::GetMetadataForRequestType(type)->CreateClientRequest(link, version);
    request->AddRef();
    auto const length = static_cast<uint32_t>(body.size());
    BinaryInputFromReadOnlyData in(link->GetStringLengthMode(), body.data(), length);
    try {
        request->ReadClientRequest(length, in);
        run.read = true;
    } catch (std::exception const& e) {
        run.error = e.what();
    }
    if (run.read) {
        run.result = request->ProcessRequestAndBuildClientReply();
        run.reply = BufferBytes(request->GetReplyBuffer());
    } else {
        request->ClearClientLink();
    }
    request->Release();
    link->Release();
    return run;
}

inline DetachedRun TagRequestServer::Run(uint16_t type, BinaryOutputBuffer const& body, uint16_t version,
                                         uint32_t rights)
{
    return RunDetached(harness.server, harness.log, db.get(), rights, version, type, BufferBytes(body));
}

inline BinaryOutputBuffer BodyAt(uint16_t version)
{
    return BinaryOutputBuffer(CClientLink::StringLengthModeForVersion(version));
}

// A connected client at one link version; TLS when asked for.
struct TagClient {
    FramingClient client;
    uint16_t version;
    uint32_t sequence = 1;
    bool ok = false;

    TagClient(unsigned short port, uint16_t linkVersion, bool tls = false) : version(linkVersion)
    {
        Frame frame;
        ok = client.Connect(port) && client.SendRequest(1, 1, NegotiateBody(linkVersion, tls)) &&
             client.ReadFrame(frame) == ReadStatus::Ok && frame.type == 1 && (!tls || client.StartTls());
    }

    BinaryOutputBuffer Body() const { return BinaryOutputBuffer(CClientLink::StringLengthModeForVersion(version)); }

    // Sends the request; the reply body, or false when the link closed.
    bool Request(uint16_t type, Bytes const& body, Bytes& reply, int* keepAlives = nullptr)
    {
        if (!client.SendRequest(++sequence, type, body))
            return false;
        Frame frame;
        int count = 0;
        ReadStatus const status = client.ReadReply(frame, sequence, count);
        if (keepAlives != nullptr)
            *keepAlives = count;
        if (status != ReadStatus::Ok)
            return false;
        EXPECT_EQ(frame.type, type);
        EXPECT_TRUE(frame.bodyCrcOk);
        reply = frame.body;
        return true;
    }
    bool Request(uint16_t type, BinaryOutputBuffer const& body, Bytes& reply)
    {
        return Request(type, BufferBytes(body), reply);
    }
};

// A reader of a reply body at the client's link version.
struct ReplyReader : BinaryInputFromReadOnlyData {
    ReplyReader(Bytes const& bytes, uint16_t version)
        : BinaryInputFromReadOnlyData(CClientLink::StringLengthModeForVersion(version), bytes.data(),
                                      static_cast<unsigned>(bytes.size()))
    {
    }

    // The success block: the flag, and the message texts joined by "\n".
    bool Success(std::string& messages)
    {
        bool success = false;
        *this >> success;
        COutputLogToRawList log;
        *this >> static_cast<COutputLog&>(log);
        log.GetConsolidatedOutputLogText(messages);
        return success;
    }
    bool AtEnd() const { return IsEOF(); }
};

} // namespace zvsvrtest
