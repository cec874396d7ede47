// Loading code images: every version's layout, the refusals with their
// messages, truncated and oversized images, and the entry-point lookups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BinaryInputFromReadOnlyData.h"
#include "ErrorLog.h"
#include "VMImageBuilder.h"
#include "VMTestMessages.h"
#include "VirtualMachine.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

using Bytes = std::vector<unsigned char>;

// The error count is kept apart from the text so that a test can require exactly one message as
// well as its wording.
struct LoadResult {
    bool ok;
    std::string log;
    unsigned errors;
};

// Feeds raw bytes straight to LoadVMImage, so a test can load images that are cut, patched or
// written by hand. Each logged message becomes one line of number and text, such as "254 Invalid
// VM Image.\n". The mode must suit how strings were written into the bytes, and the tests of
// forbidden strings pass a different one on purpose.
LoadResult Load(CVirtualMachine& vm, Bytes const& bytes, BinaryStringLength mode = BinaryStringLength7Bit)
{
    CErrorLogToMessageList log;
    BinaryInputFromReadOnlyData in(mode, bytes.data(), static_cast<unsigned>(bytes.size()));
    bool ok = vm.LoadVMImage(log, in);
    return {ok, LoggedMessages(log), log.GetErrorCount()};
}

// A full image of the version with something in every field.
VMImageBuilder FullImage(uint16_t version, bool withIdentity)
{
    // The entry offsets 1 to 4 all lie inside the five code bytes. Programs get 1 and 2,
    // expressions 3 and 4, and the code block 2, so a lookup that returned the wrong entry of its
    // own table would show. EveryVersionLoadsItsLayout relies on these exact values.
    VMImageBuilder b(version, withIdentity);
    b.m_GlobalData = {1, 2, 3};
    b.m_GlobalConstants = {9, 8};
    // A conspicuous value: a loader that took this word for the code length would ask for far more
    // bytes than the image holds.
    b.m_Reserved = 0xDEADBEEF;
    b.m_Code = {12, 12, 12, 12, 12};
    b.AddProgram("MAIN", 1, 16).AddProgram("Other", 2, 32);
    b.AddExpression(7, 3).AddExpression(9, 4);
    b.AddCodeBlock(40, 2);
    return b;
}

// Writes the low n bytes of v, lowest first, so AppendLE(out, 6, 4) gives 06 00 00 00. n may be at
// most 8, because shifting a 64-bit value by 64 or more is undefined.
void AppendLE(Bytes& out, uint64_t v, unsigned n)
{
    for (unsigned i = 0; i < n; ++i)
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

}  // namespace

// The same content goes through all ten combinations of version and identity, and the expectations
// shift with the version: constants appear from version 2, stored expression ids from version 3
// and standalone code blocks from version 4. The identity must make no difference to what is
// loaded.
TEST(VirtualMachineTest, EveryVersionLoadsItsLayout)
{
    for (uint16_t version = 1; version <= 5; ++version) {
        for (bool withIdentity : {false, true}) {
            SCOPED_TRACE("version " + std::to_string(version) + (withIdentity ? " with identity" : ""));
            CVirtualMachine vm;
            CErrorLogToString log;
            ASSERT_TRUE(FullImage(version, withIdentity).LoadInto(vm, log)) << log.GetErrorLog();
            EXPECT_EQ(log.GetErrorCount(), 0u);

            CMemoryBlock const& data = vm.GetInitialGlobalData();
            ASSERT_EQ(data.GetDataLength(), 3u);
            // Reads four bytes beyond the data length on purpose: three data bytes, then the guard
            // 0x600DBEEF, which is stored low byte first directly behind them.
            EXPECT_EQ(Bytes(data.GetVMData(), data.GetVMData() + 7), (Bytes{1, 2, 3, 0xEF, 0xBE, 0x0D, 0x60}));
            EXPECT_TRUE(data.CheckGuardBytes());
            // Version 1 has no constants block.
            EXPECT_EQ(vm.GetGlobalConstantData()->GetDataLength(), version >= 2 ? 2u : 0u);

            ASSERT_EQ(vm.GetOpCodesLength(), 5u);
            EXPECT_EQ(vm.GetOpCodes()[4], 12);

            // 99 is no offset in the image, so a lookup that reports success without writing its
            // result is caught.
            unsigned offset = 99;
            EXPECT_TRUE(vm.FindProgram("MAIN", offset));
            EXPECT_EQ(offset, 1u);
            EXPECT_EQ(vm.GetProgramEntryPoints().at("Other").m_InstanceOffset, 32u);

            // Expressions are numbered by position before version 3.
            unsigned const firstId = version >= 3 ? 7 : 0;
            unsigned const secondId = version >= 3 ? 9 : 1;
            EXPECT_TRUE(vm.FindExpression(firstId, offset));
            EXPECT_EQ(offset, 3u);
            EXPECT_TRUE(vm.FindExpression(secondId, offset));
            EXPECT_EQ(offset, 4u);
            EXPECT_EQ(vm.GetStandaloneExpressions().size(), 2u);

            // Reset because the last expression lookup left 4 here. Before version 4 the lookup
            // must fail and leave the 99 alone.
            offset = 99;
            EXPECT_EQ(vm.FindStandaloneCodeBlock(40, offset), version >= 4);
            EXPECT_EQ(offset, version >= 4 ? 2u : 99u);
        }
    }
}

