/*
 * Checks the bookkeeping of a driver instance collection: adding, finding, renaming, replacing and
 * deleting tags, and passing on their log lines. The tags write each callback they get into a list
 * held by the fixture, so a test compares the exact calls and their order, not just the final
 * state. The collection owns the tags it is given and deletes them, which is why the list and the
 * log must outlive it. A separate test covers the files attached to a tag: when they may be
 * created, and when a listener hears of a change.
 */
#include "BaseTag.h"
#include "DataFormatSettings.h"
#include "DriverInstanceCollection.h"
#include "DriverKitModule.h"
#include "DriverManager.h"
#include "MetadataTagType.h"
#include "OutputLog.h"
#include "TagConfiguration.h"
#include "TagFile.h"
#include "TagFileCollection.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

class TestRoot : public MetadataTagType {
public:
    explicit TestRoot(char const* name) : MetadataTagType(g_DriverKitModule, name, 100, 0, nullptr, 0) {}
};

// A static inside the function is built on first use and not during static initialisation, where
// its order against g_DriverKitModule would be open. All tags share this one type object.
TestRoot& CollectionTestType()
{
    static TestRoot type("DkCollectionTestType");
    return type;
}

// Records what the collection calls, in order, into a list that outlives it.
class LoggingTag : public CBaseTag {
public:
    LoggingTag(TagCreationContext& context, std::vector<std::string>& calls) : CBaseTag(context), m_Calls(calls) {}

    MetadataTagType const& GetMetadataTagType() const override { return CollectionTestType(); }
    void ChangeConfiguration(TagConfigChangeReason reason, TagConfiguration const& configuration) override
    {
        // The base class takes the configuration first, so a test that sees the line can already
        // read the new values from the tag.
        CBaseTag::ChangeConfiguration(reason, configuration);
        m_Calls.push_back(GetFullName() + " ChangeConfiguration " + std::to_string(reason));
    }
    void OnTagRename(std::string const& newFullName) override
    {
        // Logged before the base class changes the name, so the line shows the old name first:
        // "A.Pump OnTagRename B.Pump".
        m_Calls.push_back(GetFullName() + " OnTagRename " + newFullName);
        CBaseTag::OnTagRename(newFullName);
    }
    void OnTagDelete() override { m_Calls.push_back(GetFullName() + " OnTagDelete"); }

private:
    std::vector<std::string>& m_Calls;
};

// Members are destroyed in reverse order. The call list, the manager, the formats and the log
// stand before the collection because its destructor still deletes tags, which write to the list.
struct Collection : ::testing::Test {
    std::vector<std::string> calls;
    CDriverManager manager;
    CDataFormatSettings formats;
    COutputLogToString log;
    // The 3 is the driver log level: a tag's line of level 3 is kept, one of level 4 is dropped.
    std::unique_ptr<CDriverInstanceCollection> collection =
        std::make_unique<CDriverInstanceCollection>(manager, nullptr, formats, 3, &log);
    TagConfiguration configuration{378, {7}, {}};

    // Hands the new tag over to the collection, so no test deletes it. The returned pointer is
    // good only until the collection deletes or replaces the tag.
    CBaseTag* Add(std::string const& name, TagConfigChangeReason reason = TagConfigChangeClientCreate)
    {
        TagCreationContext context(*collection, CollectionTestType(), name);
        auto* tag = new LoggingTag(context, calls);
        collection->AddNewDriverTag(nullptr, tag, reason, configuration);
        return tag;
    }
};

TEST_F(Collection, AddingGivesTheConfigurationOnceAndIndexesWithoutCase)
{
    CBaseTag* pump = Add("Plant.Pump", TagConfigChangeStartup);
    // The number at the end is the reason's value: 0 for TagConfigChangeStartup here, 4 for
    // TagConfigChangeClientCreate in the tests below.
    EXPECT_EQ(calls, std::vector<std::string>{"Plant.Pump ChangeConfiguration 0"});
    EXPECT_EQ(pump->GetUserRightsZone(), 7);
    for (char const* name : {"Plant.Pump", "PLANT.PUMP", "plant.pump"})
        EXPECT_EQ(collection->FindDriverTag(name), pump) << name;
    // Only whole names are found: neither a leading part of a name nor a longer name will do.
    EXPECT_EQ(collection->FindDriverTag("Plant"), nullptr);
    EXPECT_EQ(collection->FindDriverTag("Plant.Pump2"), nullptr);
}

TEST_F(Collection, RenameKeepsTheIndexInStep)
{
    CBaseTag* pump = Add("A.Pump");
    CBaseTag* valve = Add("A.Valve");
    calls.clear();

    EXPECT_TRUE(collection->RenameDriverTag(pump, "B.Pump"));
    EXPECT_EQ(pump->GetFullName(), "B.Pump");
    EXPECT_EQ(collection->FindDriverTag("A.Pump"), nullptr);
    EXPECT_EQ(collection->FindDriverTag("b.pump"), pump);

    // A change of case only is a rename too; another tag's name is refused.
    EXPECT_TRUE(collection->RenameDriverTag(pump, "B.PUMP"));
    EXPECT_EQ(collection->FindDriverTag("b.pump")->GetFullName(), "B.PUMP");
    EXPECT_FALSE(collection->RenameDriverTag(pump, "a.valve"));
    EXPECT_EQ(collection->FindDriverTag("A.Valve"), valve);
    EXPECT_EQ(pump->GetFullName(), "B.PUMP");
    // The refused rename to a.valve left no line: a tag hears only of renames that take place.
    EXPECT_EQ(calls, (std::vector<std::string>{"A.Pump OnTagRename B.Pump", "B.Pump OnTagRename B.PUMP"}));
}

