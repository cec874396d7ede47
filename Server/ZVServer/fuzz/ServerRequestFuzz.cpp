// Request bodies as clients send them: the first two bytes pick the request
// type, the next two the link version, the rest is the body. The handler is
// made through the request table, reads the body, and (unless it belongs on
// the work queue) runs and builds its reply, with the exceptions a link
// catches caught here. Nothing may crash, leak or read past the body.
//
// The link works on a small tag database (folder "Area" with internal tags),
// so that live-data reads and tag browsing reach real tags; its
// subscriptions are dropped after each input. For the alarm and history
// requests the folder also holds an analog level alarm on Flow and a
// time-series counter whose history lives in a temporary folder.
// Property reads and tag property requests (hostile locations and id blocks)
// read that database too; it is not running, so tag commands are answered at
// once through the server's callback, which finds no TCP server to post to.
//
// Tag configuration changes, bulk changes, property writes and file writes
// (types 23, 41, 27 and 43) go to a second, running database, so that they
// reach the tag tree and the tag-files folder instead of the not-running
// refusal.
//
// Property browse and find, the alarm condition state and auto-detect start
// read the first database; no driver there offers a detector.
//
// The server-to-server requests read hostile lengths, update payloads and
// routed bodies; a routed request runs its inner request on the same link.
//
// The process runs under a low malloc limit (added in ZV_FUZZ_INITIALIZE)
// so that a handler that allocates for a count it has not checked is found.
#include <signal.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "../tests/NativeTestSupport.h"
#include "AlarmTags.h"
#include "BinaryInputFromReadOnlyData.h"
#include "ClientRequestFactory.h"
#include "DataFormatSettings.h"
#include "Database.h"
#include "DriverCore.h"
#include "EventQueue.h"
#include "InternalTags.h"
#include "SecuritySettingsAccessRights.h"
#include "SqlCommandOnServer.h"
#include "TimeSeriesTags.h"
#include "ZVFilePath.h"
#include "ZVFuzzMallocLimit.h"
#include "ZVTestTagTree.h"
#include "ZVTestTempDir.h"
// Configuration changes and file writes against a running database.
#include "ErrorLog.h"
#include "TagConfigSummary.h"
#include "TextInputZVString.h"
#include "TagManager.h"
#include "TextOutputString.h"
#include "ZVFuzzTarget.h"

namespace ZV_TEST_FILE_ID {

// One detached link for the whole run (never deleted: the run ends with it).
// Its client may do everything, so that no handler stops at a rights check;
// the server takes no logon, so the rights stay.
zvsvrtest::DetachedLink& Detached()
{
    static zvsvrtest::DetachedLink* detached = [] {
        auto* link = new zvsvrtest::DetachedLink(0);
        link->link->GetClientAccessContext().m_Rights.SetWorldRights(CSecuritySettingsAccessRights::Full);
        return link;
    }();
    return *detached;
}

// The run's tag database and a link on the detached link's server that
// works on it (both never deleted, as above).
CClientLink* LinkWithDatabase()
{
    static CClientLink* link = [] {
        zvsvrtest::DetachedLink& detached = Detached();
        detached.drivers.RegisterDriverType(ZVGetDriverType());
        static CDataFormatSettings formats;
        static DatabaseParameters parameters;
        auto* database = new CDatabase(detached.drivers, nullptr, formats, parameters, &detached.log);
        CDatabaseTagFolder* area = AddTestFolder(*database, *database, "Area");
        AddTestTag(*database, *area, g_InternalAnalog, "Flow");
        AddTestTag(*database, *area, g_InternalAnalog, "Level");
        AddTestTag(*database, *area, g_InternalDigital, "Pump");
        // Alarm and history requests: an alarm in the alarm index and a tag
        // that keeps history, in a folder of the run's own.
        static ZVTestTempDir history;
        database->GetHistoricDataStore().InitialiseHistoricDataStore(CZVFilePath(history.File("history")));
        CDatabaseTagDriver* alarm = AddTestTag(*database, *area, g_AlarmTagAnalogLevel, "FlowAlarm");
        alarm->SetConfigurationProperty("SourceTag", CValue("Area.Flow", ET_WSTRING));
        CDatabaseTagDriver* energy = AddTestTag(*database, *area, MetadataTagTimeSeriesCounterTag(), "Energy");
        energy->SetConfigurationProperty("HistoricEnable", CValue(true));
        energy->SetAndConfigureHistoricStorage();
        database->GetAlarmManager().AddTagsOfTree(database);
        TcpServerLinkCreateContext context;
        context.m_pLog = &detached.log;
        context.m_pszLinkName = "FuzzDatabase";
        context.m_nLinkId = 2;
        context.m_Socket = -1;
        context.m_LogLevel = 0;
        auto* created = new CClientLink(context, nullptr, &detached.server, &detached.server, database);
        created->AddRef();
        created->GetClientAccessContext().m_Rights.SetWorldRights(CSecuritySettingsAccessRights::Full);
        return created;
    }();
    return link;
}

// The running database of the editing types: "Area" with two analog tags,
// a digital tag and a text file tag, in a working folder of its own. The
// run's end shuts it down (its tasks stop before the statics they use go)
// and removes the folder. A tree the inputs have grown past MaxEditedTags
// is restored to its first form, so that a long run stays small.
struct EditedDatabase {
    static constexpr size_t MaxEditedTags = 300;

