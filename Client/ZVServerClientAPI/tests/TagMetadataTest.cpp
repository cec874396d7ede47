// Tag metadata: loading, the index, the new-tag menus; the Get Metadata
// request over its cache file; the cache file's name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"
#include "ClientAsyncServerLinkWithMetadata.h"
#include "MenuLayout.h"
#include "ServerReqGetMetadata.h"
#include "TagMetadata.h"
#include "ZVFileMutex.h"
#include "ZVTestTempDir.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

// Holds the values the tests vary. The remaining strings and the number of a tag type are fixed in
// WriteContent, as no test looks at them.
struct TypeSpec {
    std::string name;
    int32_t flags;
    bool creatable;
    uint8_t group;
    std::string menuText;
    std::string category;
};
struct DriverSpec {
    std::string name;
    std::string displayName;
    std::vector<TypeSpec> types;
};

// Writes the layout that CTagMetadata::Load reads: a driver count, then for each driver its name,
// a number, its display name, a tag-type count and the tag types. The order and the operand types
// matter, because the type of each operand selects how it is written; hence the casts of the
// size_t counts to uint32_t.
void WriteContent(BinaryOutputBuffer& out, std::vector<DriverSpec> const& drivers)
{
    out << static_cast<uint32_t>(drivers.size());
    for (DriverSpec const& driver : drivers) {
        out << driver.name << 7u << driver.displayName << static_cast<uint32_t>(driver.types.size());
        for (TypeSpec const& type : driver.types)
            out << type.name << std::string("second") << std::string("third") << type.flags << 5 << type.creatable
                << type.group << std::string("fourth") << type.menuText << type.category;
    }
}

std::vector<uint8_t> Bytes(BinaryOutputBuffer const& out)
{
    // The array from ToByteArray belongs to the caller. The unique_ptr frees it with delete[] once
    // the bytes are copied into the vector.
    std::unique_ptr<unsigned char[]> data(out.ToByteArray());
    return std::vector<uint8_t>(data.get(), data.get() + out.GetTotalDataSize());
}

// Three driver types, "Core" not first; one name twice; one driver type
// with nothing to create.
std::vector<DriverSpec> const& SampleDrivers()
{
    static std::vector<DriverSpec> const drivers = {
        {"Modbus", "Modbus Driver",
         {{"ModbusPoint", 0x80, true, 1, "Point", ""},
          {"ModbusChannel", 0, true, 0, "Channel", ""},
          {"Hidden", 0, false, 0, "Hidden", ""}}},
        {"Core", "Core Tags",
         {{"Folder", 0, true, 0, "Folder", ""},
          {"Analog", 0, true, 1, "Analog", ""},
          {"Digital", 0, true, 1, "Boolean", ""},
          {"Program", 0x81, true, 2, "Program", ""},
          {"ModbusPoint", 0x80, true, 2, "Duplicate", "Graphic"}}},
        {"Empty", "Nothing", {{"Status", 0, false, 3, "Status", "Text"}}},
    };
    return drivers;
}

// Writes the sample and loads it back. Both sides must use the same string length form, or the
// reader would misjudge where each string ends.
void LoadSample(CTagMetadata& metadata)
{
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    WriteContent(out, SampleDrivers());
    std::vector<uint8_t> const bytes = Bytes(out);
    BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, bytes.data(), static_cast<unsigned>(bytes.size()));
    metadata.Load(in);
}

// "-" a separator, "text=id" a command, "text{...}" a sub-menu.
std::string Describe(MenuLayout const& menu)
{
    // Sub-menus are described by recursion. A sub-menu that is null and one without entries both
    // come out as "{}", so the tests do not tell them apart.
    std::string text;
    for (MenuLayout::MenuEntry const& entry : menu.GetMenuEntries()) {
        if (!text.empty())
            text += ",";
        if (entry.m_Kind == MenuLayout::EntrySeparator)
            text += "-";
        else if (entry.m_Kind == MenuLayout::EntryCommand)
            text += entry.m_Text + "=" + std::to_string(entry.m_CommandId);
        else
            text += entry.m_Text + "{" + (entry.m_pSubMenu != nullptr ? Describe(*entry.m_pSubMenu) : "") + "}";
    }
    return text;
}

