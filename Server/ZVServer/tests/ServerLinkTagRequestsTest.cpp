#include <gtest/gtest.h>

#include <list>
#include <string>

#include "DatabaseTag.h"
#include "DatabaseTagFolder.h"
#include "LinkedTagChanges.h"
#include "SecuritySettingsAccessRights.h"
#include "ServerLinkTestSupport.h"
#include "ServerReqLogon.h"
#include "ServerReqTagCopyConfig.h"
#include "ServerReqTagFileRead.h"
#include "ServerReqTagFileReadGraphicPage.h"
#include "ServerReqTagTemplate.h"
#include "ServerReqTagTemplateSetPropOverride.h"
#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "TagFile.h"
#include "TagFileCollection.h"
#include "TagRequestTestSupport.h"
#include "ZVSecureWString.h"
#include "ZVTestTagTree.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace zvsvrtest;
using Rights = CSecuritySettingsAccessRights;

// The client library's tag file and template requests against the server:
// Plant { Page (a graphic page with its drawing) }, Other {},
// T (template) { A }, L (linked to T: L.A).
struct ClientTagRequests : ::testing::Test {
    TagRequestServer server {Rights::Full};
    std::unique_ptr<ClientApiLink> client;

    ClientTagRequests()
    {
        CDatabase& db = *server.db;
        CDatabaseTagFolder* plant = AddTestFolder(db, db, "Plant");
        CDatabaseTag* page = AddTestTag(db, *plant, *server.harness.drivers.FindCreatableTagType("GUIGraphic"), "Page");
        TagFileContent drawing;
        drawing.SetNewContent("pump drawing", 12);
        page->GetTagFiles()->FindCreateTagFile("Graphic", 378)->UpdateContentMove(std::move(drawing));
        AddTestFolder(db, db, "Other");
        CDatabaseTagFolder* templateFolder = AddTestFolder(db, db, "T");
        templateFolder->SetTemplateStatus(true);
        AddTestTag(db, *templateFolder, *server.harness.drivers.FindCreatableTagType("InternalAnalog"), "A");
        std::list<CDatabaseTag*> newTags;
        LinkedTagChanges changes;
        AddTestFolder(db, db, "L")->LinkToTemplateFolder(templateFolder, newTags, changes);
        db.LinkFoldersToTemplates(false);
        EXPECT_TRUE(server.Start());
        EXPECT_TRUE(server.harness.started);
        client = std::make_unique<ClientApiLink>(server.harness.Port());
        EXPECT_TRUE(client->ConnectAndNegotiate()) << client->log.All();
    }

    bool Process(CServerReq& request) { return client->link->ProcessRequestUntilComplete(&request); }
};

// Tag Config Bulk Change (41), paste code 1: the text is the rest of the
// body, so it knows no string limit (Tag Config Change, 23, takes bodies of
// 64 KB at most).
class PasteRequest : public ServerReqTag {
public:
    PasteRequest(std::string folder, std::string text) : ServerReqTag(0, std::move(folder)), m_Text(std::move(text)) {}
    uint16_t GetType() const override { return 41; }
    char const* GetTypeName() const override { return "Tag Config Bulk Change"; }
    bool SaveRequest(uint16_t, CBinaryOutput& out) override
    {
        out << m_TagName << uint8_t {1} << uint32_t {378} << std::string("copy");
        out.Write(m_Text.data(), static_cast<unsigned>(m_Text.size()));
        return true;
    }
    bool LoadReply(uint16_t, uint32_t, CBinaryInput& in) override
    {
        ReadSuccessFlagAndErrorLog(in);
        in >> m_FirstName;
        m_bComplete = true;
        return true;
    }
    std::string m_FirstName;

private:
    std::string m_Text;
};

