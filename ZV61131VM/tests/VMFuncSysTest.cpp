// The system built-ins: the run's timestamp, date and time of day (the same
// for every call within a run, new with the next run), random words, the
// time-zone conversions in the client's zone, calls without an interpreter,
// invariance, and the run's timestamp read from byte code.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ErrorLog.h"
#include "VMAssembler.h"
#include "VMFuncRunner.h"
#include "VMFuncSys.h"
#include "VMImageBuilder.h"
#include "VMImageRun.h"
#include "ZVTimestamp.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace vmfunc;

namespace {

constexpr unsigned char G = FUNC_GROUP_SYS;
using Y = CVMFuncSys;

constexpr long long MsPerDay = 86400000LL;
constexpr long long Day20210601 = 153553;   // days since 1601-01-01
// 2021-06-01 12:00:00.250 UTC in logic milliseconds.
constexpr long long Noon20210601 = Day20210601 * MsPerDay + 12 * 3600000LL + 250;

CValue Dt(long long ms) { return Int(ms, ET_DATE_AND_TIME); }

} // namespace

TEST(VMFuncSysTest, RunTimestamp)
{
    VMFuncRunner runner;
    for (long long const now : {Noon20210601, Noon20210601 + MsPerDay + 1, 0LL}) {
        SCOPED_TRACE(now);
        runner.StartRun(now);
        for (int call = 0; call < 2; ++call) {
            RunCases(runner, G, {
                {"timestamp", Y::ID_SYS_GET_TIMESTAMP, {}, 0, Dt(now), {}},
                {"date", Y::ID_SYS_GET_DATE, {}, 0, Int(now / MsPerDay, ET_DATE), {}},
                {"time of day", Y::ID_SYS_GET_TOD, {}, 0, Int(now % MsPerDay, ET_TIME_OF_DAY), {}},
            });
        }
    }

    // A run without a given time takes the present time once.
    long long const before = CZVTimestamp::UTCNow().GetVMTimeMS();
    runner.StartRun(nullptr);
    long long const after = CZVTimestamp::UTCNow().GetVMTimeMS();
    ASSERT_EQ(runner.Run(G, Y::ID_SYS_GET_TIMESTAMP, {}), 0u);
    long long const first = runner.Result().GetLINT();
    EXPECT_GE(first, before);
    EXPECT_LE(first, after);
    ASSERT_EQ(runner.Run(G, Y::ID_SYS_GET_TIMESTAMP, {}), 0u);
    EXPECT_EQ(runner.Result().GetLINT(), first);
}

TEST(VMFuncSysTest, RandomWord)
{
    VMFuncRunner runner;
    std::set<unsigned> seen;
    for (int i = 0; i < 16; ++i) {
        ASSERT_EQ(runner.Run(G, Y::ID_SYS_GET_RANDOM_WORD, {}), 0u) << runner.FirstMessage();
        ASSERT_EQ(runner.Result().GetType(), ET_WORD);
        seen.insert(runner.Result().GetUINT());
    }
    // 16 random words that are all equal would be a broken source.
    EXPECT_GT(seen.size(), 1u);
}

TEST(VMFuncSysTest, TimeZoneConversion)
{
    VMFuncRunner runner;
    ASSERT_TRUE(runner.ZoneLoaded());
    long long const offset = VMFuncRunner::ZoneOffsetMs;
    RunCases(runner, G, {
        {"to local", Y::ID_SYS_DATE_TIME_TO_LOCAL, {Dt(Noon20210601)}, 0, Dt(Noon20210601 + offset), {}},
        {"to UTC", Y::ID_SYS_DATE_TIME_TO_UTC, {Dt(Noon20210601)}, 0, Dt(Noon20210601 - offset), {}},
        {"a DATE is its midnight", Y::ID_SYS_DATE_TIME_TO_LOCAL, {Int(Day20210601, ET_DATE)}, 0,
         Dt(Day20210601 * MsPerDay + offset), {}},
        {"to UTC stays at 1601", Y::ID_SYS_DATE_TIME_TO_UTC, {Dt(0)}, 0, Dt(0), {}},
        {"a pointer", Y::ID_SYS_DATE_TIME_TO_LOCAL, {Pointer(1, 0, 0)}, 2, {}, {214}},
        {"without argument", Y::ID_SYS_DATE_TIME_TO_UTC, {}, 2, {}, {242}},
    });
    // Values far beyond any date are converted without overflowing.
    for (unsigned long long const far : {0x7FFFFFFFFFFFFFFFULL, 0xFFFFFFFFFFFFFFFFULL, 0x8000000000000000ULL}) {
        SCOPED_TRACE(far);
        EXPECT_EQ(runner.Run(G, Y::ID_SYS_DATE_TIME_TO_LOCAL, {CValue(far, ET_DATE_AND_TIME)}), 0u);
        EXPECT_EQ(runner.Result().GetType(), ET_DATE_AND_TIME);
        EXPECT_EQ(runner.Run(G, Y::ID_SYS_DATE_TIME_TO_UTC, {CValue(far, ET_DATE_AND_TIME)}), 0u);
    }
}