TEST(TagMetadata, NewTagMenuPutsCoreFirstAndGroupsItsEntries)
{
    CTagMetadata metadata;
    LoadSample(metadata);
    // Command ids are the first id plus the tag type's menu number. Numbers run over all drivers
    // in load order and count types that cannot be created: Modbus takes 0 to 2, Core 3 to 7 and
    // "Status" 8. Inside a driver, entries are ordered by group with a separator between groups,
    // then by menu text, so "Duplicate" (1007) precedes "Program" (1006).
    std::unique_ptr<MenuLayout> menu(metadata.CreateNewTagMenu(1000));
    EXPECT_EQ(Describe(*menu), "Core Tags{Folder=1003,-,Analog=1004,Boolean=1005,-,Duplicate=1007,Program=1006},-,"
                               "Modbus Driver{Channel=1001,-,Point=1000},Nothing{}");
    // The sample has 3 + 5 + 1 = 9 tag types, numbered from 0. "Status" owns the highest number
    // although it has no menu entry.
    EXPECT_EQ(metadata.GetHighestMenuNumber(), 8);
    // The look-up takes the menu number, not the command id, so the first id has to be subtracted:
    // 1005 becomes 5, which is "Digital".
    ASSERT_NE(metadata.LookupNewTagMenu(1005 - 1000), nullptr);
    EXPECT_EQ(metadata.LookupNewTagMenu(1005 - 1000)->m_Name, "Digital");
    EXPECT_EQ(metadata.LookupNewTagMenu(8)->m_Name, "Status");
    EXPECT_EQ(metadata.LookupNewTagMenu(9), nullptr);
}

TEST(TagMetadata, IndexKeepsTheFirstOfOneNameAndListsDataSourcesByName)
{
    CTagMetadata metadata;
    LoadSample(metadata);
    // "ModbusPoint" occurs under Modbus with number 0 and under Core with number 7. The index must
    // return the earlier one, recognised by its menu text and number, and names are matched with
    // their case.
    CTagMetadataTagType const* point = metadata.FindTagType("ModbusPoint");
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->m_MenuText, "Point");
    EXPECT_EQ(point->m_MenuNumber, 0u);
    EXPECT_EQ(metadata.FindTagType("modbuspoint"), nullptr);
    std::list<CTagMetadataTagType const*> sources;
    // The flags decide: the types with 0x80 and 0x81 are listed and those with 0 are not. The
    // repeated name appears once, and the result is sorted by name.
    metadata.GetDataSourceTags(sources);
    std::vector<std::string> names;
    for (auto const* type : sources)
        names.push_back(type->m_Name);
    EXPECT_EQ(names, (std::vector<std::string> {"ModbusPoint", "Program"}));
    ASSERT_NE(metadata.FindCoreDriver(), nullptr);
    EXPECT_EQ(metadata.FindCoreDriver()->m_DisplayName, "Core Tags");
}

TEST(TagMetadata, MenuWithoutCoreDriver)
{
    // The shared sample is const, so a copy is changed. Index 1 is "Core"; without it the menu
    // keeps the load order and has no separator between drivers.
    std::vector<DriverSpec> drivers(SampleDrivers().begin(), SampleDrivers().end());
    drivers.erase(drivers.begin() + 1);
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    WriteContent(out, drivers);
    std::vector<uint8_t> const bytes = Bytes(out);
    BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, bytes.data(), static_cast<unsigned>(bytes.size()));
    CTagMetadata metadata;
    metadata.Load(in);
    EXPECT_EQ(metadata.FindCoreDriver(), nullptr);
    std::unique_ptr<MenuLayout> menu(metadata.CreateNewTagMenu(0));
    // With a first id of 0 the command ids equal the menu numbers.
    EXPECT_EQ(Describe(*menu), "Modbus Driver{Channel=1,-,Point=0},Nothing{}");
}

TEST(TagMetadata, CanOpenInOperatorInterfaceByCategory)
{
    struct Case {
        char const* category;
        bool opens;
    };
    // Case is ignored, but the whole word must match: "VALUEDURATIONPLOT" opens while "Graphics"
    // does not.
    Case const cases[] = {{"Graphic", true}, {"trend", true}, {"VALUEDURATIONPLOT", true}, {"Text", true},
                          {"", false},       {"Graphics", false}, {"Alarm", false}};
    for (Case const& c : cases) {
        CTagMetadataTagType type;
        type.m_Category = c.category;
        EXPECT_EQ(type.CanOpenInOperatorInterface(), c.opens) << c.category;
    }
}

