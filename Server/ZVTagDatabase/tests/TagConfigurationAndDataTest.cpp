/*
 * Exercises the block that holds a tag's configuration and run-time data: its links to parent and
 * children, its consistency checks and the reading of its fields. A data block starts with eight
 * bytes of time and two of quality, and layouts give the offsets of the fields that follow. A
 * property lookup tries a few standard ids first, then the configuration layout, then the data
 * layout. The last tests go through a database tag instead, whose build step asks a callback how
 * many array elements to append to the data block.
 */
#include "CompositeValue.h"
#include "DataFormatSettings.h"
#include "DriverManager.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "TagConfigurationAndData.h"
#include "TagDatabaseModule.h"
#include "TagManager.h"
#include "TagPropertyEnumeration.h"
#include "TreeTestSupport.h"
#include "Value.h"
#include "ZVObjPropertyType.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

// The manager is built from drivers and formats, so it is declared after them: members are
// constructed in this order and destroyed in reverse.
struct Blocks : ::testing::Test {
    CDriverManager drivers;
    CDataFormatSettings formats;
    CTagManager manager{drivers, nullptr, formats, 0, nullptr};

    // The parent's name and the parent pointer are set separately, and validation later compares
    // both with the tree. A null parent gives a detached block. The caller owns the block; being
    // in a parent's child set does not keep it alive.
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
    // Without data there is no stored quality or time: the call returns false but still fills both
    // outputs, with 192 and the timestamp of the configuration.
    EXPECT_FALSE(block->GetQualityAndTimestamp(quality, &time));
    EXPECT_EQ(quality, 192);
    EXPECT_EQ(time, 123456);

    // Set before the allocation to show that allocating the data keeps the write command.
    block->GetData().SetWriteTagCommand("write");
    block->AllocateData(nullptr, 16);
    EXPECT_EQ(block->GetDataSize(), 16u);
    EXPECT_EQ(block->GetData().GetWriteTagCommand(), "write");
    int64_t const stamp = 987654321;
    uint16_t const bad = 24;
    // Bytes 0 to 7 hold the time and bytes 8 and 9 the quality. Once these exist they win over the
    // configuration's timestamp, and the call returns true. The time pointer may be null when only
    // the quality is wanted.
    block->GetData().UpdateData(0, reinterpret_cast<uint8_t const*>(&stamp), 8);
    block->GetData().UpdateData(8, reinterpret_cast<uint8_t const*>(&bad), 2);
    EXPECT_TRUE(block->GetQualityAndTimestamp(quality, &time));
    EXPECT_EQ(quality, 24);
    EXPECT_EQ(time, stamp);
    EXPECT_TRUE(block->GetQualityAndTimestamp(quality, nullptr));
}

// The sampling read: value, quality and time from one read of the block,
// each as the separate reads give it.
TEST_F(Blocks, DataFieldWithQualityAndTimestampMatchesTheSeparateReads)
{
    // The field is 8 bytes long at offset 10, so it needs a block of 18 bytes. A block of 12 has
    // the ten bytes of time and quality but only two of the value, which counts as no value at
    // all.
    MetadataTagMemoryLayout::Field const value{0, "Value", ET_LREAL, ET_UNDEFINED, 8, 10, nullptr, nullptr};
    struct Case {
        char const* name;
        unsigned size;
        bool valueRead;
        uint16_t quality;
        int64_t time;
    } const cases[] = {
        {"empty block: configuration time, good quality", 0, false, 192, 123456},
        {"header only: its quality and time, no value", 12, false, 24, 987654321},
        {"whole value", 18, true, 24, 987654321},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto block = Make("A", nullptr);
        block->SetTimestamp(123456);
        block->AllocateData(nullptr, c.size);
        int64_t const stamp = 987654321;
        uint16_t const quality = 24;
        double const number = 2.5;
        block->GetData().UpdateData(0, reinterpret_cast<uint8_t const*>(&stamp), 8);
        block->GetData().UpdateData(8, reinterpret_cast<uint8_t const*>(&quality), 2);
        block->GetData().UpdateData(10, reinterpret_cast<uint8_t const*>(&number), 8);

        // Starts as a DINT so that a failed read can be told from a successful one: the type must
        // still be ET_DINT afterwards, not ET_LREAL.
        CValue read(-1);
        uint16_t readQuality = 0;
        int64_t readTime = 0;
        EXPECT_EQ(block->GetDataFieldQualityAndTimestamp(value, read, readQuality, readTime), c.valueRead);
        EXPECT_EQ(readQuality, c.quality);
        EXPECT_EQ(readTime, c.time);
        CValue alone(-1);
        EXPECT_EQ(block->GetDataField(value, alone), c.valueRead);
        EXPECT_EQ(read.GetType(), alone.GetType());
        if (c.valueRead)
            EXPECT_EQ(read.GetLREAL(), number);
        else
            EXPECT_EQ(read.GetType(), ET_DINT);
    }
}