TEST(VMFuncSysTest, RefusedCalls)
{
    VMFuncRunner runner;
    RunCases(runner, G, {
        {"timestamp with an argument", Y::ID_SYS_GET_TIMESTAMP, {Dint(1)}, 2, {}, {242}},
        {"random word with an argument", Y::ID_SYS_GET_RANDOM_WORD, {Dint(1)}, 2, {}, {242}},
        {"id 0", 0, {}, 3, {}, {243}},
        {"id 7", 7, {}, 3, {}, {243}},
    });
    runner.Run(G, Y::ID_SYS_GET_DATE, {Dint(1)});
    EXPECT_EQ(runner.FirstMessage(), "Function SYS_GET_DATE: error 242: Function requires 0 argument(s).");
    runner.Run(G, 7, {});
    EXPECT_NE(runner.FirstMessage().find("Invalid System function code '7'."), std::string::npos);

    // Evaluated by the compiler: no interpreter, status 2 without a message.
    for (unsigned char id = Y::ID_SYS_GET_TIMESTAMP; id <= Y::ID_SYS_DATE_TIME_TO_UTC; ++id) {
        SCOPED_TRACE(static_cast<int>(id));
        std::vector<CValue> arguments;
        if (id >= Y::ID_SYS_DATE_TIME_TO_LOCAL)
            arguments.push_back(Dt(0));
        EXPECT_EQ(runner.Run(G, id, arguments, VMFuncRunner::CompileTime), 2u);
        EXPECT_EQ(runner.Codes(), std::vector<int>{});
    }
}

TEST(VMFuncSysTest, NothingIsInvariant)
{
    CBuiltInFunctions table;
    CBuiltInFunctionContext context(nullptr, nullptr, table);
    for (unsigned char id = 0; id <= 7; ++id) {
        context.SetCurrentFunction(0, false, G, id);
        EXPECT_FALSE(table.IsInvariant(context)) << static_cast<int>(id);
    }
    // The other groups of this library stay invariant.
    for (unsigned char group : {FUNC_GROUP_STRING, FUNC_GROUP_TO_STRING, FUNC_GROUP_DATE_TIME}) {
        context.SetCurrentFunction(0, false, group, 1);
        EXPECT_TRUE(table.IsInvariant(context)) << static_cast<int>(group);
    }
}

// The run's timestamp read from byte code: two reads compared by the program
// in a run at the present time (only a run-wide timestamp makes them equal
// for sure), and the time of day of a run at a given time.
TEST(VMFuncSysTest, FromByteCode)
{
    VMImageBuilder image;
    VMAssembler a(image.m_Code);
    a.Push().CallFunction(G, Y::ID_SYS_GET_TIMESTAMP, 1)
        .Push().CallFunction(G, Y::ID_SYS_GET_TIMESTAMP, 1)
        .Binary(CValue::BINARY_EQ)
        .Ret();
    uint32_t const timeOfDay = a.Here();
    a.Push().CallFunction(G, Y::ID_SYS_GET_TOD, 1).Ret();

    VMImageRun run;
    ASSERT_TRUE(run.Load(image));

    ASSERT_EQ(run.Run(), static_cast<unsigned>(VM_RUN_COMPLETE)) << run.Log().GetErrorLog();
    EXPECT_TRUE(SameValue(run.Exec().GetFinalResult(), Bool(true)));

    long long const now = Noon20210601;
    ASSERT_EQ(run.Run(timeOfDay, &now), static_cast<unsigned>(VM_RUN_COMPLETE)) << run.Log().GetErrorLog();
    EXPECT_TRUE(SameValue(run.Exec().GetFinalResult(), Int(12 * 3600000LL + 250, ET_TIME_OF_DAY)));
}

}  // namespace ZV_TEST_FILE_ID
