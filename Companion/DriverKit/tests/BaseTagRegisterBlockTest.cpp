/*
 * Checks how a register block reads its registers through the device and hands the values to the
 * data points attached to it. Configure takes the first address, the count, the scan interval and
 * an offset. A read starts either at a timer slot, reached by Advance, or directly through
 * ReadRegisterBlock. Reply then fills the block's image, from which each point takes its value,
 * quality and configuration error.
 */
#include "BaseTagRegisterBlock.h"
#include "FakeDeviceRig.h"
#include "IORegisterData.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

// A block of the rig's device with data points on it.
struct BlockRig : FakeDeviceRig {
    // The base class is built before this member, so the device already exists when the block is
    // added.
    CFakeRegisterBlock& theBlock = AddBlock();
    std::vector<std::unique_ptr<CFakeIOPoint>> points;

    // Creates a point named by its index, P0 first, and attaches it on the task. The vector holds
    // pointers, so references returned earlier stay valid when it grows.
    CFakeIOPoint& Point(std::string const& address, unsigned int bits)
    {
        points.push_back(CFakeIOPoint::Create(collection, "Plant.P" + std::to_string(points.size()), bits));
        CFakeIOPoint& point = *points.back();
        OnTask([&] { point.AttachTo(theBlock, address); });
        return point;
    }
    // Moves the clock by ms and lets the task fire what is due.
    void Advance(long long ms)
    {
        clock.AdvanceMs(ms);
        OnTask([] {});
    }
};

TEST(BaseTagRegisterBlock, IntervalZeroNeverScans)
{
    BlockRig rig;
    rig.BringOnline();
    rig.device->TakeMade();
    rig.OnTask([&] { rig.theBlock.Configure("40001", 10, 0, 0); });
    for (int i = 0; i < 3; ++i)
        rig.Advance(3600 * 1000);
    EXPECT_TRUE(rig.device->TakeMade().empty());
}

// The block reads its registers through the device's word read at each
// slot of its timer, and its data points take the values.
TEST(BaseTagRegisterBlock, ReadsThroughTheDeviceAtTheTimersSlots)
{
    BlockRig rig;
    rig.BringOnline();
    rig.device->TakeMade();
    // 40003 is two registers past the block's start at 40001, so it takes the third word of the
    // reply, 0xBEEF.
    CFakeIOPoint& point = rig.Point("40003", 16);
    rig.OnTask([&] { rig.theBlock.Configure("40001", 4, 1000, 0); });
    EXPECT_TRUE(rig.device->TakeMade().empty());
    rig.Advance(1000);
    EXPECT_EQ(rig.device->TakeMade(), std::vector<std::string>{"read 400001 4"});
    rig.Reply(CFakeReadTrans::Reply({1, 2, 0xBEEF, 4}));
    EXPECT_EQ(point.GetValue(), 0xBEEFu);
    EXPECT_EQ(point.GetQuality(), 192);
    // 999 ms is one short of the next slot, so nothing may be read until the last millisecond is
    // added.
    rig.Advance(999);
    EXPECT_TRUE(rig.device->TakeMade().empty());
    rig.Advance(1);
    EXPECT_EQ(rig.device->TakeMade(), std::vector<std::string>{"read 400001 4"});
}

// Items are read from the block's image by address and size: word order by
// the device, a coil block packs 16 bits a word, and an item beyond the
// block reads a configuration error rather than whatever lies past it.
struct ReadCase {
    char const* m_Name;
    char const* m_Block;
    unsigned int m_Count;
    bool m_bBigEndian;
    char const* m_Item;
    unsigned int m_Bits;
    // The reply's words are 0x1111, 0x2222, 0x3333 and so on, so the value shows which words were
    // used and in what order.
    uint64_t m_Value;
    uint16_t m_Quality;
    int m_ConfigError;
};

class BlockReads : public testing::TestWithParam<ReadCase> {};