// The byte layout written out by hand, independent of the builder: a version
// 1 image carries the reserved word and no constants; version 5 no reserved word.
TEST(VirtualMachineTest, HandWrittenImagesLoad)
{
    Bytes v1 = {0x56, 0x49, 1, 0};
    // A block's length counts its guard: 6 is two data bytes plus four guard bytes, which is why
    // the data length below is 2.
    AppendLE(v1, 6, 4);
    v1.insert(v1.end(), {0xAA, 0xBB, 0xEF, 0xBE, 0x0D, 0x60});
    AppendLE(v1, 0x12345678, 4);   // reserved
    AppendLE(v1, 2, 4);            // code
    v1.insert(v1.end(), {12, 12});
    AppendLE(v1, 1, 4);            // one program "P" at 1
    v1.insert(v1.end(), {1, 'P'});
    // The first word after the name is the code offset, the 1 that FindProgram returns below.
    AppendLE(v1, 1, 4);
    AppendLE(v1, 0, 4);
    AppendLE(v1, 1, 4);            // one expression at 0 (id 0)
    AppendLE(v1, 0, 4);

    CVirtualMachine vm;
    LoadResult r = Load(vm, v1);
    ASSERT_TRUE(r.ok) << r.log;
    EXPECT_EQ(vm.GetInitialGlobalData().GetDataLength(), 2u);
    EXPECT_EQ(vm.GetInitialGlobalData().GetVMData()[1], 0xBB);
    unsigned offset = 99;
    // The image stores "P", so this also shows that the name lookup ignores case.
    EXPECT_TRUE(vm.FindProgram("p", offset));
    EXPECT_EQ(offset, 1u);
    EXPECT_TRUE(vm.FindExpression(0, offset));
    EXPECT_EQ(offset, 0u);

    Bytes v5 = {0x56, 0x49, 5, 0};
    // A length of 4 is a block with a guard and no data.
    AppendLE(v5, 4, 4);
    v5.insert(v5.end(), {0xEF, 0xBE, 0x0D, 0x60});
    AppendLE(v5, 5, 4);
    // Length 5 leaves one data byte, EF, so the guard position holds BE 0D 60 77. That is no valid
    // guard, yet the load succeeds and only CheckGuardBytes reports it.
    v5.insert(v5.end(), {0xEF, 0xBE, 0x0D, 0x60, 0x77});
    AppendLE(v5, 1, 4);            // code, no reserved word before it
    v5.push_back(12);
    AppendLE(v5, 0, 4);            // programs
    AppendLE(v5, 1, 4);            // expression id 5 at 0
    // From version 3 on an expression entry is its id followed by its offset, here 5 and 0. The
    // code block entry below has the same form.
    AppendLE(v5, 5, 4);
    AppendLE(v5, 0, 4);
    AppendLE(v5, 1, 4);            // code block id 6 at 0
    AppendLE(v5, 6, 4);
    AppendLE(v5, 0, 4);
    r = Load(vm, v5);
    ASSERT_TRUE(r.ok) << r.log;
    EXPECT_EQ(vm.GetGlobalConstantData()->GetDataLength(), 1u);
    EXPECT_FALSE(vm.GetGlobalConstantData()->CheckGuardBytes());   // stored as read
    EXPECT_TRUE(vm.FindExpression(5, offset));
    EXPECT_TRUE(vm.FindStandaloneCodeBlock(6, offset));
    EXPECT_FALSE(vm.FindProgram("p", offset));   // the previous image is gone
}

