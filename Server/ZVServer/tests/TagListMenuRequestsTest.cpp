/*
 * Checks the requests that ask the server about a tag without running it: its menu, its children,
 * its properties and the memory of its program. Most bodies are built by TagBody plus the fields
 * of the request type, and the replies open with a success flag and messages, which SuccessBlock
 * reads before the test decodes the rest. Reading must follow wire order, and the IsEOF checks
 * prove that the reply holds nothing more. The menu parts are tested mainly through the client
 * API's request class.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "EventLogStore.h"
#include "MemoryBlock.h"
#include "OutputLog.h"
#include "RunningTagDatabase.h"
#include "ServerLinkTestSupport.h"
#include "ServerReqTagGetMenu.h"
#include "TagList.h"
#include "TagMenuData.h"
#include "TagPropertyList.h"
#include "Value.h"
#include "ZVFileSystem.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace zvsvrtest;

struct TagRequests : ::testing::Test, RunningTagDatabase {
    // Nothing here can work without the server and its database, so a failed start ends the test
    // at once and shows the database log.
    void SetUp() override { ASSERT_TRUE(harness.started && running) << databaseLog.All(); }
};

// The success block of a reply: the flag and the messages as one text.
struct SuccessBlock {
    bool success = false;
    std::string errors;

    // Takes its fields from the front of the input and leaves the position just behind them, so it
    // must be constructed before anything else is read from the reply. The messages are joined
    // into one text, each ending in a newline.
    explicit SuccessBlock(CBinaryInput& in)
    {
        COutputLogToRawList list;
        in >> success >> list;
        list.GetConsolidatedOutputLogText(errors);
    }
};

BinaryOutputBuffer TagBody(std::string const& tag, uint16_t version = 69)
{
    BinaryOutputBuffer out = BodyFor(version);
    out << tag;
    return out;
}

// --- Tag Get Menu -----------------------------------------------------------------------

// Each part asked for alone is supplied and named in the reply's mask.
TEST_F(TagRequests, MenuPartsAskedForAreSuppliedWithTheirBit)
{
    ClientApiLink api(harness.Port());
    ASSERT_TRUE(api.ConnectAndNegotiate()) << api.log.All();
    // The six values are single bits. The reply's mask must equal the bit asked for, so a server
    // that adds other parts or leaves this one out fails.
    for (uint8_t part : {0x01, 0x02, 0x04, 0x08, 0x10, 0x20}) {
        SCOPED_TRACE(static_cast<int>(part));
        ServerReqTagGetMenu menu("Linked.Logic", 0, part);
        ASSERT_TRUE(api.link->ProcessRequestUntilComplete(&menu));
        std::string errors;
        menu.GetErrorText(errors);
        EXPECT_TRUE(menu.GetSuccess()) << errors;
        EXPECT_EQ(menu.GetMenuData().GetOptions(), part);
    }
    // 0x3F is the six bits together. Here the contents are looked at too, since a mask alone would
    // not show that the lists were filled.
    ServerReqTagGetMenu all("Linked.Logic", 0, 0x3F);
    ASSERT_TRUE(api.link->ProcessRequestUntilComplete(&all));
    EXPECT_EQ(all.GetMenuData().GetOptions(), 0x3F);
    EXPECT_EQ(all.GetMenuData().GetTemplateTag(), "Templates.Logic");
    EXPECT_GT(all.GetMenuData().GetCommands().GetCount(), 0u);
    EXPECT_GT(all.GetMenuData().GetFileCommands().GetCount(), 0u);
}

TEST_F(TagRequests, MenuShowListChangesWithBit40AndTemplatesRunNothing)
{
    ClientApiLink api(harness.Port());
    ASSERT_TRUE(api.ConnectAndNegotiate()) << api.log.All();
    // The events entry, which bit 0x40 leaves out, needs an event store.
    CEventLogStore store(ZVFileSystem::GetInstance());
    db->SetEventLogStore(&store);
    // The two requests differ just in bit 0x40, which changes what the part 0x04 contains. It is
    // not a part itself, so the reply's mask is 0x04 in both cases.
    ServerReqTagGetMenu all("Plant.Flow", 0, 0x04);
    ServerReqTagGetMenu notAll("Plant.Flow", 0, 0x44);
    ASSERT_TRUE(api.link->ProcessRequestUntilComplete(&all));
    ASSERT_TRUE(api.link->ProcessRequestUntilComplete(&notAll));
    // The store is local to this test while the database belongs to the fixture, so it is detached
    // once both replies are in.
    db->SetEventLogStore(nullptr);
    EXPECT_EQ(all.GetMenuData().GetShowOptions().GetEntries().size(), 1u);
    EXPECT_EQ(notAll.GetMenuData().GetShowOptions().GetEntries().size(), 0u);
    EXPECT_EQ(notAll.GetMenuData().GetOptions(), 0x04);

    ServerReqTagGetMenu plain("Plant.Logic", 0, 0x01);
    // A tag inside a template answers successfully and sets the bit of the part, but its command
    // list is empty. An empty list is therefore a valid answer and not a failure.
    ServerReqTagGetMenu inTemplate("Templates.Logic", 0, 0x01);
    ASSERT_TRUE(api.link->ProcessRequestUntilComplete(&plain));
    ASSERT_TRUE(api.link->ProcessRequestUntilComplete(&inTemplate));
    EXPECT_GT(plain.GetMenuData().GetCommands().GetCount(), 0u);
    EXPECT_TRUE(inTemplate.GetSuccess());
    EXPECT_EQ(inTemplate.GetMenuData().GetOptions(), 0x01);
    EXPECT_EQ(inTemplate.GetMenuData().GetCommands().GetCount(), 0u);

    ServerReqTagGetMenu missing("Plant.Nothing", 0, 0x01);
    ASSERT_TRUE(api.link->ProcessRequestUntilComplete(&missing));
    EXPECT_FALSE(missing.GetSuccess());
    std::string errors;
    missing.GetErrorText(errors);
    EXPECT_EQ(errors, "Tag 'Plant.Nothing', not found.\n");
}

// The flag byte travels only above link version 63.
TEST_F(TagRequests, MenuFlagOnlyAbove63)
{
    // 63 is the last version without the flag byte and 64 the first with it. A mismatch would
    // shift the menu options behind it, and the request would be misread.
    for (uint16_t version : {63, 64}) {
        SCOPED_TRACE(version);
        TestClient client(harness.Port(), version);
        ASSERT_TRUE(client.connected);
        CTagMenuData menu;
        menu.SetOptions(CTagMenuData::OptionConfigSummary);
        BinaryOutputBuffer body = TagBody("Plant.Valve", version);
        // The flag sits between the tag name and the menu options, so it has to be written before
        // SaveTagMenuRequest.
        if (version > 63)
            body << true;
        menu.SaveTagMenuRequest(version, body);
        Bytes reply;
        ASSERT_EQ(client.Request(25, body, reply), ReadStatus::Ok);
        ReplyInput in(reply, version);
        EXPECT_TRUE(SuccessBlock(in).success);
        // The object that wrote the request also loads the reply, so its options are afterwards
        // those the server reported.
        ASSERT_TRUE(menu.LoadTagMenuReply(version, in));
        EXPECT_TRUE(in.IsEOF());
        EXPECT_EQ(menu.GetOptions(), CTagMenuData::OptionConfigSummary);
    }
}

// --- Tag List ---------------------------------------------------------------------------

TEST_F(TagRequests, TagListGivesAFoldersChildrenOrRefusesAnyOtherTag)
{
    struct Case {
        char const* tag;
        bool success;
        char const* errors;
        std::vector<std::string> children; // "<name> <type>"
    } const cases[] = {
        {"Plant", true, "",
         {"Alarm AlarmTagDigital", "Flow InternalAnalog", "Level InternalAnalog", "Logic Program",
          "Other FakeTimerTag", "Valve FakeTimerTag"}},
        {"Plant.Flow", false, "Tag 'Plant.Flow', is not a folder tag.\n", {}},
        {"Plant.Nothing", false, "Tag 'Plant.Nothing', not found.\n", {}},
    };
    TestClient client(harness.Port());
    ASSERT_TRUE(client.connected);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.tag);
        Bytes reply;
        ASSERT_EQ(client.Request(22, TagBody(c.tag), reply), ReadStatus::Ok);
        ReplyInput in(reply, 69);
        SuccessBlock const block(in);
        EXPECT_EQ(block.success, c.success);
        EXPECT_EQ(block.errors, c.errors);
        CTagList list;
        // The list is loaded for refused tags as well: it must come out empty and leave nothing
        // unread.
        list.Load(69, in);
        EXPECT_TRUE(in.IsEOF());
        std::vector<std::string> children;
        for (auto const& tag : list.GetTags())
            children.push_back(tag.m_Name + " " + tag.m_TypeName);
        // Sorting makes the comparison independent of the order in which the server lists the
        // children; the expected names are written in sorted order.
        std::sort(children.begin(), children.end());
        EXPECT_EQ(children, c.children);
    }
}

// --- Tag Properties ---------------------------------------------------------------------

BinaryOutputBuffer PropertiesBody(std::string const& tag, uint8_t kind, std::vector<uint32_t> const& ids)
{
    BinaryOutputBuffer out = TagBody(tag);
    out << kind;
    // Kinds 2 and 3 ask about given ids and carry a 32-bit count followed by the ids. For kind 1,
    // which lists the properties, the body ends after the kind byte and ids is ignored.
    if (kind == 2 || kind == 3) {
        out << static_cast<uint32_t>(ids.size());
        for (uint32_t id : ids)
            out << id;
    }
    return out;
}

// Goes through the three kinds in turn: kind 1 lists the properties, and the ids found there are
// used to ask for their values (kind 2) and their names (kind 3).
TEST_F(TagRequests, TagPropertiesListsReadsValuesAndNames)
{
    TestClient client(harness.Port());
    ASSERT_TRUE(client.connected);
    Bytes reply;

    ASSERT_EQ(client.Request(31, PropertiesBody("Plant.Flow", 1, {}), reply), ReadStatus::Ok);
    ReplyInput listed(reply, 69);
    ASSERT_TRUE(SuccessBlock(listed).success);
    CTagPropertyList list;
    ASSERT_TRUE(list.LoadPropertyList(69, listed, static_cast<CTagPropertyList::PropertyAttributes>(5)));
    EXPECT_TRUE(listed.IsEOF());
    ASSERT_GT(list.GetCount(), 3u);
    EXPECT_EQ(list.GetProperties()[0].m_Id, 1u);
    EXPECT_EQ(list.GetProperties()[0].m_Description, "Item Canonical DataType");

    // Values and names of the listed ids, in the order asked.
    std::vector<uint32_t> ids;
    // Using the ids the server has just listed avoids a fixed list here and keeps position i of
    // the later replies in step with property i.
    for (auto const& property : list.GetProperties())
        ids.push_back(property.m_Id);
    ASSERT_EQ(client.Request(31, PropertiesBody("Plant.Flow", 2, ids), reply), ReadStatus::Ok);
    ReplyInput values(reply, 69);
    ASSERT_TRUE(SuccessBlock(values).success);
    uint32_t count = 0;
    values >> count;
    ASSERT_EQ(count, ids.size());
    // The values have no ids beside them, so the count and a clean end of the reply are what can
    // be checked; what they contain depends on the tag.
    for (uint32_t i = 0; i < count; ++i) {
        CValue value;
        ASSERT_TRUE(value.LoadValue(69, values));
    }
    EXPECT_TRUE(values.IsEOF());

    ASSERT_EQ(client.Request(31, PropertiesBody("Plant.Flow", 3, ids), reply), ReadStatus::Ok);
    ReplyInput names(reply, 69);
    ASSERT_TRUE(SuccessBlock(names).success);
    names >> count;
    ASSERT_EQ(count, ids.size());
    std::vector<std::string> read(count);
    for (std::string& name : read)
        names >> name;
    EXPECT_TRUE(names.IsEOF());
    // A listed property may have no item id; those are passed over, and the others must have the
    // same name in both replies.
    for (size_t i = 0; i < ids.size(); ++i)
        if (!list.GetProperties()[i].m_ItemId.empty())
            EXPECT_EQ(read[i], list.GetProperties()[i].m_ItemId) << ids[i];
}

TEST_F(TagRequests, TagPropertiesFailureRepliesTheSuccessBlockAlone)
{
    TestClient client(harness.Port());
    ASSERT_TRUE(client.connected);
    for (uint8_t kind : {1, 2, 3}) {
        SCOPED_TRACE(static_cast<int>(kind));
        Bytes reply;
        // The ids 1 and 5 are sent with kinds 2 and 3. Because the tag is not found, not even a
        // count of 0 follows the success block, so a client must check the flag before reading on.
        ASSERT_EQ(client.Request(31, PropertiesBody("Plant.Nothing", kind, {1, 5}), reply), ReadStatus::Ok);
        ReplyInput in(reply, 69);
        SuccessBlock const block(in);
        EXPECT_FALSE(block.success);
        EXPECT_EQ(block.errors, "Tag 'Plant.Nothing', not found.\n");
        EXPECT_TRUE(in.IsEOF());
    }
}

// The largest accepted number of ids is 65,535. One more, or a kind outside 1 to 3, closes the
// link, and the reason is found in the server's log.
TEST_F(TagRequests, TagPropertiesReadingLimits)
{
    struct Case {
        char const* what;
        uint8_t kind;
        uint32_t ids;
        char const* closes; // the logged reason, null when read
    } const cases[] = {
        {"65,535 ids", 2, 65535, nullptr},
        {"65,536 ids", 2, 65536, "too many properties"},
        {"kind 4", 4, 0, "invalid request type"},
        {"kind 0", 0, 0, "invalid request type"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // The body is put together by hand because PropertiesBody writes a count just for kinds 2
        // and 3, while these cases also send one with kinds 0 and 4.
        Bytes body = BufferBytes(TagBody("Plant.Flow"));
        body.push_back(c.kind);
        PutLE(body, c.ids, 4);
        // For 65,536 the count is sent with no ids behind it, so the server has to refuse on the
        // count alone, before it waits for or reads any id.
        for (uint32_t i = 0; i < c.ids && c.ids < 65536; ++i)
            PutLE(body, 1, 4);
        TestClient client(harness.Port());
        ASSERT_TRUE(client.connected);
        Bytes reply;
        ReadStatus const status = client.Request(31, body, reply);
        if (c.closes == nullptr) {
            ASSERT_EQ(status, ReadStatus::Ok);
            ReplyInput in(reply, 69);
            ASSERT_TRUE(SuccessBlock(in).success);
            uint32_t count = 0;
            in >> count;
            EXPECT_EQ(count, c.ids);
            continue;
        }
        EXPECT_TRUE(ClosedWithoutReply(status));
        EXPECT_TRUE(harness.log.Has(c.closes)) << harness.log.All();
    }
}

// --- Tag Get 61131 Watch Data -----------------------------------------------------------

Bytes BlockBytes(CMemoryBlock const& block)
{
    // Copies the block into a byte vector, so that it can be compared with what came over the
    // link.
    unsigned char const* data = block.GetVMData();
    return Bytes(data, data + block.GetAllocatedDataLength());
}

TEST_F(TagRequests, WatchDataIsTheRunningProgramsMemory)
{
    // LoadProgram returns an error text; an empty one means that the program was loaded.
    ASSERT_EQ(LoadProgram("Plant.Logic"), "");
    // The memory is compared once the program has run: its first scan sets x
    // (the second global word) to Level + Limit, and nothing changes after it.
    CMemoryBlock global;
    CMemoryBlock constants;
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        CErrorLogToString errors;
        // Both blocks are replaced on each pass, so that nothing from an earlier read can be taken
        // for the current memory.
        global = CMemoryBlock();
        constants = CMemoryBlock();
        ASSERT_TRUE(db->ReadTagVMMemory("Plant.Logic", global, constants, errors)) << errors.GetErrorLog();
        Bytes const bytes = BlockBytes(global);
        // Bytes 4 to 7 are the second 32-bit word, lowest byte first: 31 DE 0B 00 is 0x000BDE31,
        // or 777777. The size is checked first because the block may still be shorter than eight
        // bytes.
        if (bytes.size() >= 8 && bytes[4] == 0x31 && bytes[5] == 0xDE && bytes[6] == 0x0B && bytes[7] == 0)
            break;
        // The limit of 60 seconds turns a program that never runs into a failure with a message
        // instead of an endless loop.
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the program never completed a scan";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GT(global.GetAllocatedDataLength(), 0u);
    ASSERT_GT(constants.GetAllocatedDataLength(), 0u);

    TestClient client(harness.Port());
    ASSERT_TRUE(client.connected);
    for (bool withConstants : {true, false}) {
        SCOPED_TRACE(withConstants);
        BinaryOutputBuffer body = TagBody("Plant.Logic");
        body << withConstants;
        Bytes reply;
        ASSERT_EQ(client.Request(68, body, reply), ReadStatus::Ok);
        ReplyInput in(reply, 69);
        ASSERT_TRUE(SuccessBlock(in).success);
        std::vector<Bytes> blocks;
        // The reply does not say how many blocks it has. Each is a 32-bit length and that many
        // bytes, so reading goes on to the end of the input.
        while (!in.IsEOF()) {
            uint32_t length = 0;
            in >> length;
            Bytes bytes(length);
            if (length > 0)
                in.Read(bytes.data(), length);
            blocks.push_back(bytes);
        }
        // The global memory comes first and the constants second. Without the flag the global
        // block must stand alone, so a constants block sent anyway would make the lists differ.
        std::vector<Bytes> expected {BlockBytes(global)};
        if (withConstants)
            expected.push_back(BlockBytes(constants));
        EXPECT_EQ(blocks, expected);
    }
}

// Plant.Flow is an analog tag that runs no program. The refusal is the success block with its
// message and no memory block after it, even though the constants were asked for.
TEST_F(TagRequests, WatchDataNeedsATagWithAMachine)
{
    TestClient client(harness.Port());
    ASSERT_TRUE(client.connected);
    BinaryOutputBuffer body = TagBody("Plant.Flow");
    body << true;
    Bytes reply;
    ASSERT_EQ(client.Request(68, body, reply), ReadStatus::Ok);
    ReplyInput in(reply, 69);
    SuccessBlock const block(in);
    EXPECT_FALSE(block.success);
    EXPECT_EQ(block.errors, "Tag 'Plant.Flow', does not support a VM.\n");
    EXPECT_TRUE(in.IsEOF());
}

} // namespace ZV_TEST_FILE_ID