TEST_P(BlockReads, ItemReadsItsPartOfTheImage)
{
    ReadCase const& c = GetParam();
    BlockRig rig;
    rig.device->SetBigEndian(c.m_bBigEndian);
    rig.BringOnline();
    rig.OnTask([&] {
        // The rig added the block before the word order was chosen, so it is attached again after
        // SetBigEndian.
        rig.theBlock.AttachToParent("Device", rig.device.get());
        rig.theBlock.Configure(c.m_Block, c.m_Count, 1000, 0);
    });
    CFakeIOPoint& point = rig.Point(c.m_Item, c.m_Bits);
    rig.OnTask([&] { rig.theBlock.ReadRegisterBlock(); });
    std::vector<uint16_t> words;
    // A coil block needs its count rounded up to whole words: 20 coils give (20 + 15) / 16 = 2
    // words. A register block needs one word per register.
    for (unsigned int i = 0; i < (std::string(c.m_Block)[0] == '0' ? (c.m_Count + 15) / 16 : c.m_Count); ++i)
        words.push_back(static_cast<uint16_t>(0x1111 * (i + 1)));
    rig.Reply(CFakeReadTrans::Reply(words));
    EXPECT_EQ(point.GetValue(), c.m_Value);
    EXPECT_EQ(point.GetQuality(), c.m_Quality);
    EXPECT_EQ(point.GetTagConfigErrorCode(), c.m_ConfigError);
}

// Bits count from the low end: 40002.1 is bit 1 of 0x2222, which is set. Coil 00018 has index 17,
// so it is bit 1 of the second word, also set, while 00017 is bit 0 and clear. A dword at 40004
// needs a fifth register and fails as a whole. Coil 00021 would still lie within the two words
// received, but the limit is the count of 20, so it is an error too.
INSTANTIATE_TEST_SUITE_P(
    Table, BlockReads,
    testing::Values(ReadCase{"Word", "40001", 4, true, "40002", 16, 0x2222, 192, 0},
                    ReadCase{"DwordHighWordFirst", "40001", 4, true, "40001", 32, 0x11112222, 192, 0},
                    ReadCase{"DwordLowWordFirst", "40001", 4, false, "40001", 32, 0x22221111, 192, 0},
                    ReadCase{"LwordLowWordFirst", "40001", 4, false, "40001", 64, 0x4444333322221111, 192, 0},
                    ReadCase{"BitOfRegister", "40001", 4, true, "40002.1", 1, 1, 192, 0},
                    ReadCase{"CoilInSecondWordSet", "00001", 20, true, "00018", 1, 1, 192, 0},
                    ReadCase{"CoilInSecondWordClear", "00001", 20, true, "00017", 1, 0, 192, 0},
                    ReadCase{"PastTheEnd", "40001", 4, true, "40005", 16, 0, 4, CIORegisterData::ErrorOutsideBlock},
                    ReadCase{"DwordOverTheEnd", "40001", 4, true, "40004", 32, 0, 4,
                             CIORegisterData::ErrorOutsideBlock},
                    ReadCase{"CoilPastTheCount", "00001", 20, true, "00021", 1, 0, 4,
                             CIORegisterData::ErrorOutsideBlock},
                    ReadCase{"OtherArea", "40001", 4, true, "30001", 16, 0, 4, CIORegisterData::ErrorOtherArea}),
    [](testing::TestParamInfo<ReadCase> const& info) { return std::string(info.param.m_Name); });

TEST(BaseTagRegisterBlock, InvalidAddressIsReportedAndNeverScans)
{
    BlockRig rig;
    rig.BringOnline();
    rig.device->TakeMade();
    rig.OnTask([&] { rig.theBlock.Configure("4x01", 10, 1000, 0); });
    EXPECT_EQ(rig.theBlock.m_InvalidAddressReport, "Invalid address '4x01' in property 'Register'");
    // Five intervals pass, so a timer started in spite of the bad address would show up in the
    // log.
    rig.Advance(5000);
    EXPECT_TRUE(rig.device->TakeMade().empty());
}

// A failed read leaves the values and gives the tags the failure's quality.
TEST(BaseTagRegisterBlock, FailedReadKeepsValuesWithCommFailureQuality)
{
    BlockRig rig;
    rig.BringOnline();
    CFakeIOPoint& point = rig.Point("40001", 16);
    rig.OnTask([&] {
        rig.theBlock.Configure("40001", 2, 1000, 0);
        rig.theBlock.ReadRegisterBlock();
    });
    rig.Reply(CFakeReadTrans::Reply({5, 6}));
    // The second read has to be under way when the link goes, so that it fails after the first one
    // has delivered 5.
    rig.OnTask([&] { rig.theBlock.ReadRegisterBlock(); });
    rig.LoseLink("Link down");
    EXPECT_EQ(point.GetValue(), 5u);
    EXPECT_EQ(point.GetQuality(), 24);
}

} // namespace ZV_TEST_FILE_ID
