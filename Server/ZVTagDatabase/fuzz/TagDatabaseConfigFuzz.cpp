// libFuzzer target for the tag database's readers of untrusted streams: the
// configuration file (a file of another server, a restored backup), and a
// main server's hierarchy and configuration-change records on a standby.
// The first input byte chooses the reader; the rest is the stream.
//
// A configuration that fails to load must leave the bare root; one that
// loads must save, load and save again to the same bytes. The process runs
// under a low malloc limit so that a count allocated before it is checked
// against the bytes left is found.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <vector>

#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"
#include "DataFormatSettings.h"
#include "Database.h"
#include "DriverCore.h"
#include "DriverManager.h"
#include "DriverType.h"
#include "FakePlugin.h"
#include "ZVFuzzMallocLimit.h"
#include "ZVFuzzTarget.h"

namespace ZV_TEST_FILE_ID {

constexpr unsigned short kLinkVersion = 69;

struct Server {
    CDriverManager drivers;
    CDataFormatSettings formats;
    DatabaseParameters parameters;
    std::unique_ptr<CDatabase> database;

    Server()
    {
        drivers.RegisterDriverType(ZVGetDriverType());
        drivers.RegisterDriverType(const_cast<CDriverType*>(FakePluginGetDriverType()));
        database = std::make_unique<CDatabase>(drivers, nullptr, formats, parameters, nullptr);
    }
};

Server& TheServer()
{
    static Server server;
    return server;
}

std::vector<unsigned char> Save(CDatabase& database)
{
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    database.SaveDatabaseConfig(out);
    std::unique_ptr<unsigned char[]> bytes(out.ToByteArray());
    return std::vector<unsigned char>(bytes.get(), bytes.get() + out.GetTotalDataSize());
}

bool Load(CDatabase& database, unsigned char const* data, size_t size)
{
    BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, data, static_cast<unsigned>(size));
    try {
        database.LoadDatabaseConfig(in);
    } catch (std::exception const&) {
        return false;
    }
    return true;
}

bool IsBareRoot(CDatabase& database)
{
    unsigned int count = 0;
    CDatabaseTag** children = nullptr;
    database.GetChildren(count, children);
    delete[] children;
    return count == 0 && database.FindTagById(1) == nullptr && database.GetVersion() == CDatabaseTag::kDatabaseVersion;
}

// A small tree to merge into and to change: a template with a tag, a
// folder linked to it, a tag of the fake driver.
void LoadFixedTree(CDatabase& database)
{
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    out << 378u << 0u << std::string() << 3u;
    out << std::string("Template_Folder") << std::string("T") << 0u << std::string() << 1u;
    out << std::string("InternalAnalog") << std::string("A") << 0u << std::string();
    out << std::string("Folder") << std::string("L") << 0u << std::string() << 0u;
    out << std::string("FakeTimerTag") << std::string("F") << 0u << std::string();
    std::unique_ptr<unsigned char[]> bytes(out.ToByteArray());
    if (!Load(database, bytes.get(), out.GetTotalDataSize()))
        abort();
}

void Merge(CDatabase& database, unsigned char const* data, size_t size)
{
    LoadFixedTree(database);
    BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, data, static_cast<unsigned>(size));
    try {
        database.MergeTagHierarchy(kLinkVersion, in);
    } catch (std::exception const&) {
    }
    database.LinkFoldersToTemplates(false);
    // Whatever the records did, the index and the tree agree.
    for (int id = 1; id <= 64; ++id)
        if (CDatabaseTag* tag = database.FindTagById(id))
            if (database.FindTagByFullName(tag->GetFullName()) != tag)
                abort();
}

void ConfigChanges(CDatabase& database, unsigned char const* data, size_t size)
{
    LoadFixedTree(database);
    for (char const* name : {"T.A", "F", "L"}) {
        BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, data, static_cast<unsigned>(size));
        try {
            database.FindTagByFullName(name)->StandbyTransferLoadConfigChanges(378, kLinkVersion, in);
        } catch (std::exception const&) {
        }
        BinaryInputFromReadOnlyData skipped(BinaryStringLength7Bit, data, static_cast<unsigned>(size));
        try {
            CDatabaseTag::StandbyTransferSkipConfigChanges(kLinkVersion, skipped);
        } catch (std::exception const&) {
        }
    }
}

ZV_FUZZ_INITIALIZE(TagDatabaseConfigFuzz)(int* argc, char*** argv)
{
    ZVFuzzAddMallocLimit(argc, argv, "-malloc_limit_mb=256");
    return 0;
}

ZV_FUZZ_TARGET(TagDatabaseConfigFuzz)(uint8_t const* data, size_t size)
{
    if (size == 0)
        return 0;
    CDatabase& database = *TheServer().database;
    unsigned char const* stream = data + 1;
    size_t const length = size - 1;
    switch (data[0] % 3) {
    case 0: {
        if (!Load(database, stream, length)) {
            if (!IsBareRoot(database))
                abort();
            break;
        }
        std::vector<unsigned char> const first = Save(database);
        if (!Load(database, first.data(), first.size()) || Save(database) != first)
            abort();
        break;
    }
    case 1:
        Merge(database, stream, length);
        break;
    default:
        ConfigChanges(database, stream, length);
        break;
    }
    return 0;
}

} // namespace ZV_TEST_FILE_ID