// The text of a copied tree longer than the general string limit of the
// binary streams reaches the client whole; a text of that size can be
// pasted back.
TEST(ClientTagCopyConfig, ATreeAboveTheStringLimitIsReadWhole)
{
    TagRequestServer server {Rights::Full};
    CDatabase& db = *server.db;
    CDatabaseTagFolder* big = AddTestFolder(db, db, "Big");
    AddTestFolder(db, db, "Again");
    std::string const padding(190, 'x');
    constexpr int count = 6000;
    for (int i = 0; i < count; ++i)
        AddTestFolder(db, *big, "F" + std::to_string(100000 + i) + padding);
    ASSERT_TRUE(server.Start());
    ClientApiLink client(server.harness.Port());
    ASSERT_TRUE(client.ConnectAndNegotiate()) << client.log.All();

    ServerReqTagCopyConfig copy("Big", false, 378);
    ASSERT_TRUE(client.link->ProcessRequestUntilComplete(&copy)) << client.log.All();
    EXPECT_TRUE(copy.GetSuccess());
    std::string const& text = copy.GetText();
    EXPECT_GT(text.size(), size_t {CBinaryInput::MaxStringCodePoints});
    for (int i : {0, count / 2, count - 1})
        EXPECT_NE(text.find("F" + std::to_string(100000 + i) + padding), std::string::npos) << i;
    EXPECT_EQ(copy.GetSummary().GetFullTagName(), "Big");

    // Bodies above 1 MB are taken only from a client that logged on.
    CServerReqLogon logon("Guest", CZVSecureWString());
    ASSERT_TRUE(client.link->ProcessRequestUntilComplete(&logon)) << client.log.All();
    ASSERT_TRUE(logon.GetLogonSuccessful());
    // A text of that size goes back through Tag Config Bulk Change, whose
    // text is the rest of the body: read whole, the folder after the long
    // comment is pasted.
    std::string const pasted =
        "(* " + std::string(CBinaryInput::MaxStringCodePoints, 'c') + " *)\nFOLDER \"Small\";\nEND_FOLDER\n";
    PasteRequest paste("Again", pasted);
    ASSERT_TRUE(client.link->ProcessRequestUntilComplete(&paste)) << client.log.All();
    std::string messages;
    paste.GetErrorText(messages);
    EXPECT_TRUE(paste.GetSuccess()) << messages;
    EXPECT_EQ(paste.m_FirstName, "Small");
    EXPECT_NE(db.FindTagByFullName("Again.Small"), nullptr);
}

TEST_F(ClientTagRequests, FileRead)
{
    ServerReqTagFileRead read(0, "Plant.Page", "Graphic");
    ASSERT_TRUE(Process(read)) << client->log.All();
    EXPECT_TRUE(read.GetSuccess());
    EXPECT_TRUE(read.GetFileExists());
    EXPECT_FALSE(read.GetLinkedToTemplate());
    std::string text;
    read.GetContent().GetFileContentAsTextString(text);
    EXPECT_EQ(text, "pump drawing");

    ServerReqTagFileRead missing(0, "Plant.Gone", "Graphic");
    ASSERT_TRUE(Process(missing));
    EXPECT_FALSE(missing.GetSuccess());
    missing.GetErrorText(text);
    EXPECT_EQ(text, "Tag 'Plant.Gone', not found.\n");
}

TEST_F(ClientTagRequests, FileReadGraphicPage)
{
    uint8_t const formats[] = {0, 2};
    ServerReqTagFileReadGraphicPage read("Plant.Page", 2, formats, true);
    ASSERT_TRUE(Process(read)) << client->log.All();
    EXPECT_TRUE(read.GetSuccess());
    EXPECT_TRUE(read.GetPageExists());
    std::string text;
    read.GetPage().GetFileContentAsTextString(text);
    EXPECT_EQ(text, "pump drawing");
    EXPECT_EQ(read.GetFileSet().GetRootFileName(), "Plant.Page");
}

TEST_F(ClientTagRequests, TemplateAndOverride)
{
    ServerReqTagTemplate makeTemplate("Other", 1);
    ASSERT_TRUE(Process(makeTemplate)) << client->log.All();
    EXPECT_TRUE(makeTemplate.GetSuccess());
    EXPECT_TRUE(server.db->FindTagByFullName("Other")->IsTemplateTag());

    ServerReqTagTemplateSetPropOverride local("L.A", "MaxScale", true);
    ASSERT_TRUE(Process(local)) << client->log.All();
    EXPECT_TRUE(local.GetSuccess());
    EXPECT_EQ(local.GetValue().GetLREAL(), 100.0);

    ServerReqTagTemplateSetPropOverride unknown("L.A", "NoSuchProperty", true);
    ASSERT_TRUE(Process(unknown));
    EXPECT_FALSE(unknown.GetSuccess());
}

} // namespace ZV_TEST_FILE_ID
