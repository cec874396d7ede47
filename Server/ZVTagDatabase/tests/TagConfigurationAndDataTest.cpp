#include "MetadataTagBase.h"
#include "MetadataTagType.h"
#include "RecordingCollection.h"
#include "TagConfigurationAndData.h"
#include "TagDatabaseModule.h"
#include "TagManager.h"
#include "TagPropertyEnumeration.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

struct Blocks : ::testing::Test {
    CRecordingCollection collection;
    CTagManager manager{collection};

    std::unique_ptr<CTagConfigurationAndData> Make(std::string const& name, CTagConfigurationAndData* parent)
    {
        auto block = std::make_unique<CTagConfigurationAndData>(manager);
        block->SetFullName(name);
        if (parent != nullptr) {
            block->SetParentFullName(parent->GetFullName());
            block->SetParentTagConfiguration(parent);
        }
        return block;
    }
};

TEST_F(Blocks, EmptyDataBlockReportsGoodQualityAndTheConfigurationTime)
{
    auto block = Make("A", nullptr);
    block->SetTimestamp(123456);
    uint16_t quality = 0;
    int64_t time = 0;
    EXPECT_FALSE(block->GetQualityAndTimestamp(quality, &time));
    EXPECT_EQ(quality, 192);
    EXPECT_EQ(time, 123456);

    block->GetData().SetWriteTagCommand("write");
    block->AllocateData(nullptr, 16);
    EXPECT_EQ(block->GetDataSize(), 16u);
    EXPECT_EQ(block->GetData().GetWriteTagCommand(), "write");
    int64_t const stamp = 987654321;
    uint16_t const bad = 24;
    block->GetData().UpdateData(0, reinterpret_cast<uint8_t const*>(&stamp), 8);
    block->GetData().UpdateData(8, reinterpret_cast<uint8_t const*>(&bad), 2);
    EXPECT_TRUE(block->GetQualityAndTimestamp(quality, &time));
    EXPECT_EQ(quality, 24);
    EXPECT_EQ(time, stamp);
    EXPECT_TRUE(block->GetQualityAndTimestamp(quality, nullptr));
}

TEST_F(Blocks, PseudoFolderName)
{
    std::string name;
    Make("", nullptr)->GetConfigurationPseudoFolderFullName(name);
    EXPECT_EQ(name, "<Configuration>");
    Make("A.B", nullptr)->GetConfigurationPseudoFolderFullName(name);
    EXPECT_EQ(name, "A.B.<Configuration>");
}

TEST_F(Blocks, ParentLinksFollowMoves)
{
    auto a = Make("A", nullptr);
    auto b = Make("B", nullptr);
    auto child = Make("A.C", a.get());
    ASSERT_EQ(a->GetChildren().count(child.get()), 1u);

    child->SetParentTagConfiguration(a.get());
    EXPECT_EQ(a->GetChildren().size(), 1u);

    child->SetParentTagConfiguration(b.get());
    EXPECT_TRUE(a->GetChildren().empty());
    EXPECT_EQ(b->GetChildren().count(child.get()), 1u);
    EXPECT_EQ(child->GetParentTagConfiguration(), b.get());
    EXPECT_EQ(child->GetParentConfiguration(), b.get());

    child->SetParentTagConfiguration(nullptr);
    EXPECT_TRUE(b->GetChildren().empty());
    EXPECT_EQ(child->GetParentConfiguration(), nullptr);
}

TEST_F(Blocks, DestroyingABlockUnlinksItsParentAndChildren)
{
    auto root = Make("", nullptr);
    auto parent = Make("P", root.get());
    auto first = Make("P.X", parent.get());
    auto second = Make("P.Y", parent.get());
    parent.reset();
    EXPECT_TRUE(root->GetChildren().empty());
    for (auto const* child : {first.get(), second.get()}) {
        EXPECT_EQ(child->GetParentTagConfiguration(), nullptr);
        EXPECT_EQ(child->GetParentConfiguration(), nullptr);
    }
    // A child that outlives its parent can still move and die without
    // touching the freed parent.
    first->SetParentTagConfiguration(root.get());
    first.reset();
    EXPECT_TRUE(root->GetChildren().empty());
}