// The root block has an empty name, and its pseudo folder must come out without a leading dot.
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

    // Setting the same parent again must neither drop the child nor enter it twice.
    child->SetParentTagConfiguration(a.get());
    EXPECT_EQ(a->GetChildren().size(), 1u);

    // A move has to update three places: the old parent's child set, the new parent's child set,
    // and both parent pointers of the child, its own and the one in its TagConfiguration base.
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
    // Destroying the middle block must clear links in both directions: the root forgets it, and
    // its children, owned by the test and still alive, lose their parent pointers instead of
    // keeping dangling ones.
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
    // Each check breaks one thing about F.T, validates, and puts it back, so that every case
    // starts from a valid tree and exactly one message can be expected.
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
             // SetParentConfiguration changes only the pointer in the base class, so it now
             // disagrees with the block's own parent pointer. It must be restored before the
             // blocks are used again.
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
        // rfind with start position 0 can match only at the very beginning, which makes this a
        // prefix test; the pointer cases leave the rest of the message open.
        EXPECT_EQ(log[0].rfind(c.expected, 0), 0u) << log[0];
    }
}

unsigned g_ConfigurationSize = 0;
unsigned g_DataSize = 0;
// The type object takes a plain function for its expected sizes, which cannot capture anything, so
// the two globals carry the sizes of the current case into it.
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
    // The configuration size reported by Sizes does not include the tag base part, so the cases
    // subtract it from the layout's total to get a matching value.
    unsigned const base = GetSizeOfTagBaseConfigStr(100);

    // A null expected text means that no error may be logged. A data size of 0 is accepted
    // although the layout has 10 bytes. In the third case both sizes are wrong, the configuration
    // by 4 bytes (8 against 12) and the data with 99, yet only the configuration is reported; the
    // data message appears once the configuration matches.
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

// Three tag types: one with run-time data whose value is canonical, one with
// only a FullName field, one with neither.
struct PropertyTypes {
    MetadataTagType data{g_TagDatabaseModule, "TdbPropData", 100, MetadataTagBase(), nullptr, 0, nullptr, 0};
    CZVObjPropertyType value{data, "Value", 100, nullptr, 7002, 0x101, CValue(0.0f)};
    CZVObjPropertyType shared{data, "Shared", 100, nullptr, 7003, 0x1, CValue(11)};
    MetadataTagType withData{g_TagDatabaseModule, "TdbPropWithData", 100, MetadataTagBase(), nullptr, 0, nullptr, 0};
    CZVObjPropertyType setpoint{withData, "Setpoint", 100, nullptr, 7001, 0x1, CValue(5)};
    CZVObjPropertyType sharedConfig{withData, "Shared", 100, nullptr, 7004, 0x1, CValue(22)};
    CMetadataTagRuntimeDataType binding{withData, data};
    MetadataTagType named{g_TagDatabaseModule, "TdbPropNamed", 100, MetadataTagBase(), nullptr, 0, nullptr, 0};
    CZVObjPropertyType fullName{named, "FullName", 100, nullptr, 5099, 0x1, CValue(int16_t(3))};
    MetadataTagType bare{g_TagDatabaseModule, "TdbPropBare", 100, MetadataTagBase(), nullptr, 0, nullptr, 0};
    CZVObjPropertyType other{bare, "Other", 100, nullptr, 7005, 0x1, CValue(9)};
};

