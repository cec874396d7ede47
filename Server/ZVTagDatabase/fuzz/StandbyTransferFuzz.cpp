// libFuzzer target for what a standby server reads from its main server and
// what a main server reads back: the first input byte chooses the operation
// (hierarchy merge, configuration and data batches, the two completion
// readers, the history update and the history reply reader), the rest is the
// body. Each run starts from the same small tree.
//
// Whatever the body, the index of tag ids and the tree must agree afterwards
// and a standby's reply must be whole: {id, applied} entries closed by the
// end marker, nothing after it. The process runs under a low malloc limit so
// that a count allocated for before it is checked against the bytes left is
// found.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "BinaryInputFromBinaryOutputBuffer.h"
#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"
#include "DataFormatSettings.h"
#include "Database.h"
#include "DriverCore.h"
#include "DriverManager.h"
#include "DriverType.h"
#include "FakePlugin.h"
#include "HistoricDataIndex.h"
#include "HistoricDataTable.h"
#include "ZVFilePath.h"
#include "ZVFuzzMallocLimit.h"
#include "ZVTestTempDir.h"
#include "ZVFuzzTarget.h"

namespace ZV_TEST_FILE_ID {

constexpr unsigned short kLinkVersion = 69;

struct Server {
    ZVTestTempDir folder;
    CDriverManager drivers;
    CDataFormatSettings formats;
    DatabaseParameters parameters;
    std::unique_ptr<CDatabase> database;

    Server()
    {
        drivers.RegisterDriverType(ZVGetDriverType());
        drivers.RegisterDriverType(const_cast<CDriverType*>(FakePluginGetDriverType()));
        database = std::make_unique<CDatabase>(drivers, nullptr, formats, parameters, nullptr);
        // A history of one table, its index sent once, so that the main's
        // reply reader has a request outstanding to match.
        CHistoricDataStore& history = database->GetHistoricDataStore();
        if (!history.InitialiseHistoricDataStore(CZVFilePath(folder.Path())))
            abort();
        uint32_t id = 0;
        history.GetIndex().AddHistoricTag("A", ET_LREAL, id)->Release();
    }
};

Server& TheServer()
{
    static Server server;
    return server;
}

// A template with an alarm tag, a folder linked to it, an analog tag and a
// tag of the fake driver.
void LoadFixedTree(CDatabase& database)
{
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    out << 378u << 0u << std::string() << 4u;
    out << std::string("Template_Folder") << std::string("T") << 0u << std::string() << 1u;
    out << std::string("AlarmTagDigital") << std::string("D") << 0u << std::string();
    out << std::string("Folder") << std::string("L") << 0u << std::string() << 0u;
    out << std::string("InternalAnalog") << std::string("A") << 0u << std::string();
    out << std::string("FakeTimerTag") << std::string("F") << 0u << std::string();
    CBinaryInputFromBinaryOutputBuffer in(out);
    try {
        database.LoadDatabaseConfig(in);
    } catch (std::exception const&) {
        abort();
    }
    database.LinkFoldersToTemplates(false);
}

void CheckIndex(CDatabase& database)
{
    for (int id = 0; id <= 64; ++id)
        if (CDatabaseTag* tag = database.FindTagById(id))
            if (database.FindTagByFullName(tag->GetFullName()) != tag)
                abort();
}

// A standby's reply: the ids it applied or refused up to the end marker;
// a reply to configuration changes then says how many passwords its key
// cannot open and the first of them.
void CheckReply(BinaryOutputBuffer const& reply, bool configuration)
{
    CBinaryInputFromBinaryOutputBuffer in(reply);
    try {
        uint32_t id = 0;
        for (in >> id; id != CDatabase::kStandbyEndMarker; in >> id) {
            bool applied = false;
            in >> applied;
        }
        if (configuration) {
            uint32_t notOpened = 0;
            std::string first;
            in >> notOpened >> first;
        }
    } catch (std::exception const&) {
        abort();
    }
    if (!in.IsEOF())
        abort();
}

ZV_FUZZ_INITIALIZE(StandbyTransferFuzz)(int* argc, char*** argv)
{
    ZVFuzzAddMallocLimit(argc, argv, "-malloc_limit_mb=256");
    return 0;
}

ZV_FUZZ_TARGET(StandbyTransferFuzz)(uint8_t const* data, size_t size)
{
    if (size == 0)
        return 0;
    CDatabase& database = *TheServer().database;
    LoadFixedTree(database);
    BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, data + 1, static_cast<unsigned>(size - 1));
    BinaryOutputBuffer reply(BinaryStringLength7Bit);
    switch (data[0] % 7) {
    case 0:
        database.MergeDatabaseHierarchy(kLinkVersion, in);
        break;
    case 1:
        database.LoadConfigurationChanges(kLinkVersion, in, reply);
        CheckReply(reply, true);
        break;
    case 2:
        database.LoadDataChanges(kLinkVersion, in, reply);
        CheckReply(reply, false);
        break;
    case 3:
        database.SaveConfigurationChangesCompleted(kLinkVersion, in);
        break;
    case 4:
        database.SaveDataChangesCompleted(kLinkVersion, in);
        break;
    case 5:
        database.GetHistoricDataStore().StandbyProcessUpdate(kLinkVersion, in, reply);
        break;
    default: {
        CHistoricDataIndex& index = database.GetHistoricDataStore().GetIndex();
        index.MainResetTransferState();
        BinaryOutputBuffer request(BinaryStringLength7Bit);
        index.MainGetNextStandbyRequest(kLinkVersion, request);
        index.MainProcessStandbyReply(kLinkVersion, in);
        break;
    }
    }
    CheckIndex(database);
    return 0;
}

} // namespace ZV_TEST_FILE_ID
