/*
 * Drives a Modbus register block on a simulated device and checks what it sends and what it
 * stores. A test configures the block, advances the rig's time, takes the requests sent so far and
 * hands back a reply as raw bytes. The block's own calls run through OnTask, while its finished
 * transactions come back through the m_OtherTags hook. The rig keeps sent requests until TakeSent,
 * so a test takes them before it checks a later period.
 */
#include "IORegisterData.h"
#include "ModbusDeviceRig.h"
#include "ModbusTagRegisterBlock.h"
#include "ModbusTransaction.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

namespace {

using Bytes = std::vector<unsigned char>;
using modbus_test::Milliseconds;
using modbus_test::ModbusDeviceRig;
using modbus_test::OnTestTask;

// A register block of the rig's device, which is on line.
struct BlockRig : ModbusDeviceRig {
    std::unique_ptr<OnTestTask<ModbusTagRegisterBlock>> block;

    explicit BlockRig(unsigned char wordOrder = 0) : ModbusDeviceRig({{"WordOrder", CValue(wordOrder)}})
    {
        TagCreationContext blockContext(collection, MetadataModbusRegisterBlock(), "Plant.PLC.Block");
        blockContext.m_Identification = {2, 1};
        block = std::make_unique<OnTestTask<ModbusTagRegisterBlock>>(blockContext);
        block->UseTask(task);
        // A finished transaction is matched to the block by tag identification; returning false
        // tells the rig that it belongs to another tag.
        m_OtherTags = [this](CChannelTrans& transaction) {
            if (transaction.GetTagIdentification() != block->GetIdentification())
                return false;
            block->OnTransactionComplete(&transaction);
            return true;
        };
        OnTask([&] {
            device->DeviceNowOnline();
            block->AttachToParent("Device", device.get());
        });
    }

    // Stop runs here because the destructor body comes before member destruction: the block and
    // the hook that captures this are still alive.
    ~BlockRig() { Stop(); }

    void Configure(char const* address, unsigned int count, long long intervalMs, long long offsetMs)
    {
        OnTask([&] {
            block->ChangeConfiguration(
                TagConfigChangeClientCreate,
                BuildTagConfiguration(MetadataTagMemoryLayout(378, MetadataModbusRegisterBlock()), 1,
                                      {{"Register", CValue(address, ET_STRING)},
                                       {"RegisterCount", CValue(static_cast<unsigned short>(count))},
                                       {"ScanInterval", Milliseconds(intervalMs)},
                                       {"ScanOffset", Milliseconds(offsetMs)}}));
        });
    }
    // The result starts at -1 and must become 0, so a failed read fails the expectation instead of
    // passing as a raw value of 0.
    uint64_t Read(char const* item, unsigned int bits)
    {
        DataAddressRegsModbus address;
        ParseModbusAddress(item, address);
        uint64_t raw = 0;
        int result = -1;
        OnTask([&] { result = block->GetRegisterData().Read(address, bits, raw); });
        EXPECT_EQ(result, 0) << item;
        return raw;
    }
};

} // namespace

// The block reads its registers through the device at each slot of its
// interval and offset, and keeps what the reply held.
TEST(ModbusRegisterBlock, ScansAtItsIntervalAndOffset)
{
    BlockRig rig;
    rig.Configure("40011", 4, 1000, 250);
    EXPECT_EQ(rig.block->GetRegisterBlockSize(), 4u);
    // With offset 250 nothing is due at 249 ms and the first scan leaves at 250. Register 40011
    // becomes zero-based address 10, the 0x0A in the request, and the next scan follows 1000 ms
    // later.
    rig.Advance(249);
    EXPECT_TRUE(rig.TakeSent().empty());
    rig.Advance(1);
    EXPECT_EQ(rig.TakeSent(), (std::vector<Bytes>{{0x03, 0x03, 0x00, 0x0A, 0x00, 0x04}}));
    rig.Reply({0x03, 0x03, 0x08, 0x00, 0x01, 0x00, 0x02, 0xBE, 0xEF, 0x00, 0x04});
    EXPECT_EQ(rig.Read("40013", 16), 0xBEEFu);
    EXPECT_EQ(rig.block->GetRegisterWords()[2], 0xBEEF);
    rig.Advance(999);
    EXPECT_TRUE(rig.TakeSent().empty());
    rig.Advance(1);
    EXPECT_EQ(rig.TakeSent().size(), 1u);
}

