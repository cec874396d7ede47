#pragma once

// The tag request tests' server: the native test server over a tag database
// of its own (Core driver registered, working in a temporary folder), links
// that connect without a user holding the rights the test grants, and
// helpers that build request bodies and read replies at a link version.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"
#include "DataFormatSettings.h"
#include "Database.h"
#include "DriverCore.h"
#include "NativeTestSupport.h"
#include "OutputLog.h"
#include "ZVTestTempDir.h"

namespace zvsvrtest {

struct TagRequestServer {
    ServerHarness harness;
    ZVTestTempDir folder;
    CDataFormatSettings formats;
    DatabaseParameters parameters;
    COutputLogToString databaseLog;
    std::unique_ptr<CDatabase> db;

    explicit TagRequestServer(uint32_t worldRights)
    {
        harness.drivers.RegisterDriverType(ZVGetDriverType());
        db = std::make_unique<CDatabase>(harness.drivers, nullptr, formats, parameters, &databaseLog);
        db->SetTestWorkingFolder(folder.Path(), databaseLog);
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
    bool Run()
    {
        db->InitialiseBlankDatabase();
        return db->StartDatabaseInstance(4096);
    }
};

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
