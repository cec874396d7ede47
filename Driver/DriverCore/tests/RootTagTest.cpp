/*
 * Checks how the root tag turns a versioned configuration block into the database-wide settings,
 * and how it publishes those settings and names itself. The fixture creates the tag through the
 * factory in g_TagDB against a recording collection. Configure then builds a block for a chosen
 * version and feeds it to the tag, and the tests read the outcome back through GetRootConfig. Two
 * tests need no configured tag and ask g_TagDB directly for field offsets and default colours.
 * Expected values differ by version because the block's set of fields does.
 */
#include "BaseTag.h"
#include "ColourValue.h"
#include "MetadataTagType.h"
#include "RecordingCollection.h"
#include "RootTag.h"
#include "TagConfiguration.h"
#include "TagStatusReport.h"
#include "Value.h"
#include "ZVObjPropertyType.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

struct RootFixture : ::testing::Test {
    // Declared before root so that it is destroyed after it: the tag still withdraws its settings
    // from the collection when it goes.
    CRecordingCollection collection;
    std::unique_ptr<CRootTag> root;

    void SetUp() override
    {
        TagCreationContext context{collection, g_TagDB, "Plant"};
        // The caller owns what CreateTag returns, so root takes it over at once. The static cast
        // relies on g_TagDB's factory making a CRootTag.
        root.reset(static_cast<CRootTag*>(g_TagDB.GetCreatable()->CreateTag(context)));
    }

    // Every colour property named after its own colour, so where each one
    // lands shows which offset was read.
    void Configure(unsigned int version)
    {
        std::map<std::string, CValue> values = {
            {"RootName", CValue("Plant", ET_WSTRING)},
            {"DefaultGraphic", CValue("Overview", ET_WSTRING)},
            {"BadQualityColor", CValue("Magenta", ET_WSTRING)},
            {"ForcedColor", CValue("Navy", ET_WSTRING)},
            {"P1AlarmActiveColor", CValue("Red", ET_WSTRING)},
            {"P1AlarmClearedColor", CValue("Pink", ET_WSTRING)},
            {"P2AlarmActiveColor", CValue("Orange", ET_WSTRING)},
            {"P2AlarmClearedColor", CValue("Gold", ET_WSTRING)},
            {"P3AlarmActiveColor", CValue("Yellow", ET_WSTRING)},
            {"P3AlarmClearedColor", CValue("Olive", ET_WSTRING)},
            {"P4AlarmActiveColor", CValue("Blue", ET_WSTRING)},
            {"P4AlarmClearedColor", CValue("Teal", ET_WSTRING)},
        };
        root->ChangeConfiguration(TagConfigChangeStartup,
                                  BuildTagConfiguration(MetadataTagMemoryLayout(version, g_TagDB), 0, values));
    }
};

CColourValue Colour(char const* name)
{
    CColourValue colour;
    // A fatal ASSERT cannot be used in a function that returns a value, so a bad name fails the
    // test but still yields a colour.
    EXPECT_TRUE(colour.ParseText(name)) << name;
    return colour;
}

TEST_F(RootFixture, FactoryHandsTheSettingsToTheCollection)
{
    ASSERT_EQ(collection.m_ConfigCalls.size(), 1u);
    // Compared by address: the collection keeps a pointer to the tag's own settings, which is why
    // it has to read null once the tag is gone.
    EXPECT_EQ(collection.m_ConfigCalls[0], &root->GetRootConfig());
    root.reset();
    EXPECT_EQ(collection.GetTagDatabaseConfig(), nullptr);
}