// A coil block is read as bits and packed 16 to a word.
TEST(ModbusRegisterBlock, CoilBlocksReadBits)
{
    BlockRig rig;
    rig.Configure("00001", 20, 1000, 0);
    // Twenty coils need two words, since 16 fit in the first and 4 go into the second.
    EXPECT_EQ(rig.block->GetRegisterBlockSize(), 2u);
    rig.Advance(1000);
    EXPECT_EQ(rig.TakeSent(), (std::vector<Bytes>{{0x03, 0x01, 0x00, 0x00, 0x00, 0x14}}));
    // The third data byte covers coils 17 to 24, lowest bit first, so 0x02 sets coil 18 and leaves
    // coil 17 off.
    rig.Reply({0x03, 0x01, 0x03, 0x00, 0x00, 0x02});
    EXPECT_EQ(rig.Read("00018", 1), 1u);
    EXPECT_EQ(rig.Read("00017", 1), 0u);
}

// Multi-register values follow the device's word order.
TEST(ModbusRegisterBlock, WordOrderFollowsTheDevice)
{
    struct Row {
        unsigned char m_WordOrder;
        uint64_t m_Value;
    } const rows[] = {{0, 0x11112222}, {1, 0x22221111}};
    for (Row const& row : rows) {
        BlockRig rig(row.m_WordOrder);
        rig.Configure("40001", 2, 1000, 0);
        rig.Advance(1000);
        ASSERT_EQ(rig.TakeSent().size(), 1u);
        // The registers hold 0x1111 and 0x2222; order 0 puts the first in the high half, order 1
        // in the low half.
        rig.Reply({0x03, 0x03, 0x04, 0x11, 0x11, 0x22, 0x22});
        EXPECT_EQ(rig.Read("40001", 32), row.m_Value) << static_cast<int>(row.m_WordOrder);
    }
}

// An address that does not parse is reported with the property and the
// text, and the block never scans.
TEST(ModbusRegisterBlock, InvalidRegisterIsReportedAndNeverScans)
{
    for (char const* text : {"4x", "", "50001", "40001.16"}) {
        BlockRig rig;
        rig.Configure(text, 4, 1000, 0);
        EXPECT_FALSE(rig.block->IsAddressValid()) << text;
        std::string const expected = std::string("Invalid address '") + text + "' in property 'Register'";
        bool reported = false;
        for (std::string const& line : rig.collection.m_Lines)
            reported = reported || line.find(expected) != std::string::npos;
        EXPECT_TRUE(reported) << expected;
        // An hour is 3600 intervals, so even a late scan would show.
        rig.Advance(3600 * 1000);
        EXPECT_TRUE(rig.TakeSent().empty()) << text;
    }
}

// A block whose address was valid stops when it no longer is.
TEST(ModbusRegisterBlock, ABlockMadeInvalidStopsScanning)
{
    BlockRig rig;
    rig.Configure("40001", 1, 1000, 0);
    rig.Advance(1000);
    ASSERT_EQ(rig.TakeSent().size(), 1u);
    // Answering the first scan completes its transaction before the address changes, so nothing is
    // outstanding when the block is reconfigured.
    rig.Reply({0x03, 0x03, 0x02, 0x00, 0x01});
    rig.Configure("4x", 1, 1000, 0);
    rig.Advance(3600 * 1000);
    EXPECT_TRUE(rig.TakeSent().empty());
}

} // namespace ZV_TEST_FILE_ID
