// The date-and-time built-ins: building DATE, TIME_OF_DAY and DATE_AND_TIME
// values (refused dates, unchecked times), splitting them through output
// pointers (unconnected and bad outputs, no interpreter), the day of the
// week, the argument-vector lengths, and a split run from byte code.
#include <gtest/gtest.h>

#include <vector>

#include "ErrorLog.h"
#include "VMAssembler.h"
#include "VMFuncDateTime.h"
#include "VMFuncRunner.h"
#include "VMImageBuilder.h"
#include "VMImageRun.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace vmfunc;

namespace {

// Checks building dates and times from numbers, splitting them back into INT fields, and the day
// of the week. A VMFuncRunner supplies global memory, because the split functions return their
// fields by writing through pointers rather than as a result. SplitArguments builds the argument
// vector for these calls, and the tests then read the memory back, looking also for writes where
// none should happen. The last test runs a split and a day of the week from assembled byte code.
constexpr unsigned char G = FUNC_GROUP_DATE_TIME;
using D = VMFuncDateTime;

// 24 * 60 * 60 * 1000 milliseconds. It turns a day number into the millisecond count that
// DATE_AND_TIME holds.
constexpr long long MsPerDay = 86400000LL;
// Days since 1601-01-01.
constexpr long long Day1970 = 134774;      // 1970-01-01, a Thursday
// The day before is 29 February 2000, so this constant minus 1 serves as the leap day in the
// CONCAT_DATE cases.
constexpr long long Day20000301 = 145791;  // 2000-03-01, a Wednesday
constexpr long long Day20210304 = 153464;  // 2021-03-04, a Thursday
constexpr long long Day99991231 = 3067670; // 9999-12-31, a Friday

// A DATE counts days while the two types below count milliseconds, so a day number must be
// multiplied by MsPerDay before it goes into Dt.
CValue Date(long long days) { return Int(days, ET_DATE); }
CValue Tod(long long ms) { return Int(ms, ET_TIME_OF_DAY); }
CValue Dt(long long ms) { return Int(ms, ET_DATE_AND_TIME); }
CValue IntV(int v) { return Int(v, ET_INT); }

// The argument vector of a split: IN, then a TYPE entry (unused here) and the
// POINTER for each output; output j writes the INT at offset 2(j - 1).
std::vector<CValue> SplitArguments(CValue const& in, unsigned outputs)
{
    // The vector has 1 + 2 * outputs entries, which puts the pointer of output n, counted from 1,
    // at index 2n. The tests below rely on this when they replace arguments[4] (output 2) or
    // arguments[6] (output 3).
    std::vector<CValue> arguments{in};
    for (unsigned j = 0; j < outputs; ++j) {
        arguments.emplace_back();
        arguments.push_back(VMFuncRunner::GlobalPointer(2 * j));
    }
    return arguments;
}

} // namespace

TEST(VMFuncDateTimeTest, Concat)
{
    VMFuncRunner runner;
    // 01:02:03.004 is 3600000 + 120000 + 3000 + 4 = 3723004 ms. Parts are summed without range
    // checks, so a part of -1 ms takes one off the hour and gives 3599999. 1200 hours are
    // 4320000000 ms, which exceeds 32 bits and leaves 25032704. Dates are checked instead: 1900 is
    // divisible by 100 but not by 400, so it has no 29 February.
    RunCases(runner, G, {
        {"CONCAT_DATE of the first day", D::ID_CONCAT_DATE, {Dint(1601), Dint(1), Dint(1)}, 0, Date(0), {}},
        {"CONCAT_DATE leap day", D::ID_CONCAT_DATE, {Dint(2000), Dint(2), Dint(29)}, 0, Date(Day20000301 - 1), {}},
        {"CONCAT_DATE converts its arguments", D::ID_CONCAT_DATE, {Str("1970"), Int(1, ET_USINT), Lreal(1.0)}, 0,
         Date(Day1970), {}},
        {"CONCAT_DATE last day", D::ID_CONCAT_DATE, {Dint(9999), Dint(12), Dint(31)}, 0, Date(Day99991231), {}},
        {"CONCAT_DATE 30 February", D::ID_CONCAT_DATE, {Dint(2021), Dint(2), Dint(30)}, 2, {}, {257}},
        {"CONCAT_DATE 29 February 1900", D::ID_CONCAT_DATE, {Dint(1900), Dint(2), Dint(29)}, 2, {}, {257}},
        {"CONCAT_DATE before 1601", D::ID_CONCAT_DATE, {Dint(1600), Dint(12), Dint(31)}, 2, {}, {257}},
        {"CONCAT_DATE month 13", D::ID_CONCAT_DATE, {Dint(2021), Dint(13), Dint(1)}, 2, {}, {257}},
        {"CONCAT_DATE negative day", D::ID_CONCAT_DATE, {Dint(2021), Dint(1), Dint(-1)}, 2, {}, {257}},
        {"CONCAT_TOD", D::ID_CONCAT_TOD, {Dint(1), Dint(2), Dint(3), Dint(4)}, 0, Tod(3723004), {}},
        {"CONCAT_TOD is not range-checked", D::ID_CONCAT_TOD, {Dint(25), Dint(0), Dint(0), Dint(0)}, 0,
         Tod(90000000), {}},
        {"CONCAT_TOD wraps at 32 bits", D::ID_CONCAT_TOD, {Dint(1200), Dint(0), Dint(0), Dint(0)}, 0,
         Tod(1200LL * 3600000 - (1LL << 32)), {}},
        {"CONCAT_TOD negative parts", D::ID_CONCAT_TOD, {Dint(1), Dint(0), Dint(0), Dint(-1)}, 0, Tod(3599999), {}},
        {"CONCAT_DT", D::ID_CONCAT_DT, {Dint(2021), Dint(3), Dint(4), Dint(5), Dint(6), Dint(7), Dint(89)}, 0,
         Dt(Day20210304 * MsPerDay + 18367089), {}},
        {"CONCAT_DT hour 24 runs into the next day", D::ID_CONCAT_DT,
         {Dint(1970), Dint(1), Dint(1), Dint(24), Dint(0), Dint(0), Dint(0)}, 0, Dt((Day1970 + 1) * MsPerDay), {}},
        {"CONCAT_DT invalid date", D::ID_CONCAT_DT, {Dint(2021), Dint(2), Dint(29), Dint(0), Dint(0), Dint(0), Dint(0)},
         2, {}, {258}},
        {"CONCAT_DATE of a pointer", D::ID_CONCAT_DATE, {Dint(2021), Pointer(1, 0, 0), Dint(1)}, 2, {}, {214}},
    });
}