// Each row damages one thing, and a new machine must refuse it with a single message. The message
// depends on how far the loader got: a missing or half version field gives 254, a complete but
// unknown version 236, and a fault in a memory block 237 or 238 with the block's name.
TEST(VirtualMachineTest, RefusedImagesLogTheirMessage)
{
    Bytes const good = FullImage(5, false).Build();
    auto withVersion = [&](uint16_t v) {
        Bytes b = good;
        // The version is the 16-bit word at bytes 2 and 3, low byte first. Only the copy is
        // patched, so good stays valid for the other rows.
        b[2] = static_cast<unsigned char>(v);
        b[3] = static_cast<unsigned char>(v >> 8);
        return b;
    };
    auto withDataLength = [&](uint32_t length) {
        Bytes b(good.begin(), good.begin() + 4);
        AppendLE(b, length, 4);
        // At most 64 bytes follow, whatever length is claimed. Length 3 gets all its bytes and
        // fails for being shorter than a guard, while 100 and 0xFFFFFFFF find only 64 and count as
        // truncated.
        b.insert(b.end(), length < 64 ? length : 64, 0);
        return b;
    };
    // Magic 42 49, then an identity record of version 9.
    Bytes badIdentity = {0x42, 0x49, 9, 0};
    Bytes identityMagicOnly = {0x42, 0x49};
    // Keeps the 4 header bytes, the 4 length bytes and the 7 bytes of global data with guard. The
    // zero appended next is then read as the length of the constants block.
    Bytes badConstants(good.begin(), good.begin() + 4 + 4 + 7);
    AppendLE(badConstants, 0, 4);

    struct Case {
        char const* name;
        Bytes image;
        std::string message;
    } const cases[] = {
        {"empty stream", {}, "254 Invalid VM Image."},
        {"unknown magic", {0x56, 0x4A, 5, 0}, "254 Invalid VM Image."},
        {"magic bytes swapped", {0x49, 0x56, 5, 0}, "254 Invalid VM Image."},
        {"bad identity", badIdentity, "235 Invalid build identity."},
        {"identity missing", identityMagicOnly, "235 Invalid build identity."},
        {"version 0", withVersion(0), "236 Invalid version '0'."},
        {"version 6", withVersion(6), "236 Invalid version '6'."},
        {"version 65535", withVersion(65535), "236 Invalid version '65535'."},
        {"data length 3", withDataLength(3), "237 Memory block 'GlobalData', invalid length '3'."},
        {"data length 0", withDataLength(0), "237 Memory block 'GlobalData', invalid length '0'."},
        {"constants length 0", badConstants, "237 Memory block 'GlobalConstants', invalid length '0'."},
        {"data truncated", withDataLength(100), "238 Memory block 'GlobalData', data truncated."},
        {"data length huge", withDataLength(0xFFFFFFFF), "238 Memory block 'GlobalData', data truncated."},
        {"no version", {0x56, 0x49, 5}, "254 Invalid VM Image."},
        {"identity then version 7", FullImage(7, true).Build(), "236 Invalid version '7'."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        CVirtualMachine vm;
        LoadResult r = Load(vm, c.image);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.errors, 1u);
        EXPECT_EQ(r.log, c.message + "\n");
    }
}

// Cut anywhere, an image is refused with one message; nothing reads past the
// end or allocates what the data does not hold.
TEST(VirtualMachineTest, EveryTruncationIsRefused)
{
    // Version 4 is the one built with an identity, so cuts inside that record are covered too. The
    // uncut image must load first, which shows that the refusals come from the cut. n starts at 0,
    // the empty image, and stops one byte short of the full size.
    for (uint16_t version : {1, 4, 5}) {
        Bytes const full = FullImage(version, version == 4).Build();
        CVirtualMachine vm;
        ASSERT_TRUE(Load(vm, full).ok);
        for (size_t n = 0; n < full.size(); ++n) {
            Bytes cut(full.begin(), full.begin() + static_cast<long>(n));
            LoadResult r = Load(vm, cut);
            EXPECT_FALSE(r.ok) << "version " << version << " cut at " << n;
            EXPECT_EQ(r.errors, 1u) << "version " << version << " cut at " << n << ": " << r.log;
        }
    }
}