TEST_F(Blocks, ValidationReportsEachFaultOfTheSubTree)
{
    auto root = Make("", nullptr);
    auto folder = Make("F", root.get());
    auto tag = Make("F.T", folder.get());
    auto other = Make("O", nullptr);
    std::vector<std::string> log;
    EXPECT_TRUE(root->ValidateTagConfigurationAndData("", nullptr, log));
    EXPECT_TRUE(log.empty());

    using Check = bool (*)(CTagConfigurationAndData& root, CTagConfigurationAndData& tag,
                           CTagConfigurationAndData& other, std::vector<std::string>& log);
    struct Case {
        char const* fault;
        Check check;
        char const* expected;
    } const cases[] = {
        {"parent name",
         [](auto& r, auto& t, auto&, auto& log) {
             t.SetParentFullName("G");
             bool const valid = r.ValidateTagConfigurationAndData("", nullptr, log);
             t.SetParentFullName("F");
             return valid;
         },
         "TagConfigAndData 'F.T', expected parent name is 'F', but actual parent name is 'G'"},
        {"parent pointer",
         [](auto&, auto& t, auto& o, auto& log) { return t.ValidateTagConfigurationAndData("F", &o, log); },
         "TagConfigAndData 'F.T', expected parent is "},
        {"base parent pointer",
         [](auto& r, auto& t, auto& o, auto& log) {
             TagConfiguration* const parent = t.GetParentConfiguration();
             t.SetParentConfiguration(&o);
             bool const valid = r.ValidateTagConfigurationAndData("", nullptr, log);
             t.SetParentConfiguration(parent);
             return valid;
         },
         "TagConfigAndData 'F.T', TagConfig parent is "},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.fault);
        log.clear();
        EXPECT_FALSE(c.check(*root, *tag, *other, log));
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].rfind(c.expected, 0), 0u) << log[0];
    }
}

unsigned g_ConfigurationSize = 0;
unsigned g_DataSize = 0;
void Sizes(unsigned, unsigned& configuration, unsigned& data)
{
    configuration = g_ConfigurationSize;
    data = g_DataSize;
}

TEST_F(Blocks, SizeMismatchesAreLoggedConfigurationFirst)
{
    MetadataTagType type{g_TagDatabaseModule, "TdbSizedType", 100, MetadataTagBase(), nullptr, 0, nullptr, 0};
    MetadataTagTypeCreatable creatable{type, TagIconNone, Sizes, nullptr};
    MetadataTagMemoryLayout const layout(100, type);
    MetadataTagDataLayout const data(100, type);
    auto block = Make("T", nullptr);
    block->SetTagType(&type, &layout);
    block->AllocateData(&data, data.GetTotalSize());
    unsigned const base = GetSizeOfTagBaseConfigStr(100);

    struct Case {
        unsigned configuration, data;
        char const* expected;
    } const cases[] = {
        {layout.GetTotalSize() - base, data.GetTotalSize(), nullptr},
        {layout.GetTotalSize() - base, 0, nullptr},
        {layout.GetTotalSize() - base + 4, 99,
         "Tag type 'TdbSizedType', metadata defines the Configuration size is 8 bytes, but the tag expects 12 bytes."},
        {layout.GetTotalSize() - base, 99,
         "Tag type 'TdbSizedType', metadata defines the Data size is 10 bytes, but the tag expects 99 bytes."},
    };
    for (Case const& c : cases) {
        g_ConfigurationSize = c.configuration;
        g_DataSize = c.data;
        std::vector<std::string> errors;
        block->ValidateSizesWithTagManagerBaseTag(errors);
        if (c.expected == nullptr) {
            EXPECT_TRUE(errors.empty());
        } else {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0], c.expected);
        }
    }
}

} // namespace ZV_TEST_FILE_ID