TEST(VMFuncDateTimeTest, DayOfWeek)
{
    VMFuncRunner runner;
    // The results run from 0 for Sunday to 6 for Saturday. As day 0 is a Monday, each expected
    // number equals (days + 1) mod 7: for 1970-01-01, 134775 leaves 4. The Wednesday row uses the
    // last millisecond of its day, so rounding up to the next day would show as 4.
    RunCases(runner, G, {
        {"DATE 0 is a Monday", D::ID_DAY_OF_WEEK, {Date(0)}, 0, IntV(1), {}},
        {"a Thursday", D::ID_DAY_OF_WEEK, {Date(Day1970)}, 0, IntV(4), {}},
        {"a Wednesday late in the day", D::ID_DAY_OF_WEEK, {Dt(Day20000301 * MsPerDay + MsPerDay - 1)}, 0, IntV(3), {}},
        {"a Sunday", D::ID_DAY_OF_WEEK, {Date(Day1970 + 3)}, 0, IntV(0), {}},
        {"a Saturday", D::ID_DAY_OF_WEEK, {Date(Day1970 + 2)}, 0, IntV(6), {}},
        {"a Friday", D::ID_DAY_OF_WEEK, {Date(Day99991231)}, 0, IntV(5), {}},
        {"a pointer", D::ID_DAY_OF_WEEK, {Pointer(1, 0, 0)}, 2, {}, {214}},
    });
}

TEST(VMFuncDateTimeTest, ArgumentVectorLengths)
{
    struct Row {
        unsigned char m_Id;
        // This counts vector entries, whereas the message counts parameters. SPLIT_DATE has 4
        // parameters (IN and three outputs) but takes 7 entries, since each output uses two; a
        // vector of 4 is therefore refused with a text asking for 4.
        unsigned m_WrongLength;
        char const* m_pMessage;
    } const rows[] = {
        {D::ID_CONCAT_DATE, 2, "Function requires 3 argument(s)."},
        {D::ID_CONCAT_TOD, 5, "Function requires 4 argument(s)."},
        {D::ID_CONCAT_DT, 6, "Function requires 7 argument(s)."},
        {D::ID_SPLIT_DATE, 4, "Function requires 4 argument(s)."},
        {D::ID_SPLIT_DATE, 1, "Function requires 4 argument(s)."},
        {D::ID_SPLIT_TOD, 8, "Function requires 5 argument(s)."},
        {D::ID_SPLIT_DT, 14, "Function requires 7 argument(s)."},
        {D::ID_DAY_OF_WEEK, 0, "Function requires 1 argument(s)."},
        {D::ID_DAY_OF_WEEK, 2, "Function requires 1 argument(s)."},
    };
    VMFuncRunner runner;
    for (Row const& r : rows) {
        SCOPED_TRACE(std::to_string(r.m_Id) + " with " + std::to_string(r.m_WrongLength));
        EXPECT_EQ(runner.Run(G, r.m_Id, std::vector<CValue>(r.m_WrongLength, Dint(1))), 2u);
        EXPECT_EQ(runner.Codes(), std::vector<int>{242});
        EXPECT_NE(runner.FirstMessage().find(r.m_pMessage), std::string::npos) << runner.FirstMessage();
    }
    // An unknown id gives status 3, unlike the status 2 of a wrong length, so callers can tell the
    // two apart.
    EXPECT_EQ(runner.Run(G, 0, {Dint(1)}), 3u);
    EXPECT_EQ(runner.Codes(), std::vector<int>{243});
    EXPECT_NE(runner.FirstMessage().find("Invalid Date and Time function code '0'."), std::string::npos);
    EXPECT_EQ(runner.Run(G, 8, {Dint(1)}), 3u);
}