// Counts are checked against the bytes left before anything is made; a
// failed load leaves nothing behind.
TEST(TagMetadata, MalformedContentIsRefused)
{
    BinaryOutputBuffer good(BinaryStringLength7Bit);
    WriteContent(good, SampleDrivers());
    std::vector<uint8_t> const full = Bytes(good);
    std::vector<uint8_t> hugeDrivers = full;
    // The driver count fills bytes 0 to 3. Changing its last byte makes it claim far more drivers
    // than the remaining bytes could hold.
    hugeDrivers[3] = 0x10;
    // The first driver's tag-type count follows "Modbus", its value and
    // "Modbus Driver".
    std::vector<uint8_t> hugeTypes = full;
    // Adds up what precedes the count: 4 bytes of driver count, 1 + 6 for "Modbus", 4 for the
    // number and 1 + 13 for "Modbus Driver", 29 in all. Any change to WriteContent or to the first
    // sample driver shifts this offset.
    size_t const typeCount = 4 + 1 + 6 + 4 + 1 + 13;
    hugeTypes[typeCount + 3] = 0x7F;
    // The cut falls inside the last string, "Text": its length still says 4 but one character is
    // left. The counts stay plausible, so the failure is a premature end of data instead of a
    // length error.
    std::vector<uint8_t> truncated(full.begin(), full.end() - 3);
    struct Case {
        char const* name;
        std::vector<uint8_t> const& bytes;
        bool lengthError;
    };
    Case const cases[] = {{"driver count", hugeDrivers, true},
                          {"tag-type count", hugeTypes, true},
                          {"truncated", truncated, false}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        CTagMetadata metadata;
        // A good load comes first, so that the checks after the failed one prove the old content
        // was dropped. On a fresh object they would pass anyway.
        LoadSample(metadata);
        BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, c.bytes.data(), static_cast<unsigned>(c.bytes.size()));
        if (c.lengthError)
            EXPECT_THROW(metadata.Load(in), std::length_error);
        else
            EXPECT_THROW(metadata.Load(in), CBinaryInput::EOFException);
        EXPECT_TRUE(metadata.GetDriverTypes().empty());
        EXPECT_EQ(metadata.FindTagType("Folder"), nullptr);
        EXPECT_EQ(metadata.LookupNewTagMenu(0), nullptr);
    }
}

// The reply's content becomes the cache file and is read back with the
// string form of the link version that wrote it; an unchanged answer
// reloads the cache.
TEST(ServerReqGetMetadata, CacheFileRoundTripInTheStringFormOfItsVersion)
{
    struct Case {
        uint16_t version;
        BinaryStringLength mode;
    };
    for (Case const& c : {Case {8, BinaryStringLengthUTF8}, Case {69, BinaryStringLength7Bit}}) {
        SCOPED_TRACE(c.version);
        // A new folder for each version, so the second pass does not start with the cache file of
        // the first.
        ZVTestTempDir dir;
        CZVFilePath const path(dir.File("server_20295.zvmet"));
        // A name long enough that the two length forms differ.
        std::vector<DriverSpec> drivers = {{"Core", std::string(200, 'c'), {{"Folder", 0, true, 0, "Folder", ""}}}};
        BinaryOutputBuffer reply(c.mode);
        // A reply that carries content starts with true, the version and the timestamp; the driver
        // data follows.
        reply << true << c.version << CZVTimestamp(1234567);
        WriteContent(reply, drivers);
        std::vector<uint8_t> const bytes = Bytes(reply);

        CTagMetadata metadata;
        CServerReqGetMetadata first(path, metadata);
        BinaryOutputBuffer request(c.mode);
        ASSERT_TRUE(first.SaveRequest(c.version, request));
        // Without a cache file the request is a single 0 byte, which asks for the whole content.
        EXPECT_EQ(Bytes(request), std::vector<uint8_t> {0});
        BinaryInputFromReadOnlyData in(c.mode, bytes.data(), static_cast<unsigned>(bytes.size()));
        ASSERT_TRUE(first.LoadReply(c.version, static_cast<uint32_t>(bytes.size()), in));
        EXPECT_TRUE(first.IsComplete());
        EXPECT_TRUE(first.ContentWasSent());
        ASSERT_TRUE(first.IsMetadataLoaded()) << first.GetError().m_Message;
        EXPECT_EQ(metadata.FindCoreDriver()->m_DisplayName, std::string(200, 'c'));

        // A separate, empty object: what it holds at the end can have come from the cache file
        // alone, because the second reply has no content.
        CTagMetadata again;
        CServerReqGetMetadata second(path, again);
        BinaryOutputBuffer cached(c.mode);
        ASSERT_TRUE(second.SaveRequest(c.version, cached));
        // Now that a cache file exists, the request is 11 bytes: a flag, the two-byte version and
        // the eight-byte timestamp.
        EXPECT_EQ(Bytes(cached).size(), 1u + 2 + 8);
        uint8_t const unchanged = 0;
        BinaryInputFromReadOnlyData none(c.mode, &unchanged, 1);
        ASSERT_TRUE(second.LoadReply(c.version, 1, none));
        EXPECT_FALSE(second.ContentWasSent());
        ASSERT_TRUE(second.IsMetadataLoaded());
        ASSERT_NE(again.FindTagType("Folder"), nullptr);
        EXPECT_EQ(again.GetTimestamp(), CZVTimestamp(1234567));
    }
}