// Three images claim a code length, a program count and a name length that their few remaining
// bytes cannot hold. All must end in the general message 254, not in a failed allocation.
TEST(VirtualMachineTest, ClaimedLengthsBeyondTheDataAreRefusedWithoutAllocating)
{
    VMImageBuilder b(5);
    Bytes head = b.Build();
    // Cut the image after the constants block and claim 4 GiB of code.
    head.resize(4 + 8 + 8);
    Bytes hugeCode = head;
    AppendLE(hugeCode, 0xFFFFFFF0, 4);
    hugeCode.insert(hugeCode.end(), 100, 0);

    Bytes manyPrograms = head;
    AppendLE(manyPrograms, 0, 4);            // no code
    AppendLE(manyPrograms, 0xFFFFFFFF, 4);   // programs
    // The first entry already breaks off after its name, so the claimed count of 4294967295 must
    // not be used to reserve space beforehand.
    manyPrograms.insert(manyPrograms.end(), {1, 'A'});

    Bytes longName = head;
    AppendLE(longName, 0, 4);
    AppendLE(longName, 1, 4);
    longName.insert(longName.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0x0F});   // 7-bit length 4G-1

    for (Bytes const* image : {&hugeCode, &manyPrograms, &longName}) {
        CVirtualMachine vm;
        LoadResult r = Load(vm, *image);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.log, "254 Invalid VM Image.\n");
    }
}

// In the mode that allows no strings, an image loads as long as it contains none. The first string
// met ends the load, and the message tells where: 254 for a program name, 235 for the name inside
// the identity.
TEST(VirtualMachineTest, StreamWithoutStringsRefusesStrings)
{
    VMImageBuilder b(5);
    b.m_Code = {12};
    Bytes noPrograms = b.Build(BinaryStringLengthNotAllowed);
    CVirtualMachine vm;
    EXPECT_TRUE(Load(vm, noPrograms, BinaryStringLengthNotAllowed).ok);

    b.AddProgram("MAIN", 0);
    // Written with 7-bit lengths, since the program name has to get into the image; only the
    // reading side forbids strings.
    Bytes withPrograms = b.Build(BinaryStringLength7Bit);
    LoadResult r = Load(vm, withPrograms, BinaryStringLengthNotAllowed);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.log, "254 Invalid VM Image.\n");

    // The build identity holds a string too.
    Bytes withIdentity = VMImageBuilder(5, true).Build(BinaryStringLength7Bit);
    r = Load(vm, withIdentity, BinaryStringLengthNotAllowed);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.log, "235 Invalid build identity.\n");
}

TEST(VirtualMachineTest, MinimalBlocksKeepTheirStoredGuard)
{
    Bytes image = {0x56, 0x49, 5, 0};
    AppendLE(image, 4, 4);
    image.insert(image.end(), {1, 2, 3, 4});   // no data, a damaged guard
    AppendLE(image, 4, 4);
    image.insert(image.end(), {0xEF, 0xBE, 0x0D, 0x60});
    // Four zeros: the code length, then the counts of programs, expressions and code blocks.
    AppendLE(image, 0, 4);
    AppendLE(image, 0, 4);
    AppendLE(image, 0, 4);
    AppendLE(image, 0, 4);
    CVirtualMachine vm;
    LoadResult r = Load(vm, image);
    ASSERT_TRUE(r.ok) << r.log;
    CMemoryBlock const& data = vm.GetInitialGlobalData();
    EXPECT_EQ(data.GetDataLength(), 0u);
    // The allocated length includes the guard, so an empty block that was loaded still has 4
    // bytes. After Clear it is 0, as LookupsByNameAndId checks.
    EXPECT_EQ(data.GetAllocatedDataLength(), 4u);
    EXPECT_EQ(Bytes(data.GetVMData(), data.GetVMData() + 4), (Bytes{1, 2, 3, 4}));
    EXPECT_FALSE(data.CheckGuardBytes());
    EXPECT_TRUE(vm.GetGlobalConstantData()->CheckGuardBytes());
    EXPECT_EQ(vm.GetOpCodes(), nullptr);
    EXPECT_EQ(vm.GetOpCodesLength(), 0u);
}