// A refused date names the call as a whole (not the last converted parameter)
// and shows the numbers as given.
TEST(VMFuncDateTimeTest, InvalidDateMessages)
{
    VMFuncRunner runner;
    // Month 2 appears as 02, and in the DATE_AND_TIME message below 4 ms appears as 004: the
    // fields are padded to fixed widths.
    runner.Run(G, D::ID_CONCAT_DATE, {Dint(2021), Dint(2), Dint(30)});
    EXPECT_EQ(runner.FirstMessage(), "Function CONCAT_DATE: error 257: Invalid date value '2021-02-30'.");
    runner.Run(G, D::ID_CONCAT_DT, {Dint(2021), Dint(2), Dint(29), Dint(10), Dint(20), Dint(3), Dint(4)});
    EXPECT_EQ(runner.FirstMessage(),
              "Function CONCAT_DT: error 258: Invalid date and time value '2021-02-29 10:20:03.004'.");
    // A failed conversion, unlike a refused date, does name its parameter: the pointer stands
    // third.
    runner.Run(G, D::ID_CONCAT_TOD, {Dint(1), Dint(2), Pointer(1, 0, 0), Dint(4)});
    EXPECT_NE(runner.FirstMessage().find("Function CONCAT_TOD Parameter 3: error 214"), std::string::npos)
        << runner.FirstMessage();
}

TEST(VMFuncDateTimeTest, SplitWritesTheFields)
{
    struct Row {
        char const* m_pLabel;
        unsigned char m_Id;
        CValue m_In;
        std::vector<short> m_Fields;
    } const rows[] = {
        {"SPLIT_DATE of a DATE", D::ID_SPLIT_DATE, Date(Day20210304), {2021, 3, 4}},
        {"SPLIT_DATE of a DATE_AND_TIME", D::ID_SPLIT_DATE, Dt(Day20000301 * MsPerDay + 5000), {2000, 3, 1}},
        {"SPLIT_DATE of DATE 0", D::ID_SPLIT_DATE, Date(0), {1601, 1, 1}},
        {"SPLIT_DT", D::ID_SPLIT_DT, Dt(Day20210304 * MsPerDay + 18367089), {2021, 3, 4, 5, 6, 7, 89}},
        {"SPLIT_DT of a DATE is its midnight", D::ID_SPLIT_DT, Date(Day1970), {1970, 1, 1, 0, 0, 0, 0}},
        {"SPLIT_TOD", D::ID_SPLIT_TOD, Tod(3723004), {1, 2, 3, 4}},
        {"SPLIT_TOD of the last millisecond", D::ID_SPLIT_TOD, Tod(MsPerDay - 1), {23, 59, 59, 999}},
        {"SPLIT_TOD of a TIME past a day", D::ID_SPLIT_TOD, Int(25 * 3600000LL + 1, ET_TIME), {25, 0, 0, 1}},
        {"SPLIT_TOD of a negative DINT", D::ID_SPLIT_TOD, Dint(-3723004), {-1, -2, -3, -4}},
    };
    VMFuncRunner runner;
    for (Row const& r : rows) {
        SCOPED_TRACE(r.m_pLabel);
        // Refills the memory so that an INT nobody writes reads 0xAAAA; fields left by the
        // previous row could otherwise pass for this row's output.
        runner.ClearGlobal();
        unsigned const outputs = static_cast<unsigned>(r.m_Fields.size());
        EXPECT_EQ(runner.Run(G, r.m_Id, SplitArguments(r.m_In, outputs)), 0u) << runner.FirstMessage();
        for (unsigned j = 0; j < outputs; ++j)
            EXPECT_EQ(runner.GlobalINT(2 * j), r.m_Fields[j]) << "output " << j + 1;
        // The cast matters: as a signed INT the pattern is -21846, while the plain literal is
        // 43690 and would not compare equal.
        EXPECT_EQ(runner.GlobalINT(2 * outputs), static_cast<short>(0xAAAA));   // nothing beyond
    }
}