// A value as its type and raw bytes, for comparison.
std::pair<int, uint32_t> Raw(CValue const& value)
{
    // Covers just the types the cases use: two bytes for ET_INT, four for ET_DINT and ET_REAL.
    // Because raw starts at zero, the two bytes an ET_INT leaves unwritten do not disturb the
    // comparison.
    unsigned const size = value.GetType() == ET_INT ? 2 : 4;
    uint32_t raw = 0;
    EXPECT_TRUE(value.GetRawData(reinterpret_cast<unsigned char*>(&raw), size));
    return {value.GetType(), raw};
}

TEST_F(Blocks, PropertiesAnswerFromTheStandardIdsThenTheLayouts)
{
    PropertyTypes t;
    MetadataTagMemoryLayoutCache cache;
    // Builds a block the way a tag would have it: default configuration values from the type's
    // layout, then a data block if the type has a run-time data type. The layouts belong to the
    // cache, which is declared earlier and so outlives the blocks that point to them.
    auto makeBlock = [&](MetadataTagType const& type) {
        auto block = std::make_unique<CTagConfigurationAndData>(manager);
        MetadataTagMemoryLayout const& layout = cache.GetMemoryLayoutForMetadataTagType(100, type);
        // The cast makes the assignment replace only the TagConfiguration part of the block,
        // leaving its data and links alone.
        static_cast<TagConfiguration&>(*block) = BuildTagConfiguration(layout, 0, {});
        block->SetTagType(&type, &layout);
        if (MetadataTagType const* dataType = type.GetRuntimeDataType(true)) {
            MetadataTagDataLayout const& data = cache.GetDataLayoutForMetadataTagType(100, *dataType);
            block->AllocateData(&data, data.GetTotalSize());
        }
        return block;
    };
    auto withData = makeBlock(t.withData);
    auto named = makeBlock(t.named);
    auto bare = makeBlock(t.bare);
    float const reading = 2.5f;
    ASSERT_NE(withData->FindFieldByPropertyId(7002), nullptr);
    withData->GetData().UpdateData(withData->FindFieldByPropertyId(7002)->m_Offset,
                                   reinterpret_cast<uint8_t const*>(&reading), 4);
    // Has neither type nor layouts, only a write command. Id 5 must therefore be answered without
    // a layout: 3 for this block, against 1 for one with no write command.
    CTagConfigurationAndData writable(manager);
    writable.GetData().SetWriteTagCommand("Write");

    // An id of 0 selects the lookup by name. Id 1 gives the type of the canonical field, not its
    // value: ET_REAL through Value, ET_INT through the FullName fallback, and 0 with a true result
    // when there is neither. A failed lookup must leave the starting value of -1 in place.
    struct Case {
        char const* what;
        CTagConfigurationAndData const& block;
        unsigned id;          // 0: look up name
        char const* name;
        bool found;
        CValue expected;
    } const cases[] = {
        {"canonical type from the data layout", *withData, 1, nullptr, true, CValue(int16_t(ET_REAL))},
        {"canonical falls back to FullName", *named, 1, nullptr, true, CValue(int16_t(ET_INT))},
        {"no canonical field", *bare, 1, nullptr, true, CValue(int16_t(0))},
        {"read only", *bare, 5, nullptr, true, CValue(1)},
        {"writable", writable, 5, nullptr, true, CValue(3)},
        {"scan rate", *bare, 6, nullptr, true, CValue(0.0f)},
        {"configuration field by id", *withData, 7001, nullptr, true, CValue(5)},
        {"data field by id", *withData, 7002, nullptr, true, CValue(reading)},
        {"configuration field by name", *withData, 0, "Setpoint", true, CValue(5)},
        {"data field by name", *withData, 0, "Value", true, CValue(reading)},
        {"configuration layout first", *withData, 0, "Shared", true, CValue(22)},
        {"unknown id", *withData, 7999, nullptr, false, CValue(-1)},
        {"unknown name", *withData, 0, "Nothing", false, CValue(-1)},
        {"no layouts", writable, 0, "Value", false, CValue(-1)},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        CValue value(-1);
        bool const found = c.id != 0 ? c.block.GetPropertyValue(c.id, value) : c.block.GetPropertyValue(c.name, value);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(Raw(value), Raw(c.expected));
    }

    // The flag tells which layout the canonical field came from: FullName lies in the
    // configuration, Value in the data.
    bool isData = false;
    ASSERT_NE(named->GetCanonicalField(isData), nullptr);
    EXPECT_EQ(named->GetCanonicalField(isData)->m_PropertyId, 5099u);
    EXPECT_FALSE(isData);
    ASSERT_NE(withData->GetCanonicalField(isData), nullptr);
    EXPECT_TRUE(isData);
}