// A cache file whose content does not load is removed, so that the next
// connection asks for the whole content again.
TEST(ServerReqGetMetadata, DamagedCacheFileIsRemoved)
{
    ZVTestTempDir dir;
    CZVFilePath const path(dir.File("server_20295.zvmet"));
    BinaryOutputBuffer reply(BinaryStringLength7Bit);
    // The header is well formed, but the driver count is huge and no driver follows. The reply can
    // thus be stored and fails when its content is loaded.
    reply << true << static_cast<uint16_t>(69) << CZVTimestamp(1) << 0x7FFFFFFFu;
    std::vector<uint8_t> const bytes = Bytes(reply);
    CTagMetadata metadata;
    CServerReqGetMetadata request(path, metadata);
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    ASSERT_TRUE(request.SaveRequest(69, out));
    BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, bytes.data(), static_cast<unsigned>(bytes.size()));
    // LoadReply still succeeds, as the reply itself could be read. Whether the content loaded is
    // reported separately by IsMetadataLoaded, so callers have to check both.
    ASSERT_TRUE(request.LoadReply(69, static_cast<uint32_t>(bytes.size()), in));
    EXPECT_FALSE(request.IsMetadataLoaded());
    EXPECT_NE(request.GetError().m_Message.find("could not be loaded"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(path.GetPath()));
}

// The cache file's mutex cannot be opened (its semaphore's name is taken by
// a folder): the request is not sent and carries the system error.
TEST(ServerReqGetMetadata, CacheFileThatCannotBeLockedFailsTheSave)
{
    ZVTestTempDir dir;
    CZVFilePath const path(dir.File("server_20295.zvmet"));
    // On Linux, glibc keeps a named semaphore "/name" as the file /dev/shm/sem.name. The leading
    // slash is cut off to build that path, and a folder there makes opening the semaphore fail.
    std::string const blocker = "/dev/shm/sem." + CZVFileMutex::GetSemaphoreName(path.GetPath()).substr(1);
    if (mkdir(blocker.c_str(), 0700) != 0)
        GTEST_SKIP() << "cannot create " << blocker;
    CTagMetadata metadata;
    CServerReqGetMetadata request(path, metadata);
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    bool const saved = request.SaveRequest(69, out);
    // Removed before the checks, since this folder lies outside the temporary one and would stay
    // behind, blocking later runs. The outcome is kept in a variable for that reason.
    rmdir(blocker.c_str());
    EXPECT_FALSE(saved);
    EXPECT_EQ(request.GetError().m_Kind, CServerReq::ErrorSystem);
    EXPECT_NE(request.GetError().m_Code, 0u);
    EXPECT_FALSE(request.GetError().m_Message.empty());
    // A refused request must not leave a partial message in the output buffer.
    EXPECT_EQ(out.GetTotalDataSize(), 0u);
}

TEST(ClientAsyncServerLinkWithMetadata, CacheFileNamesStayInTheCacheFolder)
{
    struct Case {
        char const* server;
        char const* port;
        char const* file;
    };
    // Each byte other than a letter, digit, dot or hyphen in these names becomes "_", so the two
    // UTF-8 bytes of one accented letter give two. Dots at the front are replaced too: "..." turns
    // into "___", and the joining "_" makes four. Dots further in stay, as in "srv_.._p", where
    // they can no longer form a path step of their own.
    Case const cases[] = {
        {"../x", "20295", "___x_20295.zvmet"},
        {"a/b", "20295", "a_b_20295.zvmet"},
        {".hidden", "20295", "_hidden_20295.zvmet"},
        {"...", "20295", "____20295.zvmet"},
        {"host:1", "20295", "host_1_20295.zvmet"},
        {"\xC3\xBCn\xC3\xAF" "code", "20295", "__n__code_20295.zvmet"},
        {"srv", "../p", "srv_.._p.zvmet"},
        {"Plant-2.example", "20296", "Plant-2.example_20296.zvmet"},
    };
    for (Case const& c : cases) {
        CLinkParameters parameters;
        parameters.SetServerName(c.server);
        parameters.SetPortNumber(std::string(c.port));
        std::string const name = ClientAsyncServerLinkWithMetadata::GetCacheFileName(parameters);
        EXPECT_EQ(name, c.file) << c.server;
        // These two checks state the rule itself, apart from the expected names: no slash, and no
        // dot at the front. They also hold a newly added case to it if its expected name is wrong.
        EXPECT_EQ(name.find('/'), std::string::npos) << c.server;
        EXPECT_NE(name.front(), '.') << c.server;
    }
}

} // namespace ZV_TEST_FILE_ID
