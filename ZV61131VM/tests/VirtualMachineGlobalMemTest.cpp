// Resolving pointers into the global data, the global constants and a host's
// tags, with the message each refusal logs; and the run's timestamp.
#include <gtest/gtest.h>

#include <string>

#include "DirectlyLocatedVariables.h"
#include "ErrorLocation.h"
#include "ErrorLog.h"
#include "LogicTestClock.h"
#include "MemoryBlock.h"
#include "MemoryRef.h"
#include "VMTagHost.h"
#include "VirtualMachineGlobalMem.h"
#include "ZVTimestamp.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

PointerValue Pointer(uint16_t area, uint16_t frame, uint32_t offset) { return PointerValue{area, frame, offset}; }

struct Resolved {
    unsigned status;
    std::string messages;
    CMemoryRef ref;
};

Resolved Resolve(CVirtualMachineGlobalMem const& mem, PointerValue const& p, unsigned size)
{
    CErrorLogToString log;
    Resolved r{0, "", CMemoryRef()};
    r.status = mem.GetGlobalPointerAddress(log, ErrorLocationNull(), &p, size, r.ref);
    r.messages = log.GetErrorLog();
    return r;
}

}  // namespace

TEST(VirtualMachineGlobalMemTest, ResolvesGlobalAndConstantPointers)
{
    CMemoryBlock constants;
    constants.AllocateNewData(4);
    CMemoryBlock data;
    data.AllocateNewData(16);
    CVirtualMachineGlobalMem mem(&constants, &data, nullptr);

    struct Case {
        PointerValue pointer;
        unsigned size;
        unsigned status;
        std::string messages;
        CMemoryBlock const* block;
    } const cases[] = {
        {Pointer(1, 0, 12), 4, 0, "", &data},   // ends exactly at the data's end
        {Pointer(1, 0, 12), 5, 2, "Error 212: Access violation, address Global: 12.\n", nullptr},
        {Pointer(1, 0, 16), 0, 0, "", &data},
        {Pointer(1, 0, 0xFFFFFFFF), 2, 2, "Error 212: Access violation, address Global: 4294967295.\n", nullptr},
        {Pointer(1, 0, 8), 0xFFFFFFFC, 2, "Error 212: Access violation, address Global: 8.\n", nullptr},
        {Pointer(5, 0, 0), 4, 0, "", &constants},
        {Pointer(5, 0, 1), 4, 2, "Error 212: Access violation, address GlobalConstant: 1.\n", nullptr},
        {Pointer(0, 0, 0), 1, 2, "Error 221: Null pointer de-reference.\n", nullptr},
        {Pointer(4, 3, 7), 1, 2,
         "Error 232: No directly located variables.  Cannot de-reference tag address 3:7.\n", nullptr},
        {Pointer(6, 1, 2), 1, 2, "Error 234: Address type 6, invalid.\n", nullptr},
        {Pointer(2, 0, 0), 1, 2, "Error 234: Address type 2, invalid.\n", nullptr},   // frames are the interpreter's
        {Pointer(3, 0, 0), 1, 2, "Error 234: Address type 3, invalid.\n", nullptr},
        {Pointer(99, 0, 0), 1, 2, "Error 234: Address type 99, invalid.\n", nullptr},
    };
    for (Case const& c : cases) {
        Resolved r = Resolve(mem, c.pointer, c.size);
        EXPECT_EQ(r.status, c.status) << c.messages;
        EXPECT_EQ(r.messages, c.messages);
        if (c.block != nullptr) {
            EXPECT_EQ(r.ref.GetTargetMem(), static_cast<CVMMemoryInterface const*>(c.block));
            EXPECT_EQ(r.ref.GetTargetMemOffset(), c.pointer.m_Offset);
        }
    }

    // Missing blocks resolve nothing.
    CVirtualMachineGlobalMem bare(nullptr, nullptr, nullptr);
    EXPECT_EQ(Resolve(bare, Pointer(1, 0, 0), 1).status, 2u);
    CErrorLogToMessageList log;
    CMemoryRef out;
    EXPECT_EQ(mem.GetGlobalPointerAddress(log, ErrorLocationNull(), nullptr, 1, out), 2u);
}