TEST_F(Blocks, VariableArrayHoldsTheElementsAfterTheFixedPart)
{
    PropertyTypes t;
    MetadataTagDataLayout const layout(100, t.data);
    unsigned const fixed = layout.GetTotalSize();
    // A field size of 0 marks an array that runs from its offset to the end of the block, so its
    // length follows from the block size and the element type.
    MetadataTagMemoryLayout::Field const array{0, "Items", ET_COMPOSITE, ET_INT, 0, fixed, nullptr, nullptr};
    struct Case {
        unsigned extraBytes;
        unsigned count;
    } const cases[] = {{0, 0}, {4, 2}, {5, 2}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.extraBytes);
        CTagConfigurationAndData block(manager);
        block.AllocateData(&layout, fixed + c.extraBytes);
        int16_t const items[] = {7, -3, 99};
        block.GetData().UpdateData(fixed, reinterpret_cast<uint8_t const*>(items), c.extraBytes);
        CValue value(-1);
        ASSERT_TRUE(block.GetDataField(array, value));
        ASSERT_EQ(value.GetType(), ET_COMPOSITE);
        CCompositeValue const* composite = value.GetCompositeValue();
        ASSERT_NE(composite, nullptr);
        ASSERT_EQ(composite->GetElementCount(), c.count);
        if (c.count == 2)
            EXPECT_EQ(std::memcmp(composite->GetData(), items, 4), 0);
    }
    CTagConfigurationAndData block(manager);
    block.AllocateData(&layout, fixed + 4);
    MetadataTagMemoryLayout::Field sizeless = array;
    // With no element size the count cannot be worked out, so the read fails and leaves the value
    // as it was.
    sizeless.m_ElementType = ET_UNDEFINED;
    CValue untouched(-1);
    EXPECT_FALSE(block.GetDataField(sizeless, untouched));
    EXPECT_EQ(untouched.GetType(), ET_DINT);
}

// Gives the number of array elements for a tag's data block. The count stays 0 if the property
// cannot be read, and because it is unsigned a WordCount of -1 arrives as 2^32 - 1.
unsigned int WordCountOf(CZVObject const& object)
{
    unsigned int count = 0;
    object.GetPropertyValue(CZVObject::CurrentVersion, "WordCount", count);
    return count;
}

// A register block whose data block ends in as many words as its WordCount
// says, and one whose array elements have no size.
MetadataTagType g_BlockBaseData(g_TagDatabaseModule, "TdbBlockBaseData", 100, MetadataTagBaseData(), nullptr, 0,
                                nullptr, 0);
// The globals here are constructed in the order of their definitions, so a type must stand above
// the properties and run-time types that refer to it.
CZVObjPropertyType g_BlockStatus(g_BlockBaseData, "Status", 100, nullptr, 7101, 0, CValue(0));
MetadataTagType g_WordBlock(g_TagDatabaseModule, "TdbWordBlock", 100, MetadataTagBase(), nullptr, 0, nullptr, 0);
CZVObjPropertyType g_WordBlockCount(g_WordBlock, "WordCount", 100, nullptr, 7102, 0x1, CValue(0));
CMetadataTagRuntimeDataType g_WordBlockData(g_WordBlock, g_BlockBaseData, "TdbBlock%04uWordsData", "pWords", ET_WORD,
                                            WordCountOf);
MetadataTagType g_TextBlock(g_TagDatabaseModule, "TdbTextBlock", 100, MetadataTagBase(), nullptr, 0, nullptr, 0);
// The default of 2 asks for real elements, so the build of such a tag fails over ET_STRING having
// no fixed size and not over the count.
CZVObjPropertyType g_TextBlockCount(g_TextBlock, "WordCount", 100, nullptr, 7103, 0x1, CValue(2));
CMetadataTagRuntimeDataType g_TextBlockData(g_TextBlock, g_BlockBaseData, "TdbBlock%uTexts", "pTexts", ET_STRING,
                                            WordCountOf);