TEST(VMFuncDateTimeTest, SplitOutputs)
{
    VMFuncRunner runner;

    // An undefined pointer is an output that is not connected.
    runner.ClearGlobal();
    std::vector<CValue> arguments = SplitArguments(Tod(3723004), 4);
    // Index 4 is the pointer of output 2, the minutes. The call still succeeds and writes hours,
    // seconds and milliseconds around the gap.
    arguments[4] = CValue();
    EXPECT_EQ(runner.Run(G, D::ID_SPLIT_TOD, arguments), 0u);
    EXPECT_EQ(runner.GlobalINT(0), 1);
    EXPECT_EQ(runner.GlobalINT(2), static_cast<short>(0xAAAA));
    EXPECT_EQ(runner.GlobalINT(4), 3);
    EXPECT_EQ(runner.GlobalINT(6), 4);

    // An output that is not a pointer stops the split there.
    runner.ClearGlobal();
    arguments = SplitArguments(Date(Day20210304), 3);
    arguments[4] = Dint(0);
    EXPECT_EQ(runner.Run(G, D::ID_SPLIT_DATE, arguments), 2u);
    EXPECT_EQ(runner.Codes(), std::vector<int>{227});
    EXPECT_EQ(runner.FirstMessage(), "Error 227: Internal logic error: Pointer value expected.");
    // Outputs are written one after another with no undo: the year from output 1 stays, while the
    // day at offset 4 is never reached.
    EXPECT_EQ(runner.GlobalINT(0), 2021);
    EXPECT_EQ(runner.GlobalINT(4), static_cast<short>(0xAAAA));

    // An output outside the memory is refused by the interpreter.
    arguments = SplitArguments(Date(Day20210304), 3);
    // An INT takes two bytes, so starting at the last byte of the memory would run one byte past
    // its end.
    arguments[6] = VMFuncRunner::GlobalPointer(VMFuncRunner::GlobalSize - 1);
    EXPECT_EQ(runner.Run(G, D::ID_SPLIT_DATE, arguments), 2u);
    EXPECT_EQ(runner.Codes(), std::vector<int>{212});

    // IN that is no date.
    EXPECT_EQ(runner.Run(G, D::ID_SPLIT_DT, SplitArguments(Pointer(1, 0, 0), 7)), 2u);
    EXPECT_EQ(runner.Codes(), std::vector<int>{214});

    // The compiler cannot write outputs: no interpreter, no message.
    runner.ClearGlobal();
    // Status 2 with an empty message list is what marks this case; the fill pattern at offset 0
    // shows that nothing was written.
    EXPECT_EQ(runner.Run(G, D::ID_SPLIT_TOD, SplitArguments(Tod(1000), 4), VMFuncRunner::CompileTime), 2u);
    EXPECT_EQ(runner.Codes(), std::vector<int>{});
    EXPECT_EQ(runner.GlobalINT(0), static_cast<short>(0xAAAA));
}

// SPLIT_DT and DAY_OF_WEEK as the compiler emits them: the result slot, IN,
// and a TYPE and a POINTER entry per output.
TEST(VMFuncDateTimeTest, FromByteCode)
{
    VMImageBuilder image;
    image.m_GlobalData.assign(32, 0);
    VMAssembler a(image.m_Code);
    // The first Push makes the result slot and the second makes the entry that Ld fills with IN.
    a.Push().Push().Ld(Dt(Day20210304 * MsPerDay + 18367089));
    // Of the two entries per output, the first stays undefined as the TYPE and the second receives
    // the address.
    for (unsigned j = 0; j < 7; ++j)
        a.Push().Push().LdAddr(PointerValue::Global, 2 * j);
    // 16 entries are the result slot, IN and 7 * 2 for the outputs. Pop discards the result of the
    // split, so the next call starts from the same stack depth.
    a.CallFunction(G, D::ID_SPLIT_DT, 16).Pop();
    a.Push().Push().Ld(Date(Day1970)).CallFunction(G, D::ID_DAY_OF_WEEK, 2).Ret();

    VMImageRun run;
    ASSERT_TRUE(run.Load(image));
    ASSERT_EQ(run.Run(), static_cast<unsigned>(VM_RUN_COMPLETE)) << run.Log().GetErrorLog();
    EXPECT_TRUE(SameValue(run.Exec().GetFinalResult(), IntV(4)));
    short const expected[7] = {2021, 3, 4, 5, 6, 7, 89};
    for (unsigned j = 0; j < 7; ++j) {
        unsigned char const* d = run.Global().GetVMData() + 2 * j;
        // Puts the INT together from its low byte first, independent of the host's byte order:
        // 2021 is 0x07E5, stored as E5 07.
        EXPECT_EQ(static_cast<short>(d[0] | (d[1] << 8)), expected[j]) << "output " << j + 1;
    }
}

}  // namespace ZV_TEST_FILE_ID
