/*
 * Sends tag-configuration requests to a server holding a small, known tag tree, then checks the
 * decoded reply and often the tree itself. The body builders write the request fields in wire
 * order for a link version, and the Read helpers take the reply apart in the same way and note
 * whether it was used up. TagTree::Run serves the tests that need only the handler's reply;
 * TagClient connections serve those about closed links, keep-alives and passwords. The gate and
 * the tag types registered here are global and shared by the tests, while each test builds its own
 * trees.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "BaseTag.h"
#include "DatabaseTag.h"
#include "DatabaseTagFolder.h"
#include "IODataSource.h"
#include "LinkedTagChanges.h"
#include "MetadataTagBase.h"
#include "MetadataTagType.h"
#include "PropertySet.h"
#include "SecuritySettingsAccessRights.h"
#include "ServerModule.h"
#include "TagConfigSummary.h"
#include "TagFile.h"
#include "TagFileCollection.h"
#include "TagFileList.h"
#include "TagConfiguration.h"
#include "TagPropertyEnumeration.h"
#include "TagRequestTestSupport.h"
#include "TextOutputString.h"
#include "ErrorLog.h"
#include "ClientAccessContext.h"
#include "ConfigurationLock.h"
#include "TaskQueueReq.h"
#include "ZVObjPropertyType.h"
#include "ZVObjPropertyTypePassword.h"
#include "ZVTagReferenceFilter.h"
#include "ZVTestTagTree.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace zvsvrtest;
using Rights = CSecuritySettingsAccessRights;

// Holds the answers of the gated tags' tasks until a test opens it.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    // Starts open, so a gated tag answers without waiting unless a test has closed the gate first.
    bool open = true;

    void Set(bool value)
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = value;
        // Closing the gate wakes the waiters too, but the predicate in Pass sends them back to
        // waiting.
        changed.notify_all();
    }
    void Pass()
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The wait gives up the mutex while it sleeps, so Set can get in from the test's thread.
        // The predicate is checked before the first sleep and after each wake-up, so an open gate
        // costs no wait and a spurious wake-up does not let a task through.
        changed.wait(lock, [this] { return open; });
    }
    static Gate& Get()
    {
        // Built on first use, and the language makes that safe between threads, so the test and
        // the tag's task share one gate.
        static Gate gate;
        return gate;
    }
};

// A source whose item-name addresses are of kind 4 with flags 0x21, and a
// data point naming a source whose run-time tag answers every other
// enumeration on its task with two choices, once the gate is open.
MetadataTagType g_EnumSource(g_ServerModule, "SvTagEnumSource", 100, MetadataTagBase(), nullptr, 0, nullptr, 0);
// The comma operator drops the result of the registration and yields true; the constant exists so
// that the call runs during static initialisation. It has to stay below g_EnumSource, because
// globals in one file are initialised from top to bottom.
bool const g_EnumSourceRegistered = (IODataSource::RegisterAddressMetadata(
                                         g_EnumSource,
                                         [](TagConfiguration const&, uint8_t& kind, uint8_t& flags) {
                                             // These two values come back as validation 4 and
                                             // scheme 0x21 in the AnswersOfTheDatabase test, so
                                             // both places change together.
                                             kind = 4;
                                             flags = 0x21;
                                             return true;
                                         }),
                                     true);
MetadataTagType g_EnumPoint(g_ServerModule, "SvTagEnumPoint", 100, MetadataTagBase(), ZVGetDriverType(), 0, nullptr,
                            0);
// The property types take g_EnumPoint in their constructors and so must follow it. TagTree sets
// this one to Plant.Src, which is how a point leads to the address metadata registered above.
CZVObjPropertyType g_EnumPointSource(g_EnumPoint, "IODataSource", 100, nullptr, 0, 0x1, CValue("", ET_STRING));
CZVObjPropertyType g_EnumPointItem(g_EnumPoint, "IOItemName", 100, nullptr, 0, 0x1, CValue("", ET_STRING));

class GatedTag : public CBaseTag {
public:
    explicit GatedTag(TagCreationContext& context) : CBaseTag(context) {}
    MetadataTagType const& GetMetadataTagType() const override { return g_EnumPoint; }
    bool GetPropertyEnum(TaskQueueReqTagGetPropertyEnum* request) override
    {
        // The wait comes before anything is added, so a closed gate holds back the whole answer
        // and not just part of it.
        Gate::Get().Pass();
        request->GetEnumeration().AddEnumValue(false, "First choice", "1");
        request->GetEnumeration().AddEnumValue(false, "Second choice", "2");
        return true;
    }
};
MetadataTagTypeCreatable g_EnumPointCreatable(
    g_EnumPoint, static_cast<TagIcon>(1),
    [](unsigned int version, unsigned int& configuration, unsigned int& data) {
        // The configuration size is the total of the memory layout less the base tag's part, for
        // the version asked about; the type declares no data size of its own.
        configuration = MetadataTagMemoryLayout(version, g_EnumPoint).GetTotalSize() - GetSizeOfTagBaseConfigStr(version);
        data = 0;
    },
    [](TagCreationContext& context) -> CBaseTag* { return new GatedTag(context); });

// A running database holding
//   Plant { Pump, Logic (a program referring to Plant.Pump), Src, Point (source Src) },
//   Other {}, T (template) { A }, L (linked to T: L.A)
struct TagTree : TagRequestServer {
    // Builds the tree first and starts the server last, so these additions need no configuration
    // lock. Order matters inside it as well: T becomes a template and gets its A before L is
    // linked to it, which is where L.A comes from.
    explicit TagTree(uint32_t rights = Rights::Full) : TagRequestServer(rights)
    {
        CDatabaseTagFolder* plant = AddTestFolder(*db, *db, "Plant");
        AddTestTag(*db, *plant, Type("InternalAnalog"), "Pump");
        CDatabaseTag* logic = AddTestTag(*db, *plant, Type("Program"), "Logic");
        TagFileContent source;
        // The reference to Plant.Pump is what makes a rename or move of Pump report Plant.Logic's
        // SourceCode as a changed file. Without it the checks for codes 4 and 5 would find an
        // empty list.
        std::string const text = "PROGRAM Main VAR x : LREAL; END_VAR x := %'Plant.Pump'; END_PROGRAM";
        source.SetNewContent(text.c_str(), static_cast<unsigned>(text.size()));
        logic->GetTagFiles()->FindCreateTagFile("SourceCode", 378)->UpdateContentMove(std::move(source));
        AddTestTag(*db, *plant, g_EnumSource, "Src");
        CDatabaseTag* point = AddTestTag(*db, *plant, g_EnumPoint, "Point");
        point->SetConfigurationProperty("IODataSource", CValue("Plant.Src", ET_STRING));
        AddTestFolder(*db, *db, "Other");
        CDatabaseTagFolder* templateFolder = AddTestFolder(*db, *db, "T");
        templateFolder->SetTemplateStatus(true);
        AddTestTag(*db, *templateFolder, Type("InternalAnalog"), "A");
        std::list<CDatabaseTag*> newTags;
        LinkedTagChanges changes;
        AddTestFolder(*db, *db, "L")->LinkToTemplateFolder(templateFolder, newTags, changes);
        db->LinkFoldersToTemplates(false);
        // EXPECT and not ASSERT, because a fatal gtest assertion cannot be used in a constructor.
        // Tests that need a running server check harness.started themselves.
        EXPECT_TRUE(Start());
    }

    // The whole configuration as the configuration file holds it.
    Bytes Saved()
    {
        // Tests compare two of these byte for byte to show that a refused request left no trace,
        // even in properties they do not look at one by one.
        BinaryOutputBuffer out(BinaryStringLength7Bit);
        db->SaveDatabaseConfig(out);
        return BufferBytes(out);
    }
};

// --- Tag Config Change -------------------------------------------------------

struct ChangeReply {
    bool success = false;
    std::string messages;
    std::string name;
    std::string fullName;
    CTagFileList files;
    LinkedTagChanges linked;
    // Set when the reader has used up the reply. A field the server sends but the helper does not
    // expect would leave bytes over and show up here.
    bool atEnd = false;
};

// Reads the fields in the order they are sent. At version 19 the reply ends after the full name,
// at 20 and 47 the file list follows, and at 48 or 69 the linked changes come after that. Parts
// that were not sent keep their empty defaults.
ChangeReply ReadChange(Bytes const& bytes, uint16_t version = 69)
{
    ChangeReply reply;
    ReplyReader in(bytes, version);
    reply.success = in.Success(reply.messages);
    in >> reply.name >> reply.fullName;
    if (version > 19)
        reply.files.LoadTagFiles(in);
    if (version >= 48)
        reply.linked.LoadLinkedTagChanges(in);
    reply.atEnd = in.AtEnd();
    return reply;
}

// The code is a signed 32-bit field, which lets the refusal test send -1.
BinaryOutputBuffer ChangeBody(std::string const& tag, int32_t code, std::string const& parameter,
                              uint16_t version = 69)
{
    BinaryOutputBuffer body = BodyAt(version);
    body << tag << code << parameter;
    return body;
}

// Each code reaches its operation with the tag name and parameter in the
// roles it gives them; the reply carries what the operation returned.
TEST(TagConfigChange, EachCodeReachesItsOperation)
{
    struct Case {
        int32_t code;
        char const* tag;
        char const* parameter;
        // Runs after the shared checks for success and a fully read reply, so each check states
        // only what is special to its code.
        std::function<void(TagTree&, ChangeReply const&)> check;
    };
    Case const cases[] = {
        {1, "Plant", "InternalAnalog",
         [](TagTree& tree, ChangeReply const& reply) {
             // The parameter of code 1 is a tag type, not a name. The server picks the name, so
             // the test takes it from the reply instead of expecting a fixed one.
             EXPECT_FALSE(reply.name.empty());
             EXPECT_EQ(reply.fullName, "Plant." + reply.name);
             // A failed ASSERT leaves only this lambda; the loop still goes on to the next case.
             ASSERT_NE(tree.Find(reply.fullName), nullptr);
             EXPECT_EQ(tree.Find(reply.fullName)->GetMetadataTagType(), &tree.Type("InternalAnalog"));
         }},
        {2, "Plant", "Sub",
         [](TagTree& tree, ChangeReply const& reply) {
             EXPECT_EQ(reply.fullName, "Plant.Sub");
             ASSERT_NE(tree.Find("Plant.Sub"), nullptr);
             // Codes 2 and 7 get the same folder and name here, and only the template status tells
             // their results apart.
             EXPECT_FALSE(tree.Find("Plant.Sub")->IsTemplateTag());
         }},
        {3, "Plant.Pump", "", [](TagTree& tree, ChangeReply const&) { EXPECT_EQ(tree.Find("Plant.Pump"), nullptr); }},
        {4, "Plant.Pump", "Motor",
         [](TagTree& tree, ChangeReply const& reply) {
             EXPECT_NE(tree.Find("Plant.Motor"), nullptr);
             EXPECT_EQ(tree.Find("Plant.Pump"), nullptr);
             EXPECT_TRUE(reply.files.IsTagFileInList("Plant.Logic", "SourceCode"));
         }},
        {5, "Plant.Pump", "Other",
         [](TagTree& tree, ChangeReply const& reply) {
             // The parameter is the target folder and the tag keeps its own name, so Plant.Pump
             // becomes Other.Pump.
             EXPECT_NE(tree.Find("Other.Pump"), nullptr);
             EXPECT_TRUE(reply.files.IsTagFileInList("Plant.Logic", "SourceCode"));
         }},
        {6, "Plant.Pump", "MaxScale := 250",
         [](TagTree& tree, ChangeReply const&) {
             // Starts at 0 so that a property that could not be read does not pass for 250.
             double value = 0;
             tree.Find("Plant.Pump")->GetPropertyValue(378, "MaxScale", value);
             EXPECT_EQ(value, 250.0);
         }},
        {7, "Plant", "Sub",
         [](TagTree& tree, ChangeReply const& reply) {
             EXPECT_EQ(reply.fullName, "Plant.Sub");
             ASSERT_NE(tree.Find("Plant.Sub"), nullptr);
             EXPECT_TRUE(tree.Find("Plant.Sub")->IsTemplateTag());
         }},
        {8, "Plant", "T",
         [](TagTree& tree, ChangeReply const& reply) {
             // The cast gives null both for a tag that is missing and for one that is not a
             // folder, so the next assertion covers the two.
             auto const* folder = dynamic_cast<CDatabaseTagFolder*>(tree.Find(reply.fullName));
             ASSERT_NE(folder, nullptr) << reply.fullName;
             EXPECT_EQ(folder->GetLinkedTemplateFolder(), tree.Find("T"));
             EXPECT_NE(tree.Find(reply.fullName + ".A"), nullptr);
         }},
        // Adds, deletes and renames in a template reach its linked folder.
        {1, "T", "InternalAnalog",
         [](TagTree&, ChangeReply const& reply) {
             ASSERT_EQ(reply.linked.GetChanges().size(), 1u);
             EXPECT_EQ(reply.linked.GetChanges()[0].m_Kind, LinkedTagChanges::ChangeCreate);
             EXPECT_EQ(reply.linked.GetChanges()[0].m_FirstName, "L");
             // A create names the linked folder and the new tag separately, here L and the name
             // from the reply. The delete below gives the tag's full name, L.A, in the first
             // field.
             EXPECT_EQ(reply.linked.GetChanges()[0].m_SecondName, reply.name);
         }},
        {3, "T.A", "",
         [](TagTree&, ChangeReply const& reply) {
             ASSERT_EQ(reply.linked.GetChanges().size(), 1u);
             EXPECT_EQ(reply.linked.GetChanges()[0].m_Kind, LinkedTagChanges::ChangeDelete);
             EXPECT_EQ(reply.linked.GetChanges()[0].m_FirstName, "L.A");
         }},
        {4, "T.A", "B",
         [](TagTree&, ChangeReply const& reply) {
             ASSERT_EQ(reply.linked.GetChanges().size(), 1u);
             EXPECT_EQ(reply.linked.GetChanges()[0].m_Kind, LinkedTagChanges::ChangeRename);
         }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + c.tag + " " + c.parameter);
        // Each case needs a new tree, since the operations undo each other's starting point: code
        // 3 deletes the Plant.Pump that code 4 renames.
        TagTree tree;
        DetachedRun const run = tree.Run(23, ChangeBody(c.tag, c.code, c.parameter));
        ASSERT_TRUE(run.read) << run.error;
        // Only a completed request has its whole reply ready to be parsed.
        ASSERT_EQ(run.result, ClientRequestComplete);
        ChangeReply const reply = ReadChange(run.reply);
        EXPECT_TRUE(reply.success) << reply.messages;
        EXPECT_TRUE(reply.atEnd);
        c.check(tree, reply);
    }
}

// Codes outside 1-8 and a client without Configure change nothing; the
// reply says why.
TEST(TagConfigChange, RefusalsChangeNothing)
{
    struct Case {
        int32_t code;
        uint32_t rights;
        char const* message;
    };
    Case const cases[] = {
        {0, Rights::Full, "Invalid configuration change request code 0\n"},
        {9, Rights::Full, "Invalid configuration change request code 9\n"},
        {-1, Rights::Full, "Invalid configuration change request code -1\n"},
        {3, Rights::Full & ~Rights::Configure,
         "Tag 'Plant.Pump', you do not have the access rights to make configuration changes.\n"},
    };
    // One tree serves all the cases because none may change it. The saved bytes are taken once, so
    // a change made by an early case would fail the later ones too.
    TagTree tree;
    Bytes const before = tree.Saved();
    for (Case const& c : cases) {
        SCOPED_TRACE(c.code);
        // The tag exists, and code 3 deletes it when sent with full rights, so the last case can
        // fail only for the missing Configure right.
        DetachedRun const run = tree.Run(23, ChangeBody("Plant.Pump", c.code, "Motor"), 69, c.rights);
        ASSERT_TRUE(run.read) << run.error;
        ChangeReply const reply = ReadChange(run.reply);
        EXPECT_FALSE(reply.success);
        EXPECT_EQ(reply.messages, c.message);
        EXPECT_TRUE(reply.atEnd);
        EXPECT_EQ(tree.Saved(), before);
    }
}

// The tag-file list goes only above link version 19, the linked changes from
// 48 on.
TEST(TagConfigChange, ReplyFollowsTheLinkVersion)
{
    // These are the versions on both sides of each limit, 19 and 20, then 47 and 48. Renaming T.A
    // gives the reply a linked change to carry, as L follows T.
    for (uint16_t version : {19, 20, 47, 48}) {
        SCOPED_TRACE(version);
        TagTree tree;
        DetachedRun const run = tree.Run(23, ChangeBody("T.A", 4, "B", version), version);
        ASSERT_TRUE(run.read) << run.error;
        ChangeReply const reply = ReadChange(run.reply, version);
        EXPECT_TRUE(reply.success) << reply.messages;
        EXPECT_TRUE(reply.atEnd);
        EXPECT_NE(tree.Find("T.B"), nullptr);
    }
}


// --- Tag Config Bulk Change --------------------------------------------------

BinaryOutputBuffer BulkBody(std::string const& folder, uint8_t code, std::string const& text)
{
    BinaryOutputBuffer body = BodyAt(69);
    // The name sent here is what error messages put in front of the position, as in
    // "clipboard(2,1-3)".
    body << folder << code << 378u << std::string("clipboard");
    // The text is the last field and goes in through Write with its size, unlike the strings
    // before it, which use the stream operator.
    body.Write(text.data(), static_cast<unsigned>(text.size()));
    return body;
}

struct BulkReply {
    bool success = false;
    std::string messages;
    std::string name;
    bool atEnd = false;
};

BulkReply ReadBulk(Bytes const& bytes)
{
    BulkReply reply;
    ReplyReader in(bytes, 69);
    reply.success = in.Success(reply.messages);
    in >> reply.name;
    // Loaded only to move the reader past it, so that atEnd says something about the whole reply;
    // the content is not kept.
    LinkedTagChanges linked;
    linked.LoadLinkedTagChanges(in);
    reply.atEnd = in.AtEnd();
    return reply;
}

TEST(TagConfigBulkChange, PasteTakesTheWholeTextOrNothing)
{
    TagTree tree;
    Bytes const before = tree.Saved();
    // The faulty second line stands between two valid ones. Alpha shows that what came before the
    // error is not kept, and Gamma that reading does not carry on after it.
    DetachedRun run = tree.Run(41, BulkBody("Plant", 1, "InternalAnalog Alpha;\n42;\nInternalAnalog Gamma;\n"));
    ASSERT_TRUE(run.read) << run.error;
    BulkReply reply = ReadBulk(run.reply);
    EXPECT_FALSE(reply.success);
    // The text's name and the place of the error within it.
    EXPECT_EQ(reply.messages.rfind("clipboard(2,1-3): error", 0), 0u) << reply.messages;
    EXPECT_EQ(tree.Find("Plant.Gamma"), nullptr);
    EXPECT_EQ(tree.Find("Plant.Alpha"), nullptr);
    EXPECT_EQ(tree.Saved(), before);

    // The same tree can be used again because the refused paste left no Alpha behind to clash with
    // this one.
    run = tree.Run(41, BulkBody("Plant", 1, "InternalAnalog Alpha;\nInternalAnalog Gamma;\n"));
    ASSERT_TRUE(run.read) << run.error;
    reply = ReadBulk(run.reply);
    EXPECT_TRUE(reply.success) << reply.messages;
    // With several tags pasted, the reply names the first.
    EXPECT_EQ(reply.name, "Alpha");
    EXPECT_TRUE(reply.atEnd);
    EXPECT_NE(tree.Find("Plant.Alpha"), nullptr);
    EXPECT_NE(tree.Find("Plant.Gamma"), nullptr);
}

// A restore that succeeds asks for one save at once; a refused one and an
// unknown code ask for none.
TEST(TagConfigBulkChange, RestoreSavesOnceAndOtherCodesAreRefused)
{
    TagTree tree;
    CTextOutputString whole;
    CTagConfigSummary summary;
    CErrorLogToString errors;
    // The database's own text is the input for all three requests, so the first two are refused
    // for the right or the code and not for bad content.
    ASSERT_TRUE(tree.db->CopyContent("", 378, false, whole, summary, errors)) << errors.GetErrorLog();

    DetachedRun run = tree.Run(41, BulkBody("", 2, whole.GetString()), 69, Rights::Full & ~Rights::Configure);
    ASSERT_TRUE(run.read) << run.error;
    BulkReply reply = ReadBulk(run.reply);
    EXPECT_FALSE(reply.success);
    EXPECT_EQ(reply.messages, "You do not have the access rights to restore database configuration.\n");

    run = tree.Run(41, BulkBody("", 3, whole.GetString()));
    ASSERT_TRUE(run.read) << run.error;
    reply = ReadBulk(run.reply);
    EXPECT_FALSE(reply.success);
    EXPECT_EQ(reply.messages, "Invalid bulk configuration request code 3\n");
    // The log keeps its lines for the whole test, so this has to be checked before the restore
    // that succeeds. Zero here is what ties the single save counted at the end to that restore.
    EXPECT_EQ(tree.harness.log.Count("Trigger database save"), 0);

    run = tree.Run(41, BulkBody("", 2, whole.GetString()));
    ASSERT_TRUE(run.read) << run.error;
    reply = ReadBulk(run.reply);
    EXPECT_TRUE(reply.success) << reply.messages;
    EXPECT_NE(tree.Find("Plant.Pump"), nullptr);
    EXPECT_EQ(tree.harness.log.Count("Trigger database save"), 1);
}

// --- Tag Get Config Properties and Tag Set Properties ------------------------

TEST(TagGetConfigProperties, SummaryFromLinkVersion11)
{
    TagTree tree;
    // Version 10 is the last without the summary and 11 the first with it. The request only reads,
    // so one tree does for all three.
    for (uint16_t version : {10, 11, 69}) {
        SCOPED_TRACE(version);
        BinaryOutputBuffer body = BodyAt(version);
        body << std::string("Plant.Pump");
        DetachedRun const run = tree.Run(26, body, version);
        ASSERT_TRUE(run.read) << run.error;
        ReplyReader in(run.reply, version);
        std::string messages;
        EXPECT_TRUE(in.Success(messages)) << messages;
        CPropertySet properties;
        // Fatal on failure, because the help path and the summary can be found only if the reader
        // stands right behind the properties.
        ASSERT_TRUE(properties.Load(version, in));
        EXPECT_FALSE(properties.IsEmpty());
        std::string help;
        in >> help;
        EXPECT_EQ(help, "/drivers/core/internal-analog.html");
        if (version >= 11) {
            // The summary's content is not checked. Loading it takes the reader to the end, and at
            // version 10 the end must be reached without it.
            CTagConfigSummary summary;
            summary.LoadConfigSummary(version, in);
        }
        EXPECT_TRUE(in.AtEnd());
    }
}

// The declared count and the number of properties really written are separate, so a test can send
// a count of -1 or 513 with nothing behind it. Repeated properties all set 250, so the result is
// the same for 1 and for 512.
BinaryOutputBuffer SetBody(int32_t count, unsigned written, std::string const& name = "MaxScale")
{
    BinaryOutputBuffer body = BodyAt(69);
    body << std::string("Plant.Pump") << count;
    for (unsigned i = 0; i < written; ++i) {
        body << name;
        CValue(250.0).SaveValue(69, body);
    }
    return body;
}

TEST(TagSetProperties, CountsAndNamesAtTheirLimits)
{
    struct Case {
        char const* name;
        int32_t count;
        unsigned written;
        std::string property;
        // Whether the body could be read at all, as opposed to success, which is the status in the
        // reply. A name of 32 characters is read but matches no property, so it gives true and
        // false; one of 33 fails in the reading.
        bool read;
        bool success;
        char const* error; // what stops the reading
    };
    Case const cases[] = {
        {"none", 0, 0, "MaxScale", true, false, ""},
        {"one", 1, 1, "MaxScale", true, true, ""},
        {"512", 512, 512, "MaxScale", true, true, ""},
        {"513", 513, 513, "MaxScale", false, false, "too many properties"},
        {"negative", -1, 0, "MaxScale", false, false, "negative property count"},
        {"name of 32", 1, 1, std::string(32, 'n'), true, false, ""},
        {"name of 33", 1, 1, std::string(33, 'n'), false, false, "string too long"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TagTree tree;
        Bytes const before = tree.Saved();
        DetachedRun const run = tree.Run(27, SetBody(c.count, c.written, c.property));
        EXPECT_EQ(run.read, c.read);
        EXPECT_EQ(run.error, c.error);
        double value = 0;
        tree.Find("Plant.Pump")->GetPropertyValue(378, "MaxScale", value);
        // Checks both directions at once: 250 must be there when success is expected and must not
        // be there otherwise.
        EXPECT_EQ(value == 250.0, c.success);
        // A body that could not be read has no reply to parse, so the unchanged configuration is
        // the last thing to check.
        if (!run.read) {
            EXPECT_EQ(tree.Saved(), before);
            continue;
        }
        ReplyReader in(run.reply, 69);
        std::string messages;
        EXPECT_EQ(in.Success(messages), c.success) << messages;
        EXPECT_TRUE(in.AtEnd());
        // Setting no properties counts as a failure, yet comes with no message and changes
        // nothing.
        if (c.count == 0) {
            EXPECT_EQ(messages, "");
            EXPECT_EQ(tree.Saved(), before);
        }
    }
}

// A station with a log-on password.
MetadataTagType g_CfgStation(g_ServerModule, "SvCfgStation", 100, MetadataTagBase(), nullptr, 0, nullptr, 0);
// Must stay below g_CfgStation, which its constructor takes.
CZVObjPropertyTypePassword g_CfgStationPassword(g_CfgStation, "Password", 100, nullptr, 0, 0x1);

// A client that writes back the mask it read for a password, with Tag Set
// Properties or a configuration edit, keeps the password the tag had.
TEST(TagSetProperties, TheMaskWrittenBackKeepsThePassword)
{
    struct Case {
        char const* name;
        uint16_t type;
        // Adds the request's own fields to a body the client has already begun for its link
        // version.
        std::function<void(BinaryOutputBuffer&)> body;
    };
    Case const cases[] = {
        {"Tag Set Properties", 27,
         [](BinaryOutputBuffer& body) {
             body << std::string("Vault.Station") << int32_t {1} << std::string("Password");
             CValue(CDatabase::kMaskedPassword, ET_WSTRING).SaveValue(69, body);
         }},
        {"configuration edit", 23,
         [](BinaryOutputBuffer& body) {
             // This case spells the mask out instead of using kMaskedPassword, so a change to that
             // constant has to be made here as well.
             body << std::string("Vault.Station") << int32_t {6} << std::string("Password := '********'");
         }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TagTree tree;
        {
            // The database is already running, so tags are added under the configuration write
            // lock, unlike in the TagTree constructor. The block ends the lock before the password
            // is set and the client sends its request.
            CConfigurationWriteLock lock(tree.db->GetTagManager().GetConfigurationLock());
            CDatabaseTagFolder* vault = AddTestFolder(*tree.db, *tree.db, "Vault");
            ASSERT_NE(vault, nullptr);
            ASSERT_NE(AddTestTag(*tree.db, *vault, g_CfgStation, "Station"), nullptr);
        }
        std::string const names[] = {"Password"};
        CValue const values[] = {CValue("s3cret-of-the-station", ET_WSTRING)};
        CErrorLogToString errors;
        ASSERT_TRUE(tree.db->SetTagConfigProps(CClientAccessContext("engineer", Rights::Full), "Vault.Station", 1,
                                               names, values, errors))
            << errors.GetErrorLog();
        std::string before;
        tree.Find("Vault.Station")->GetPropertyValue(CDatabaseTag::kDatabaseVersion, "Password", before);
        // Without this, a password that was never stored would make the comparison at the end
        // pass, empty against empty.
        ASSERT_FALSE(before.empty());

        TagClient client(tree.harness.Port(), 69);
        ASSERT_TRUE(client.ok);
        BinaryOutputBuffer body = client.Body();
        c.body(body);
        Bytes reply;
        ASSERT_TRUE(client.Request(c.type, BufferBytes(body), reply));
        ReplyReader in(reply, 69);
        std::string messages;
        EXPECT_TRUE(in.Success(messages)) << messages;

        std::string after;
        tree.Find("Vault.Station")->GetPropertyValue(CDatabaseTag::kDatabaseVersion, "Password", after);
        EXPECT_EQ(after, before);
    }
}

// A count the handler refuses closes the connection without a reply; the
// server goes on serving others.
TEST(TagSetProperties, TooManyPropertiesClosesTheLink)
{
    TagTree tree;
    ASSERT_TRUE(tree.harness.started);
    TagClient refused(tree.harness.Port(), 69);
    ASSERT_TRUE(refused.ok);
    Bytes reply;
    // The body says 513 and holds no property at all, so the reason expected in the log can only
    // come from the check of the count, made before any property is read.
    EXPECT_FALSE(refused.Request(27, SetBody(513, 0), reply));
    EXPECT_TRUE(tree.harness.log.WaitFor("too many properties"));

    TagClient other(tree.harness.Port(), 69);
    ASSERT_TRUE(other.ok);
    ASSERT_TRUE(other.Request(27, SetBody(1, 1), reply));
    ReplyReader in(reply, 69);
    std::string messages;
    EXPECT_TRUE(in.Success(messages)) << messages;
}

// --- Tag Config Property Enum ------------------------------------------------

BinaryOutputBuffer EnumBody(uint16_t version, std::string const& tag, std::string const& property, uint8_t kind,
                            std::string const& value = "")
{
    BinaryOutputBuffer body = BodyAt(version);
    body << tag << property;
    // The filter is sent from version 11 on. Leaving it out at version 10 matters, since the value
    // and the kind would otherwise be read from the wrong place.
    if (version > 10)
        CZVTagReferenceFilter().SaveFilter(version, body);
    body << value << kind;
    return body;
}

struct EnumReply {
    // Starts at 99 because 0 is a real result, so a reply that was not read cannot look like a
    // good one.
    uint8_t result = 99;
    std::string text;
    uint8_t validation = 0;
    uint8_t scheme = 0;
    CTagPropertyEnumeration enumeration;
    bool atEnd = false;
};

EnumReply ReadEnum(Bytes const& bytes, uint16_t version, uint8_t kind)
{
    EnumReply reply;
    ReplyReader in(bytes, version);
    in >> reply.result >> reply.text;
    // The reply does not say which form it has, so the caller passes the kind it asked for. Kind 2
    // gets two bytes, the others an enumeration, and the fields of the other form keep their
    // defaults, which the tests rely on.
    if (kind == 2)
        in >> reply.validation >> reply.scheme;
    else
        reply.enumeration.LoadEnumeration(version, in);
    reply.atEnd = in.AtEnd();
    return reply;
}

// What the database answers itself comes back at once, with its text.
TEST(TagConfigPropertyEnum, AnswersOfTheDatabase)
{
    struct Case {
        uint16_t version;
        char const* tag;
        char const* property;
        uint8_t kind;
        uint8_t result;
        uint8_t validation;
        uint8_t scheme;
        char const* text;
    };
    Case const cases[] = {
        {69, "Plant.Point", "IOItemName", 2, 0, 4, 0x21, ""},
        {10, "Plant.Point", "IOItemName", 2, 0, 4, 0x21, ""},
        {69, "Plant.Nothing", "IOItemName", 2, 5, 0, 0, "Tag 'Plant.Nothing', not found.\n"},
        {69, "T.A", "Units", 0, 1, 0, 0,
         "Browse for 'Units', not currently supported for a tag in a template folder.\n"},
    };
    TagTree tree;
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " at " + std::to_string(c.version));
        DetachedRun const run = tree.Run(34, EnumBody(c.version, c.tag, c.property, c.kind), c.version);
        ASSERT_TRUE(run.read) << run.error;
        // Complete straight after the run means that the answer did not have to wait for the tag's
        // task.
        ASSERT_EQ(run.result, ClientRequestComplete);
        EnumReply const reply = ReadEnum(run.reply, c.version, c.kind);
        EXPECT_EQ(reply.result, c.result);
        EXPECT_EQ(reply.text, c.text);
        EXPECT_EQ(reply.validation, c.validation);
        EXPECT_EQ(reply.scheme, c.scheme);
        EXPECT_TRUE(reply.enumeration.GetEnumValues().empty());
        EXPECT_TRUE(reply.atEnd);
    }
}

// A question for the tag's task: the link sends keep-alives (every 100 ms
// here instead of every 5 s) while the task holds its answer, then the reply
// with the task's enumeration.
TEST(TagConfigPropertyEnum, TheTasksAnswerCompletesTheRequestLater)
{
    TagTree tree;
    ASSERT_TRUE(tree.harness.started);
    tree.harness.server.SetClientKeepAliveIntervalMs(100);
    TagClient client(tree.harness.Port(), 69);
    ASSERT_TRUE(client.ok);
    // Closed before the request goes out; otherwise the task could answer before the first
    // keep-alive is due.
    Gate::Get().Set(false);
    // Sent through the inner framing client, so that the keep-alive can be read as a frame of its
    // own. The sequence number is raised here and used again below to match the reply.
    ASSERT_TRUE(client.client.SendRequest(++client.sequence, 34, BufferBytes(EnumBody(69, "Plant.Point", "IOItemName", 0))));
    Frame frame;
    ReadStatus const first = client.client.ReadFrame(frame);
    // Opened before the result of the read is asserted. A failing ASSERT leaves the test, and with
    // the gate still shut the task would stay blocked and later tests would find the shared gate
    // closed.
    Gate::Get().Set(true);
    ASSERT_EQ(first, ReadStatus::Ok);
    // A keep-alive is a frame of type 1000 without a body.
    EXPECT_EQ(frame.type, 1000);
    EXPECT_EQ(frame.length, 0u);
    int keepAlives = 0;
    // More keep-alives may arrive before the reply, so this read takes a counter for them.
    ASSERT_EQ(client.client.ReadReply(frame, client.sequence, keepAlives), ReadStatus::Ok);
    ASSERT_EQ(frame.type, 34);
    EnumReply const reply = ReadEnum(frame.body, 69, 0);
    EXPECT_EQ(reply.result, 0);
    EXPECT_EQ(reply.text, "");
    ASSERT_EQ(reply.enumeration.GetEnumValues().size(), 2u);
    EXPECT_EQ(reply.enumeration.GetEnumValues().front().m_DisplayText, "First choice");
    EXPECT_TRUE(reply.atEnd);
}

// --- Tag Copy Config ---------------------------------------------------------

struct CopyReply {
    bool success = false;
    std::string messages;
    std::string text;
    bool atEnd = false;
};

CopyReply Copy(TagTree& tree, uint16_t version, bool includeData, uint32_t requested)
{
    BinaryOutputBuffer body = BodyAt(version);
    body << std::string("Plant.Pump");
    // The flag is sent from version 47 and the requested version from 54. At 46 neither goes out
    // and both arguments are ignored; at 50 only the flag would be sent.
    if (version > 46)
        body << includeData;
    if (version >= 54)
        body << requested;
    DetachedRun const run = tree.Run(24, body, version);
    CopyReply reply;
    // This function returns a value, so it cannot use ASSERT, which needs a void function.
    EXPECT_TRUE(run.read) << run.error;
    ReplyReader in(run.reply, version);
    reply.success = in.Success(reply.messages);
    in >> reply.text;
    CTagConfigSummary summary;
    summary.LoadConfigSummary(version, in);
    reply.atEnd = in.AtEnd();
    return reply;
}

TEST(TagCopyConfig, VersionAndSavedData)
{
    TagTree tree;
    // The text that the two calls below must reproduce exactly.
    CopyReply const current = Copy(tree, 69, false, 378);
    EXPECT_TRUE(current.success) << current.messages;
    EXPECT_TRUE(current.atEnd);
    EXPECT_NE(current.text.find("Pump"), std::string::npos) << current.text;
    EXPECT_EQ(current.text.find("SavedDataState"), std::string::npos) << current.text;

    // A client that sends neither flag nor version, and one asking for a
    // version above the database's, get the database's text without data.
    EXPECT_EQ(Copy(tree, 46, false, 0).text, current.text);
    EXPECT_EQ(Copy(tree, 69, false, 400).text, current.text);

    CopyReply const withData = Copy(tree, 69, true, 378);
    EXPECT_TRUE(withData.success) << withData.messages;
    EXPECT_NE(withData.text.find("SavedDataState"), std::string::npos) << withData.text;
}

// --- Tag Template and Tag Template Set Prop Override -------------------------

BinaryOutputBuffer TemplateBody(std::string const& folder, uint8_t operation, std::string const& templateName = "")
{
    BinaryOutputBuffer body = BodyAt(69);
    body << folder << operation << templateName;
    return body;
}

TEST(TagTemplate, OperationsReachTheirDatabaseOperation)
{
    struct Case {
        uint8_t operation;
        char const* folder;
        char const* templateName;
        std::function<void(TagTree&)> check;
    };
    // The cases for operations 3 and 4 capture this by reference, so it has to be declared before
    // the table and outlive the checks.
    auto folder = [](TagTree& tree, char const* name) { return dynamic_cast<CDatabaseTagFolder*>(tree.Find(name)); };
    Case const cases[] = {
        {1, "Other", "", [](TagTree& tree) { EXPECT_TRUE(tree.Find("Other")->IsTemplateTag()); }},
        {2, "T", "", [](TagTree& tree) { EXPECT_FALSE(tree.Find("T")->IsTemplateTag()); }},
        {3, "Other", "T",
         [&](TagTree& tree) {
             EXPECT_EQ(folder(tree, "Other")->GetLinkedTemplateFolder(), tree.Find("T"));
             EXPECT_NE(tree.Find("Other.A"), nullptr);
         }},
        {4, "L", "",
         [&](TagTree& tree) {
             EXPECT_EQ(folder(tree, "L")->GetLinkedTemplateFolder(), nullptr);
             // Unlinking ends the tie to the template but leaves the tags that came from it.
             EXPECT_NE(tree.Find("L.A"), nullptr);
         }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.operation);
        TagTree tree;
        if (c.operation == 2) {
            // A template with linked folders stays one; free T first.
            CErrorLogToString errors;
            // Done directly on the database and not with operation 4, so a fault in that request
            // does not fail this case too.
            ASSERT_TRUE(tree.db->UnLinkFolderFromTemplate(CClientAccessContext("admin", Rights::Full), "L", errors));
        }
        DetachedRun const run = tree.Run(79, TemplateBody(c.folder, c.operation, c.templateName));
        ASSERT_TRUE(run.read) << run.error;
        ReplyReader in(run.reply, 69);
        std::string messages;
        EXPECT_TRUE(in.Success(messages)) << messages;
        EXPECT_TRUE(in.AtEnd());
        c.check(tree);
    }
}

// An unknown operation ends that link as a protocol error with the reason
// logged; the server goes on serving other links.
TEST(TagTemplate, UnknownOperationClosesOnlyThatLink)
{
    TagTree tree;
    ASSERT_TRUE(tree.harness.started);
    TagClient refused(tree.harness.Port(), 69);
    // Connected before the bad request is sent, so its later success shows that a link already
    // open survives, not just that new ones are accepted.
    TagClient other(tree.harness.Port(), 69);
    ASSERT_TRUE(refused.ok && other.ok);
    Bytes reply;
    // Operation 5 is the first above the four that the test before this one covers.
    EXPECT_FALSE(refused.Request(79, TemplateBody("Other", 5), reply));
    EXPECT_TRUE(tree.harness.log.WaitFor("invalid template operation"));
    ASSERT_TRUE(other.Request(79, TemplateBody("Other", 1), reply));
    ReplyReader in(reply, 69);
    std::string messages;
    EXPECT_TRUE(in.Success(messages)) << messages;
    EXPECT_TRUE(tree.Find("Other")->IsTemplateTag());
}

// The reply carries the property's value after the change: the local one
// while overridden, the template's again when the override is dropped.
TEST(TagTemplateSetPropOverride, ReturnsTheResultingValue)
{
    TagTree tree;
    CClientAccessContext const admin("admin", Rights::Full);
    CErrorLogToString errors;
    ASSERT_TRUE(tree.db->SetTagConfigProp(admin, "T.A", "MaxScale", CValue(50.0), errors)) << errors.GetErrorLog();

    // Sends one override request and returns the value that follows the status in the reply, so
    // each call below both makes the change and reads its result.
    auto overrideProperty = [&](bool flag) {
        BinaryOutputBuffer body = BodyAt(69);
        body << std::string("L.A") << std::string("MaxScale") << flag;
        DetachedRun const run = tree.Run(80, body);
        EXPECT_TRUE(run.read) << run.error;
        ReplyReader in(run.reply, 69);
        std::string messages;
        EXPECT_TRUE(in.Success(messages)) << messages;
        CValue value;
        EXPECT_TRUE(value.LoadValue(69, in));
        EXPECT_TRUE(in.AtEnd());
        return value.GetLREAL();
    };
    // Turning the override on keeps the template's 50 as the first local value. The local value
    // then becomes 70, so the 50 returned when the override is dropped can only be the template's,
    // not a local one left over.
    EXPECT_EQ(overrideProperty(true), 50.0);
    ASSERT_TRUE(tree.db->SetTagConfigProp(admin, "L.A", "MaxScale", CValue(70.0), errors)) << errors.GetErrorLog();
    EXPECT_EQ(overrideProperty(false), 50.0);
}

} // namespace ZV_TEST_FILE_ID