using VariableBlocks = TreeFixture;

TEST_F(VariableBlocks, TheDataBlockHoldsAsManyElementsAsTheTagCounts)
{
    CDatabaseTagDriver* tag = Tag(db, g_WordBlock, "Block");
    ASSERT_NE(tag, nullptr);
    CTagConfigurationAndData& block = tag->GetTagConfigurationAndData();
    unsigned int const fixed = db.GetMemoryLayoutCache()
                                   .GetDataLayoutForMetadataTagType(CDatabaseTag::kDatabaseVersion,
                                                                    *g_WordBlock.GetRuntimeDataType(true))
                                   .GetTotalSize();
    uint16_t const words[] = {0x1234, 0xFFFF, 7};
    // The counts make the same block grow, shrink to no array at all and grow again. With 3 words
    // the data size must be the fixed part plus 6 bytes.
    for (int count : {3, 0, 1}) {
        SCOPED_TRACE(count);
        ASSERT_NE(tag->SetConfigurationProperty("WordCount", CValue(count)), CZVObject::SetRejected);
        tag->BuildTagConfigurationAndData(CDatabaseTag::kDatabaseVersion, db.GetMemoryLayoutCache());
        ASSERT_EQ(block.GetDataSize(), fixed + 2u * count);
        block.GetData().UpdateData(fixed, reinterpret_cast<uint8_t const*>(words), 2u * count);
        int32_t const status = 5;
        // The offset comes from the layout the block was just built with, not from an earlier
        // round, since each count brings a rebuild.
        block.GetData().UpdateData(block.GetDataLayout()->GetFields()[0].m_Offset,
                                   reinterpret_cast<uint8_t const*>(&status), 4);

        CValue value(-1);
        ASSERT_TRUE(block.GetPropertyValue("pWords", value));
        ASSERT_EQ(value.GetType(), ET_COMPOSITE);
        CCompositeValue const* array = value.GetCompositeValue();
        ASSERT_NE(array, nullptr);
        EXPECT_EQ(array->GetType(), ET_WORD);
        ASSERT_EQ(array->GetElementCount(), static_cast<unsigned int>(count));
        if (count != 0)
            EXPECT_EQ(std::memcmp(array->GetData(), words, 2u * count), 0);
        // The fields before the array read as before.
        ASSERT_TRUE(block.GetPropertyValue("Status", value));
        EXPECT_EQ(value.GetDINT(), status);
    }
}

// A refused build must throw before it touches the existing block: the size stays what it was for
// Words, and 0 for Texts, which never had a block. The huge count would need about 8.6 billion
// bytes at two bytes a word.
TEST_F(VariableBlocks, ABlockThatCannotBeSizedIsRefusedAndTheOldOneKept)
{
    CDatabaseTagDriver* words = Tag(db, g_WordBlock, "Words");
    CDatabaseTagDriver* texts = Tag(db, g_TextBlock, "Texts");
    ASSERT_TRUE(words && texts);
    words->BuildTagConfigurationAndData(CDatabaseTag::kDatabaseVersion, db.GetMemoryLayoutCache());
    unsigned int const before = words->GetTagConfigurationAndData().GetDataSize();
    // A count of 2^32 - 1 words does not fit a block's 32-bit size.
    ASSERT_EQ(words->SetConfigurationProperty("WordCount", CValue(-1)), CZVObject::SetChanged);
    EXPECT_THROW(words->BuildTagConfigurationAndData(CDatabaseTag::kDatabaseVersion, db.GetMemoryLayoutCache()),
                 std::length_error);
    EXPECT_EQ(words->GetTagConfigurationAndData().GetDataSize(), before);
    // Elements without a size: no layout, no block.
    EXPECT_THROW(texts->BuildTagConfigurationAndData(CDatabaseTag::kDatabaseVersion, db.GetMemoryLayoutCache()),
                 std::invalid_argument);
    EXPECT_EQ(texts->GetTagConfigurationAndData().GetDataSize(), 0u);
}

} // namespace ZV_TEST_FILE_ID