TEST_F(RootFixture, ReadsTheBlockByVersion)
{
    // Versions 211 and 301 hold no cleared colours, so a priority's cleared colour takes its
    // active one: P1 gives Red and Red at 301, but Red and Pink at 302. 211 has no default graphic
    // either.
    struct Case {
        unsigned int version;
        char const* graphic;
        char const* cleared[4];
    } const cases[] = {
        {211, "", {"Red", "Orange", "Yellow", "Blue"}},
        {301, "Overview", {"Red", "Orange", "Yellow", "Blue"}},
        {302, "Overview", {"Pink", "Gold", "Olive", "Teal"}},
        {338, "Overview", {"Pink", "Gold", "Olive", "Teal"}},
        {339, "Overview", {"Pink", "Gold", "Olive", "Teal"}},
    };
    char const* const active[4] = {"Red", "Orange", "Yellow", "Blue"};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.version);
        Configure(c.version);
        TagDatabaseGlobalConfig const& config = root->GetRootConfig();
        EXPECT_EQ(config.m_DefaultGraphic, c.graphic);
        EXPECT_EQ(config.m_BadQuality, Colour("Magenta"));
        EXPECT_EQ(config.m_Forced, Colour("Navy"));
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(config.m_AlarmColours[i].m_Active, Colour(active[i])) << i;
            EXPECT_EQ(config.m_AlarmColours[i].m_Cleared, Colour(c.cleared[i])) << i;
        }
    }
}

TEST_F(RootFixture, OffsetsOfTheBlock)
{
    // From 339 the folder's 8 bytes come first; below 212 the colours start at 8.
    struct Case {
        // Properties take 8 bytes each. At 302 the name, graphic, bad-quality and forced colours
        // fill 0 to 31, then active and cleared alternate, so P1 cleared is at 32 + 8 = 40 and P4
        // cleared at 40 + 3 * 16 = 88.
        unsigned int version;
        char const* field;
        unsigned int offset;   // within the type's own part
    } const cases[] = {
        {211, "RootName", 0},           {211, "BadQualityColor", 8},     {211, "P4AlarmActiveColor", 48},
        {301, "DefaultGraphic", 8},     {301, "P4AlarmActiveColor", 56}, {302, "P1AlarmClearedColor", 40},
        {302, "P4AlarmClearedColor", 88}, {339, "RootName", 8},          {339, "P4AlarmClearedColor", 96},
    };
    for (Case const& c : cases) {
        MetadataTagMemoryLayout const layout(c.version, g_TagDB);
        MetadataTagMemoryLayout::Field const* field = layout.FindField(c.field);
        ASSERT_NE(field, nullptr) << c.version << " " << c.field;
        // Taking off the base size leaves the offset within the type's own part, so the table does
        // not depend on the size of the common part.
        EXPECT_EQ(field->m_Offset - layout.GetBaseSize(), c.offset) << c.version << " " << c.field;
    }
}

TEST(RootTag, ColourDefaults)
{
    struct Case {
        char const* property;
        char const* colour;
    } const cases[] = {
        {"BadQualityColor", "DarkMagenta"},    {"ForcedColor", "DarkBlue"},
        {"P1AlarmActiveColor", "Red"},         {"P1AlarmClearedColor", "DarkGreen"},
        {"P2AlarmActiveColor", "Brown"},       {"P2AlarmClearedColor", "DarkGreen"},
        {"P3AlarmActiveColor", "DarkOrange"},  {"P3AlarmClearedColor", "DarkGreen"},
        {"P4AlarmActiveColor", "DarkCyan"},    {"P4AlarmClearedColor", "DarkGreen"},
    };
    for (Case const& c : cases) {
        CZVObjPropertyType const* property = g_TagDB.FindProperty(c.property);
        ASSERT_NE(property, nullptr) << c.property;
        std::string text;
        property->GetDefaultValue().GetStringValue(text);
        EXPECT_EQ(text, c.colour) << c.property;
        EXPECT_TRUE(property->IsPointer()) << c.property;
    }
}

TEST_F(RootFixture, StatusReportAndLogCarryTheRootName)
{
    CTagStatusReport report;
    root->GetTagStatusReport(report);
    ASSERT_EQ(report.GetLines().size(), 1u);
    // The fixture created the tag as "Plant", yet both the report and the log prefix use the fixed
    // name "$RootTag".
    EXPECT_EQ(report.GetLines().front().m_Value, "$RootTag");

    root->PrintLog(1, "loaded %d tags", 3);
    ASSERT_EQ(collection.m_Lines.size(), 1u);
    EXPECT_EQ(collection.m_Lines[0], "$RootTag: loaded 3 tags");
}

} // namespace ZV_TEST_FILE_ID