    std::string folder;
    CDatabase* database = nullptr;
    CClientLink* link = nullptr;
    std::string initialText;

    static bool Edits(uint16_t type) { return type == 23 || type == 27 || type == 41 || type == 43; }
};

EditedDatabase& Edited()
{
    static EditedDatabase* edited = [] {
        auto* created = new EditedDatabase;
        zvsvrtest::DetachedLink& detached = Detached();
        LinkWithDatabase();
        char const* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zvfuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        created->folder = pattern;
        static CDataFormatSettings formats;
        static DatabaseParameters parameters;
        auto* database = new CDatabase(detached.drivers, nullptr, formats, parameters, &detached.log);
        database->SetTestWorkingFolder(created->folder, detached.log);
        CDatabaseTagFolder* area = AddTestFolder(*database, *database, "Area");
        AddTestTag(*database, *area, g_InternalAnalog, "Flow");
        AddTestTag(*database, *area, g_InternalAnalog, "Level");
        AddTestTag(*database, *area, g_InternalDigital, "Pump");
        if (MetadataTagType const* text = detached.drivers.FindCreatableTagType("GUITextFile"))
            AddTestTag(*database, *area, *text, "Notes");
        database->InitialiseBlankDatabase();
        if (!database->StartDatabaseInstance(1 << 20))
            std::abort();
        CTextOutputString text;
        CTagConfigSummary summary;
        CErrorLogToNull errors;
        database->CopyContent("", database->GetVersion(), false, text, summary, errors);
        created->initialText = text.GetString();
        created->database = database;
        TcpServerLinkCreateContext context;
        context.m_pLog = &detached.log;
        context.m_pszLinkName = "FuzzEdits";
        context.m_nLinkId = 3;
        context.m_Socket = -1;
        context.m_LogLevel = 0;
        created->link = new CClientLink(context, nullptr, &detached.server, &detached.server, database);
        created->link->AddRef();
        created->link->GetClientAccessContext().m_Rights.SetWorldRights(CSecuritySettingsAccessRights::Full);
        std::atexit([] {
            EditedDatabase& done = Edited();
            done.database->ShutdownDatabaseInstance();
            std::error_code ignored;
            std::filesystem::remove_all(done.folder, ignored);
        });
        return created;
    }();
    return *edited;
}

CClientLink* LinkForType(uint16_t type)
{
    if (!EditedDatabase::Edits(type))
        return LinkWithDatabase();
    EditedDatabase& edited = Edited();
    if (edited.database->GetTagManager().GetDriverTags().size() > EditedDatabase::MaxEditedTags) {
        TextInputZVString text(edited.initialText, "initial");
        CErrorLogToNull errors;
        edited.database->RestoreConfiguration(edited.link->GetClientAccessContext(), text, errors);
    }
    return edited.link;
}

// SQL Execute inputs run against two statements prepared on the link the
// first time (parameters in a WHERE and an UPDATE's SET); the input's id
// picks one of them. The fuzz database's SQL sources are set up then too.
struct PreparedStatements {
    uint32_t m_Ids[2] = {};
};

PreparedStatements const& Prepared(CClientLink* link)
{
    static PreparedStatements const prepared = [link] {
        PreparedStatements made;
        link->GetTagDatabase()->SetupSqlDataSourceList();
        char const* const texts[] = {"SELECT FullName, Value FROM InternalAnalog WHERE FullName = ? OR Value > :v",
                                     "UPDATE InternalAnalog SET Value = :v WHERE FullName = ?"};
        CDataFormatSettings const formats;
        for (unsigned i = 0; i < 2; ++i) {
            auto* command = new SqlCommandOnServer(formats, "fuzz", 1000, 0, true);
            command->AddRef();
            COutputLogNull quiet;
            if (!command->Prepare(link->GetTagDatabase()->GetSqlDataSourceList(), texts[i], false, &quiet))
                abort();
            made.m_Ids[i] = link->StorePreparedQuery(command);
            command->Release();
        }
        return made;
    }();
    return prepared;
}

ZV_FUZZ_INITIALIZE(ServerRequestFuzz)(int* argc, char*** argv)
{
    signal(SIGPIPE, SIG_IGN);
    ZVFuzzAddMallocLimit(argc, argv, "-malloc_limit_mb=64");
    return 0;
}

ZV_FUZZ_TARGET(ServerRequestFuzz)(uint8_t const* data, size_t size)
{
    if (size < 4)
        return 0;
    uint16_t const type = static_cast<uint16_t>(data[0] | data[1] << 8);
    uint16_t const version = static_cast<uint16_t>(data[2] | data[3] << 8);
    ClientRequestMetadata const* metadata = CClientRequestFactory::GetMetadataForRequestType(type);
    if (metadata == nullptr || size - 4 > metadata->m_BodyLimit)
        return 0;
    // A copy of exactly the body's length, so that a read past it is caught.
    std::vector<uint8_t> body(data + 4, data + size);
    // SQL requests: Execute runs here although it belongs on the work queue,
    // on one of the prepared statements; Prepare's statements are dropped
    // again after each input.
    bool const sql = type == 15 || type == 16;
    if (type == 16 && body.size() >= 4) {
        uint32_t const id = Prepared(LinkWithDatabase()).m_Ids[body[0] & 1];
        for (unsigned i = 0; i < 4; ++i)
            body[i] = static_cast<uint8_t>(id >> (8 * i));
    }
    // Only this input's lines and events are kept.
    Detached().log.Clear();
    CEventQueue dropped;
    Detached().drivers.GetEventLogQueue().GetAllEvents(dropped);
    CClientLink* link = LinkForType(type);
    link->SetLinkVersion(version);
    // Server-to-server requests: 82-84 are read as on a link whose partner
    // authentication succeeded (elsewhere they stop at once); a refused
    // Authenticate leaves nothing behind for the next input.
    link->GetPartnerAuthentication().m_bAuthorised = type >= 82 && type <= 84;
    link->GetPartnerAuthentication().m_bCloseAfterReply = false;
    CClientReq* request = metadata->CreateClientRequest(link, CServer::ServerLinkVersion);
    request->AddRef();
    auto const length = static_cast<uint32_t>(body.size());
    BinaryInputFromReadOnlyData in(link->GetStringLengthMode(), body.data(), length);
    bool read = false;
    try {
        request->ReadClientRequest(length, in);
        read = true;
    } catch (CBinaryInput::EOFException const&) {
    } catch (std::exception const&) {
    }
    if (read && (!request->ProcessOnWorkQueue() || sql)) {
        if (type == 15)
            Prepared(link);
        if (request->ProcessRequestAndBuildClientReply() == ClientRequestIncomplete)
            request->OnQueuedRequestIncomplete();
    }
    else
        request->ClearClientLink();
    request->Release();
    if (type == 15) {
        // A prepared statement took the next id: drop it, so that the link
        // keeps only the two.
        static uint32_t next = Prepared(link).m_Ids[1] + 1;
        if (link->DropPreparedQuery(next))
            ++next;
    }
    link->ClearAllDataSubscriptions();
    link->GetTagDatabase()->GetAlarmManager().DeleteAllAlarmSubscriptionsForClientLink(link->GetLinkId());
    return 0;
}

} // namespace ZV_TEST_FILE_ID
