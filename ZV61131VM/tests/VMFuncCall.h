#pragma once

// Calls built-in functions the way the interpreter does: through a copy of
// the default function table, with a call context naming the function, on a
// vector of arguments that the function may convert in place. Keeps the
// status, the result and the logged messages for the tests of the standard
// function groups.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "BuiltInFunctionContext.h"
#include "BuiltInFunctions.h"
#include "ErrorLog.h"
#include "TextOutputString.h"
#include "Value.h"

namespace vmfunc {

inline float const FNaN = std::numeric_limits<float>::quiet_NaN();
inline double const DNaN = std::numeric_limits<double>::quiet_NaN();

inline CValue Int(long long v, ElementaryType t)
{
    CValue x;
    x.SetInteger(v, t);
    return x;
}
inline CValue Dint(int v) { return CValue(v); }
inline CValue Real(float v) { return CValue(v); }
inline CValue Lreal(double v) { return CValue(v); }
inline CValue Bool(bool v) { return CValue(v); }
inline CValue Str(char const* s) { return CValue(s, ET_STRING); }
inline CValue Pointer(unsigned short area, unsigned short frame, unsigned offset)
{
    CValue v;
    v.SetAddress(area, frame, offset);
    return v;
}

inline std::string Show(CValue const& v)
{
    CTextOutputString out;
    v.GetDeclaration(out);
    return std::string(CValueType::GetTypeName(v.GetType(), false)) + " " + out.GetString();
}

// Same type and value; REAL and LREAL numerically, a NaN matching a NaN.
inline ::testing::AssertionResult SameValue(CValue const& actual, CValue const& expected)
{
    if (actual.GetType() != expected.GetType())
        return ::testing::AssertionFailure() << "got " << Show(actual) << ", expected " << Show(expected);
    bool same;
    switch (expected.GetType()) {
    case ET_REAL:
        same = std::isnan(expected.GetREAL()) ? std::isnan(actual.GetREAL())
                                                : actual.GetREAL() == expected.GetREAL();
        break;
    case ET_LREAL:
        same = std::isnan(expected.GetLREAL()) ? std::isnan(actual.GetLREAL())
                                                 : actual.GetLREAL() == expected.GetLREAL();
        break;
    case ET_POINTER:
        same = actual.GetPointer() == expected.GetPointer();
        break;
    case ET_UNDEFINED:
        same = true;
        break;
    default:
        same = actual.IsEqual(expected);
        break;
    }
    if (same)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << Show(actual) << ", expected " << Show(expected);
}

// The message ids logged, in order.
inline std::vector<int> LoggedCodes(CErrorLogToMessageList const& log)
{
    std::vector<int> codes;
    for (auto const& e : log.GetOutputLogToRawList().GetLogEntries())
        codes.push_back(e.m_Code);
    return codes;
}
// The first logged line, empty when nothing was logged.
inline std::string FirstLoggedMessage(CErrorLogToMessageList const& log)
{
    auto const* first = log.GetFirstMessage();
    return first != nullptr ? first->m_Text : std::string();
}

class Call {
public:
    Call() : m_Context(nullptr, nullptr, m_Table) {}

    // Runs function id of group on the arguments; returns the status.
    unsigned Run(unsigned char group, unsigned char id, std::vector<CValue> arguments)
    {
        m_Log.Clear();
        m_Arguments = std::move(arguments);
        m_Result.SetUndefined();
        m_Context.SetCurrentFunction(0, false, group, id);
        m_Status = m_Table.Execute(m_Log, m_Context, static_cast<unsigned char>(m_Arguments.size()),
                                   m_Arguments.empty() ? nullptr : m_Arguments.data(), m_Result);
        return m_Status;
    }

    unsigned Status() const { return m_Status; }
    CValue const& Result() const { return m_Result; }
    std::vector<CValue> const& Arguments() const { return m_Arguments; }
    CBuiltInFunctions& Table() { return m_Table; }

    std::vector<int> Codes() const { return LoggedCodes(m_Log); }
    std::string FirstMessage() const { return FirstLoggedMessage(m_Log); }

private:
    CBuiltInFunctions m_Table;
    CBuiltInFunctionContext m_Context;
    CErrorLogToMessageList m_Log;
    std::vector<CValue> m_Arguments;
    CValue m_Result;
    unsigned m_Status = 0;
};

// One call of a table of cases: the function, its arguments, the status, and
// either the result (status 0) or the message ids logged.
struct Case {
    char const* m_pLabel;
    unsigned char m_Id;
    std::vector<CValue> m_Arguments;
    unsigned m_Status;
    CValue m_Result;             // checked when the status is 0
    std::vector<int> m_Codes;    // the messages logged, in order
};

// Checks what a runner (a Call or anything with the same Codes, FirstMessage
// and Result) gave for case c, status being what its run returned.
template <typename Runner> void ExpectOutcome(Runner const& runner, unsigned status, Case const& c)
{
    EXPECT_EQ(status, c.m_Status);
    EXPECT_EQ(runner.Codes(), c.m_Codes) << runner.FirstMessage();
    if (c.m_Status == 0) {
        EXPECT_TRUE(SameValue(runner.Result(), c.m_Result));
    }
}

inline void RunCases(unsigned char group, std::vector<Case> const& cases)
{
    for (Case const& c : cases) {
        SCOPED_TRACE(c.m_pLabel);
        Call call;
        unsigned const status = call.Run(group, c.m_Id, c.m_Arguments);
        ExpectOutcome(call, status, c);
    }
}

// The names the default table gives the members 1 to n of a group; ids 0 and
// n + 1 have none.
inline void ExpectNames(unsigned char group, std::vector<std::string> const& names)
{
    CBuiltInFunctions table;
    EXPECT_EQ(table.GetFunctionName(group, 0), nullptr);
    for (size_t i = 0; i < names.size(); ++i) {
        char const* name = table.GetFunctionName(group, static_cast<unsigned char>(i + 1));
        EXPECT_EQ(name != nullptr ? name : "<none>", names[i]) << "id " << i + 1;
    }
    EXPECT_EQ(table.GetFunctionName(group, static_cast<unsigned char>(names.size() + 1)), nullptr);
}

} // namespace vmfunc