TEST(VirtualMachineTest, LookupsByNameAndId)
{
    VMImageBuilder b(5);
    // 64 code bytes, so that the offsets used below, 10 to 51, all lie inside the code.
    b.m_Code.assign(64, 12);
    b.AddProgram("MAIN", 10).AddProgram("main", 20).AddProgram("Pump_1", 30);
    b.AddExpression(3, 40).AddExpression(3, 41).AddExpression(0xFFFFFFFF, 42);
    b.AddCodeBlock(1, 50).AddCodeBlock(1, 51);
    CVirtualMachine vm;
    CErrorLogToString log;
    ASSERT_TRUE(b.LoadInto(vm, log)) << log.GetErrorLog();

    struct Lookup {
        char const* what;
        bool found;
        unsigned offset;
    };
    unsigned o;
    // Each helper sets the shared o to 7 before its lookup and returns a copy, so every row shows
    // whether its own lookup wrote the offset. A miss must still read 7.
    auto program = [&](char const* name) { o = 7; bool f = vm.FindProgram(name, o); return Lookup{name, f, o}; };
    auto expression = [&](unsigned id) { o = 7; bool f = vm.FindExpression(id, o); return Lookup{"expression", f, o}; };
    auto block = [&](unsigned id) { o = 7; bool f = vm.FindStandaloneCodeBlock(id, o); return Lookup{"block", f, o}; };
    struct Expect {
        Lookup got;
        bool found;
        unsigned offset;
    } const cases[] = {
        {program("main"), true, 10},      // the first of two names differing in case
        {program("MAIN"), true, 10},
        {program("pUMP_1"), true, 30},
        {program("Pump"), false, 7},
        {program(""), false, 7},
        {expression(3), true, 40},        // the first of a repeated id
        {expression(0xFFFFFFFF), true, 42},
        {expression(4), false, 7},        // not found: the offset is untouched
        {block(1), true, 50},
        {block(3), false, 7},
    };
    for (Expect const& c : cases) {
        EXPECT_EQ(c.got.found, c.found) << c.got.what;
        EXPECT_EQ(c.got.offset, c.offset) << c.got.what;
    }
    // Three programs were added, but "main" differs from "MAIN" only in case and gets no entry of
    // its own.
    EXPECT_EQ(vm.GetProgramEntryPoints().size(), 2u);

    vm.Clear();
    EXPECT_FALSE(vm.FindProgram("MAIN", o));
    EXPECT_EQ(vm.GetOpCodes(), nullptr);
    EXPECT_EQ(vm.GetInitialGlobalData().GetAllocatedDataLength(), 0u);
}

// The bad image is refused at its version field, before any block is read. Even so nothing of the
// earlier image may remain, so a caller cannot go on running old code after a failed load.
TEST(VirtualMachineTest, FailedLoadDiscardsThePreviousImage)
{
    CVirtualMachine vm;
    CErrorLogToString log;
    ASSERT_TRUE(FullImage(5, false).LoadInto(vm, log));
    Bytes bad = {0x56, 0x49, 9, 0};
    EXPECT_FALSE(Load(vm, bad).ok);
    unsigned o;
    EXPECT_FALSE(vm.FindProgram("MAIN", o));
    EXPECT_EQ(vm.GetOpCodesLength(), 0u);
    EXPECT_EQ(vm.GetInitialGlobalData().GetDataLength(), 0u);
}

TEST(VirtualMachineTest, LargeBlocksAndCodeLoadAcrossChunks)
{
    VMImageBuilder b(5);
    b.m_GlobalData.resize(200000);
    // The pattern repeats only every 256 bytes, so a byte lost or doubled where two reads meet
    // shifts the rest and fails the comparison.
    for (size_t i = 0; i < b.m_GlobalData.size(); ++i)
        b.m_GlobalData[i] = static_cast<unsigned char>(i * 7);
    b.m_Code.assign(150001, 12);
    // The last byte differs from the others, so the check at index 150000 proves that the end of
    // the code arrived in its place.
    b.m_Code.back() = 13;
    CVirtualMachine vm;
    CErrorLogToString log;
    ASSERT_TRUE(b.LoadInto(vm, log)) << log.GetErrorLog();
    CMemoryBlock const& data = vm.GetInitialGlobalData();
    ASSERT_EQ(data.GetDataLength(), 200000u);
    EXPECT_EQ(Bytes(data.GetVMData(), data.GetVMData() + 200000), b.m_GlobalData);
    EXPECT_TRUE(data.CheckGuardBytes());
    ASSERT_EQ(vm.GetOpCodesLength(), 150001u);
    EXPECT_EQ(vm.GetOpCodes()[150000], 13);
}

}  // namespace ZV_TEST_FILE_ID