TEST_F(Collection, DeleteTellsTheTagAndLeavesOthers)
{
    CBaseTag* pump = Add("Pump");
    Add("Valve");
    calls.clear();
    collection->DeleteDriverTag(pump);
    EXPECT_EQ(calls, std::vector<std::string>{"Pump OnTagDelete"});
    EXPECT_EQ(collection->FindDriverTag("Pump"), nullptr);
    ASSERT_NE(collection->FindDriverTag("Valve"), nullptr);

    // A tag the collection does not hold is left alone.
    TagCreationContext context(*collection, CollectionTestType(), "Valve");
    // It bears the name of a tag the collection holds, so a deletion that went by name would
    // remove the wrong one. It lives on the stack and must never be deleted by the collection.
    LoggingTag stranger(context, calls);
    collection->DeleteDriverTag(&stranger);
    collection->DeleteDriverTag(nullptr);
    EXPECT_NE(collection->FindDriverTag("Valve"), nullptr);

    calls.clear();
    // Destroying the collection tells each tag still in it of its deletion. The stranger adds no
    // line, as it was never taken in.
    collection.reset();
    EXPECT_EQ(calls, std::vector<std::string>{"Valve OnTagDelete"});
}

TEST_F(Collection, ATagOfATakenNameReplacesTheOlderOne)
{
    Add("Pump");
    CBaseTag* second = Add("PUMP");
    EXPECT_EQ(collection->FindDriverTag("pump"), second);
    EXPECT_EQ(collection->GetDriverTags().size(), 1u);
    // The newcomer gets its configuration before the older tag is told to go. The pointer returned
    // by the first Add is dead from then on, so the test does not keep it.
    EXPECT_EQ(calls, (std::vector<std::string>{"Pump ChangeConfiguration 4", "PUMP ChangeConfiguration 4",
                                               "Pump OnTagDelete"}));
}

TEST_F(Collection, TagLinesReachTheLogWithinTheDriverLogLevel)
{
    CBaseTag* pump = Add("Pump");
    pump->PrintLog(3, "shown %d", 1);
    pump->PrintLog(4, "hidden %d", 2);
    EXPECT_NE(log.GetOutputLog().find("Pump: shown 1"), std::string::npos);
    EXPECT_EQ(log.GetOutputLog().find("hidden"), std::string::npos);
}

struct FileListener : TagFileCollectionChangeEvent {
    std::vector<CMetadataTagFile const*> changed;
    void OnTagFileChanged(CMetadataTagFile const* file) override { changed.push_back(file); }
};

TEST(TagFileCollection, FilesExistOnlyAsTheTypeOffersThemAndReportChanges)
{
    TestRoot type("DkFileTestType");
    // The 100 and the 300 below say from which value on a file is offered: zvnew is refused when
    // asked for with 200, while zvgrp is given for 378.
    CMetadataTagFile page(type, "zvgrp", 2, 100, 0, 0);
    CMetadataTagFile later(type, "zvnew", 2, 300, 0, 0);
    FileListener listener;
    TagFileCollection files(nullptr, "Plant.Page", type, &listener);

    // Finding never creates; only FindCreateTagFile does, and just for extensions the type
    // declares.
    EXPECT_EQ(files.FindTagFile("zvgrp"), nullptr);
    EXPECT_EQ(files.FindCreateTagFile("zvnew", 200), nullptr);
    EXPECT_EQ(files.FindCreateTagFile("other", 378), nullptr);
    TagFile* file = files.FindCreateTagFile("zvgrp", 378);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(files.FindCreateTagFile("zvgrp", 378), file);
    EXPECT_EQ(files.FindTagFile("zvgrp"), file);
    EXPECT_EQ(file->GetExtension(), "zvgrp");
    // Creating a file is no change of content, so the listener is not called.
    EXPECT_TRUE(listener.changed.empty());

    // Left here so that the content update has something to clear: messages belong to the content
    // they were made for.
    file->GetMessages().Print("old build error");
    TagFileContent content;
    content.SetNewContent("page", 4);
    file->UpdateContentMove(std::move(content));
    EXPECT_EQ(file->GetContent().GetFileContentLength(), 4u);
    EXPECT_EQ(file->GetMessages().GetLogEntries().size(), 0u);
    TagFileContent copy;
    copy.SetNewContent("other page", 10);
    file->UpdateContentCopy(copy);
    EXPECT_EQ(file->GetContent().GetFileContentLength(), 10u);
    // One call for the moved content and one for the copied, both with the type's description of
    // the file, compared by address.
    EXPECT_EQ(listener.changed, (std::vector<CMetadataTagFile const*>{&page, &page}));

    EXPECT_TRUE(files.DeleteTagFile("zvgrp"));
    EXPECT_FALSE(files.DeleteTagFile("zvgrp"));
    EXPECT_EQ(files.FindTagFile("zvgrp"), nullptr);
}

} // namespace ZV_TEST_FILE_ID