TEST(VirtualMachineGlobalMemTest, TagPointersGoToTheHost)
{
    // One tag, id 7, whose data starts at byte 2 of its block.
    CMemoryBlock tagData;
    tagData.AllocateNewData(16);
    VMTagHost tags;
    tags.AddTag(7, &tagData, 2);
    CMemoryBlock data;
    CVirtualMachineGlobalMem mem(nullptr, &data, &tags);

    Resolved r = Resolve(mem, Pointer(4, 1, 7), 6);
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.messages, "");
    EXPECT_EQ(tags.m_LastSize, 6u);
    EXPECT_EQ(r.ref.GetTargetMem(), static_cast<CVMMemoryInterface const*>(&tagData));
    EXPECT_EQ(r.ref.GetTargetMemOffset(), 3u);

    r = Resolve(mem, Pointer(4, 5, 8), 1);
    EXPECT_EQ(r.status, 2u);
    EXPECT_EQ(r.messages, "Error 233: Directly located address 5:8, invalid.\n");
}

TEST(VirtualMachineGlobalMemTest, MessagesCarryTheLocation)
{
    CMemoryBlock data;
    CVirtualMachineGlobalMem mem(nullptr, &data, nullptr);
    CErrorLogToString log;
    CMemoryRef out;
    PointerValue p = Pointer(0, 0, 0);
    EXPECT_EQ(mem.GetGlobalPointerAddress(log, ErrorLocationString("Pump"), &p, 1, out), 2u);
    EXPECT_EQ(log.GetErrorLog(), "Pump: error 221: Null pointer de-reference.\n");
}

TEST(VirtualMachineGlobalMemTest, Timestamp)
{
    CVirtualMachineGlobalMem mem(nullptr, nullptr, nullptr);
    EXPECT_EQ(mem.GetCurrentTimestampMS(), 0);
    long long const fixed = 13'000'000'000'123LL;
    mem.SetCurrentTimestamp(&fixed);
    EXPECT_EQ(mem.GetCurrentTimestampMS(), fixed);

    CZVTimestamp before;
    before.SetUTC();
    mem.SetCurrentTimestamp(nullptr);
    CZVTimestamp after;
    after.SetUTC();
    EXPECT_GE(mem.GetCurrentTimestampMS(), before.GetVMTimeMS());
    EXPECT_LE(mem.GetCurrentTimestampMS(), after.GetVMTimeMS());
}

// Without a given timestamp a run's date follows the wall clock, and its
// timer reading starts at the wall clock's first value and then goes on with
// the monotonic clock alone, through a wall clock set back and forward.
TEST(VirtualMachineGlobalMemTest, TimerReadingFollowsTheMonotonicClock)
{
    constexpr long long Wall = 13'300'000'000'000LL, Hour = 3'600'000;
    LogicTestClock clock;
    CVirtualMachineGlobalMem mem(nullptr, nullptr, nullptr);
    mem.SetClock(&clock);
    struct Row {
        long long wall;
        long long monotonic;
        long long timer;
    } const rows[] = {
        {Wall, 50'000, Wall},                     // the first reading anchors the timer at the wall clock
        {Wall + 700, 50'700, Wall + 700},
        {Wall - Hour, 51'000, Wall + 1000},       // wall clock set back an hour
        {Wall + 2 * Hour, 52'500, Wall + 2500},   // and forward two
    };
    for (Row const& r : rows) {
        SCOPED_TRACE(r.monotonic);
        clock.Set(r.wall, r.monotonic);
        mem.SetCurrentTimestamp(nullptr);
        EXPECT_EQ(mem.GetCurrentTimestampMS(), r.wall);
        EXPECT_EQ(mem.GetTimerMS(), r.timer);
    }
    // A given timestamp is both.
    long long const fixed = 13'000'000'000'123LL;
    mem.SetCurrentTimestamp(&fixed);
    EXPECT_EQ(mem.GetCurrentTimestampMS(), fixed);
    EXPECT_EQ(mem.GetTimerMS(), fixed);
}

}  // namespace ZV_TEST_FILE_ID
