// Sequential function charts: the chart grammar with its syntax messages,
// and the checks of names, links, the initial step and reachability.
#include <gtest/gtest.h>

#include <string>

#include "CompilerFixture.h"
#include "ErrorLog.h"
#include "LogicParseContextEx.h"
#include "SFCStep.h"
#include "TextInputZVString.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// A program whose chart is the given text (from line 3 on).
std::string Program(std::string const& chart)
{
    // The declared variables have roles in the cases: x is the usual transition condition, Lamp an
    // indicator, n the target of the actions and r a condition that is not BOOL. Their names also
    // serve to provoke clashes with steps and actions.
    return "PROGRAM P\nVAR x : BOOL; Lamp : BOOL; n : DINT; r : REAL; END_VAR\n" + chart + "\nEND_PROGRAM\n";
}

// Two steps linked both ways and one action; step S1's associations and the
// first transition's head are the pieces under test.
std::string Chart(std::string const& associations, std::string const& transitionHead = "TRANSITION")
{
    return Program("INITIAL_STEP S1: " + associations + " END_STEP\n"
                   "STEP S2: END_STEP\n" +
                   transitionHead + " FROM S1 TO S2 := x; END_TRANSITION\n"
                                    "TRANSITION FROM S2 TO S1 := NOT x; END_TRANSITION\n"
                                    "ACTION A: n := n + 1; END_ACTION");
}

struct Case {
    std::string text;
    // An empty string means that the chart must compile without errors and without warnings.
    char const* messages;   // the whole log of the compile
};

// Each case gets its own compilation, so no names or messages carry over. The result of Compile is
// not looked at, since some cases expect only warnings; the exact log decides.
void ExpectMessages(Case const* begin, Case const* end)
{
    for (Case const* t = begin; t != end; ++t) {
        TestCompilation c;
        c.Module("M", t->text);
        c.Compile();
        EXPECT_EQ(c.Messages(), t->messages) << t->text;
    }
}

} // namespace

TEST(SFCParse, Associations)
{
    // The meaning of the second argument depends on the qualifier: after L or SD it is the
    // required time, and the indicator comes third; after N the indicator comes second. Qualifiers
    // ignore case, as sd shows, and may be left empty, even with an indicator behind the comma.
    Case const cases[] = {
        {Chart("A();"), ""},
        {Chart("A(N); A(S);"), ""},
        {Chart("A(L, T#5s);"), ""},
        {Chart("A(sd, T#1s, Lamp);"), ""},
        {Chart("A(N, Lamp);"), ""},
        {Chart("A(, Lamp);"), ""},
        {Chart("A;"), "M(3,19-20): error 104: Missing '(' before ';'.\n"},
        {Chart("A(L T#5s);"), "M(3,22-26): error 104: Missing ',' before 'T#5s'.\n"},
        {Chart("A(L);"), "M(3,21-22): error 104: Missing 'Timed Qualifier' before ')'.\n"},
        {Chart("A(X);"), "M(3,20-21): error 450: Action qualifier 'X', invalid.\n"},
        {Chart("A(L, 5);"), "M(3,23-24): error 101: Found '5' when expecting 'Time Literal'.\n"},
        {Chart("A(N,);"), "M(3,22-23): error 104: Missing 'Indicator Variable' before ')'.\n"},
        {Chart("A(5);"), "M(3,20-21): error 102: Found '5' when expecting ',' or 'Action qualifier'.\n"},
        // The step goes on after the unexpected token and meets "(" where a name belongs.
        {Chart("A() A();"), "M(3,22-23): error 101: Found 'A' when expecting ';'.\n"
                            "M(3,23-24): error 101: Found '(' when expecting 'Action Name'.\n"},
        {Chart("A()"), "M(3,22-30): error 104: Missing ';' before 'END_STEP'.\n"},
        {Chart("5();"), "M(3,18-19): error 101: Found '5' when expecting 'Action Name'.\n"},
    };
    ExpectMessages(std::begin(cases), std::end(cases));
}

// A malformed association that the parser reports and still keeps must
// hold what its well-formed spelling holds: an unknown qualifier falls back
// to N, a duration without its comma is still the duration. The module does
// not compile after those errors, so the step is parsed on its own here.
TEST(SFCParse, RecoveredAssociationsKeepTheirMeaning)
{
    // The fields after count are filled only when exactly one association was kept, and otherwise
    // hold their starting values. Check count before relying on them.
    struct Parsed {
        std::string messages;
        std::size_t count = 0;   // associations the step kept
        int qualifier = -1;
        long long duration = -1;   // -1: not a TIME value
        std::string indicator;
    };
    // Parses one association inside a step of its own and copies out what the step kept, because
    // the step and the log end with the call. The text begins at the step's name, without the STEP
    // keyword, and "S1: " puts the association in column 5, so the qualifier is reported from
    // column 7.
    auto parse = [](std::string const& association) {
        std::string const text = "S1: " + association + "; END_STEP";
        TextInputZVString input(text, "S");
        COutputLogToString log;
        CLogicParseContextEx context(&input, &log);
        SFCStep step(nullptr, CErrorLocationTextRange(), true);
        // The step parser returns true for the malformed spellings as well: it reports the error,
        // recovers and finishes the step.
        EXPECT_TRUE(step.ParseSFCStep(context));
        Parsed parsed;
        parsed.messages = log.GetOutputLog();
        parsed.count = step.GetActions().size();
        if (parsed.count == 1) {
            SFCStep::StepAction const& kept = step.GetActions().front();
            parsed.qualifier = kept.m_Qualifier;
            parsed.indicator = kept.m_IndicatorVariable.Text();
            CValue duration = kept.m_Duration;
            CErrorLogToString ignored;
            // The type is tested first, so an association without a time keeps the -1 it started
            // with. If the conversion fails, -1 is set again, because the call may already have
            // written to the variable.
            if (duration.GetType() == ET_TIME &&
                !duration.GetIntegerValue(ignored, CErrorLocationTextRange(), parsed.duration))
                parsed.duration = -1;
        }
        return parsed;
    };
    // Within this test, this type hides the Case declared at the top, which holds a chart and its
    // log.
    struct Case {
        char const* malformed;
        char const* message;
        char const* wellFormed;
        int qualifier;
        // Times are counted in milliseconds, so T#5s is 5000 and T#1s is 1000.
        long long duration;   // -1: none
    };
    Case const cases[] = {
        {"A(X)", "S(1,7-8): error 450: Action qualifier 'X', invalid.\n", "A()", SFCStep::N, -1},
        {"A(X, Lamp)", "S(1,7-8): error 450: Action qualifier 'X', invalid.\n", "A(N, Lamp)", SFCStep::N, -1},
        {"A(L T#5s)", "S(1,9-13): error 104: Missing ',' before 'T#5s'.\n", "A(L, T#5s)", SFCStep::L, 5000},
        {"A(sd T#1s, Lamp)", "S(1,10-14): error 104: Missing ',' before 'T#1s'.\n", "A(SD, T#1s, Lamp)", SFCStep::SD,
         1000},
    };
    for (Case const& k : cases) {
        Parsed const bad = parse(k.malformed);
        Parsed const good = parse(k.wellFormed);
        EXPECT_EQ(bad.messages, k.message) << k.malformed;
        EXPECT_EQ(good.messages, "") << k.wellFormed;
        // Both counts must be 1 before the fields are compared; if both steps had dropped the
        // association, their starting values would agree and the comparisons below would show
        // nothing.
        ASSERT_EQ(bad.count, 1u) << k.malformed;
        ASSERT_EQ(good.count, 1u) << k.wellFormed;
        // The malformed spelling is checked against the fixed value as well as against its
        // counterpart. The comparison of the two alone would still pass if both were parsed
        // wrongly in the same way.
        EXPECT_EQ(bad.qualifier, k.qualifier) << k.malformed;
        EXPECT_EQ(bad.qualifier, good.qualifier) << k.malformed;
        EXPECT_EQ(bad.duration, k.duration) << k.malformed;
        EXPECT_EQ(bad.duration, good.duration) << k.malformed;
        // There is no fixed value for the indicator: the two spellings must agree, either on Lamp
        // or on an empty text.
        EXPECT_EQ(bad.indicator, good.indicator) << k.malformed;
    }
}

TEST(SFCParse, StepsAndActions)
{
    // In the cases with a syntax error S1 has no transitions either, yet warning 482 does not
    // appear there. The chart checks report only once the syntax is accepted, which is why the
    // last case, whose syntax is correct, is the one that shows the warning. STEP is a keyword and
    // cannot name a step.
    Case const cases[] = {
        {Program("INITIAL_STEP : END_STEP"), "M(3,14-15): error 104: Missing 'Step Name' before ':'.\n"},
        {Program("INITIAL_STEP S1 END_STEP"), "M(3,17-25): error 104: Missing ':' before 'END_STEP'.\n"},
        {Program("INITIAL_STEP S1; END_STEP"), "M(3,16-17): error 101: Found ';' when expecting ':'.\n"},
        {Program("INITIAL_STEP STEP: END_STEP"), "M(3,14-18): error 101: Found 'STEP' when expecting 'Step Name'.\n"},
        {Program("INITIAL_STEP S1: END_STEP\nACTION : n := 1; END_ACTION"),
         "M(4,8-9): error 104: Missing 'Action Name' before ':'.\n"},
        {Program("INITIAL_STEP S1: END_STEP\nACTION A n := 1; END_ACTION"),
         "M(4,10-11): error 101: Found 'n' when expecting ':'.\n"},
        // A body in Instruction List.
        {Program("INITIAL_STEP S1: A(); END_STEP\nACTION A:\nLD n\nADD 1\nST n\nEND_ACTION"),
         "M(3,14-16): warning 482: Step 'S1', no transitions link from this step.\n"},
    };
    ExpectMessages(std::begin(cases), std::end(cases));
}

TEST(SFCParse, Transitions)
{
    Case const cases[] = {
        {Chart("", "TRANSITION T1 (PRIORITY := 2)"), ""},
        {Chart("", "TRANSITION (PRIORITY := 2)"), ""},
        {Chart("", "TRANSITION T1 (2)"), "M(5,16-17): error 104: Missing 'PRORITY:=' before '2'.\n"},
        {Chart("", "TRANSITION T1 (PRIORITY 2)"), "M(5,25-26): error 104: Missing ':=' before '2'.\n"},
        {Chart("", "TRANSITION T1 (PRIORITY := )"), "M(5,28-29): error 104: Missing 'Priority Value' before ')'.\n"},
        {Chart("", "TRANSITION T1 (PRIO := 2)"), "M(5,16-20): error 101: Found 'PRIO' when expecting 'PRIORITY'.\n"},
        {Chart("", "TRANSITION T1 (PRIORITY = 2)"), "M(5,25-26): error 101: Found '=' when expecting ':='.\n"},
        {Chart("", "TRANSITION T1 (PRIORITY := x)"), "M(5,28-29): error 101: Found 'x' when expecting 'Priority Value'.\n"},
        {Program("INITIAL_STEP S1: END_STEP\nSTEP S2: END_STEP\nSTEP S3: END_STEP\n"
                 "TRANSITION FROM (S1, S2) TO S3 := x; END_TRANSITION\n"
                 "TRANSITION FROM S3 TO (S1, S2) := x; END_TRANSITION"),
         ""},
        {Program("INITIAL_STEP S1: END_STEP\nTRANSITION FROM () TO S1 := x; END_TRANSITION"),
         "M(4,18-19): error 104: Missing 'Step Name' before ')'.\n"},
        {Program("INITIAL_STEP S1: END_STEP\nTRANSITION FROM (S1,) TO S1 := x; END_TRANSITION"),
         "M(4,21-22): error 104: Missing 'Step Name ' before ')'.\n"},
        {Program("INITIAL_STEP S1: END_STEP\nTRANSITION FROM (S1, 5) TO S1 := x; END_TRANSITION"),
         "M(4,22-23): error 101: Found '5' when expecting 'Step Name'.\n"},
        {Program("INITIAL_STEP S1: END_STEP\nTRANSITION FROM (S1 S1) TO S1 := x; END_TRANSITION"),
         "M(4,21-23): error 101: Found 'S1' when expecting ')'.\n"},
        {Program("INITIAL_STEP S1: END_STEP\nTRANSITION T1 S1 TO S1 := x; END_TRANSITION"),
         "M(4,15-17): error 104: Missing 'FROM' before 'S1'.\n"},
        // A lone step name is taken for the transition's name.
        {Program("INITIAL_STEP S1: END_STEP\nTRANSITION S1 TO S1 := x; END_TRANSITION"),
         "M(4,15-17): error 101: Found 'TO' when expecting 'FROM'.\n"},
        {Program("INITIAL_STEP S1: END_STEP\nTRANSITION FROM S1 S1 := x; END_TRANSITION"),
         "M(4,20-22): error 104: Missing 'TO' before 'S1'.\n"},
        {Program("INITIAL_STEP S1: END_STEP\nTRANSITION FROM 5 TO S1 := x; END_TRANSITION"),
         "M(4,17-18): error 101: Found '5' when expecting 'Step Name'.\n"},
        {Program("INITIAL_STEP S1: END_STEP\nTRANSITION FROM S1 TO S1 x; END_TRANSITION"),
         "M(4,26-27): error 101: Found 'x' when expecting ':='.\n"},
        {Program("INITIAL_STEP S1: END_STEP\nTRANSITION FROM S1 TO S1 := x END_TRANSITION"),
         "M(4,31-45): error 104: Missing ';' before 'END_TRANSITION'.\n"},
        // A transition without END_TRANSITION ends the chart; the unit
        // parser meets the rest.
        {Program("INITIAL_STEP S1: END_STEP\nTRANSITION FROM S1 TO S1 := x;\nSTEP S2: END_STEP"),
         "M(5,1-5): error 101: Found 'STEP' when expecting 'END_TRANSITION'.\n"
         "M(5,6-8): error 101: Found 'S2' when expecting 'END_PROGRAM'.\n"},
    };
    ExpectMessages(std::begin(cases), std::end(cases));
}

// These charts follow the grammar, so the messages come from the checks made after parsing. Names
// ignore case: t1 repeats T1, and FILL repeats Fill. Steps and actions also share their names, so
// an action S1 clashes with the step S1. A duplicate is reported at the later declaration, and a
// missing initial step, which has no place in the chart, at the program's name.
TEST(SFCParse, Checks)
{
    // Errors hold back the link warnings: with two initial steps, the unconnected S3 is not
    // mentioned. A step that clashes with a variable is not entered at all, so both links to x
    // then fail with error 454. Unlinked steps get one message each. S3 and S4 lead to each other
    // but not from S1, so both are unreachable (480); S5 is just as unreachable, but having no way
    // out it gets 482. A step with no transition into it gets 481.
    Case const cases[] = {
        {Program("INITIAL_STEP S1: END_STEP\nSTEP S2: END_STEP\n"
                 "TRANSITION T1 FROM S1 TO S2 := x; END_TRANSITION\n"
                 "TRANSITION t1 FROM S2 TO S1 := x; END_TRANSITION"),
         "M(6,12-14): error 451: Transition 't1', duplicate name.\n"},
        {Program("INITIAL_STEP S1: A(); END_STEP\nTRANSITION FROM S1 TO S1 := x; END_TRANSITION\n"
                 "ACTION A: n := 1; END_ACTION\nACTION a: n := 2; END_ACTION"),
         "M(6,8-9): error 452: Action 'a', duplicate name.\n"},
        {Program("INITIAL_STEP S1: END_STEP\nTRANSITION FROM S1 TO S1 := x; END_TRANSITION\n"
                 "ACTION S1: n := 1; END_ACTION"),
         "M(5,8-10): error 452: Action 'S1', duplicate name.\n"},
        {Program("INITIAL_STEP Fill: END_STEP\nSTEP FILL: END_STEP\n"
                 "TRANSITION FROM Fill TO Fill := x; END_TRANSITION"),
         "M(4,6-10): error 453: Step 'FILL', duplicate name.\n"},
        {Program("INITIAL_STEP S1: END_STEP\nTRANSITION FROM S1 TO S9 := x; END_TRANSITION"),
         "M(4,23-25): error 454: Step 'S9', not found.\n"},
        {Program("INITIAL_STEP S1: B(); END_STEP\nTRANSITION FROM S1 TO S1 := x; END_TRANSITION"),
         "M(3,18-19): error 455: Action 'B', not found.\n"},
        {Program("INITIAL_STEP S1: n(); END_STEP\nTRANSITION FROM S1 TO S1 := x; END_TRANSITION"),
         "M(3,18-19): error 455: Action 'n', not found.\n"},
        {Program("INITIAL_STEP S1: END_STEP\nINITIAL_STEP S2: END_STEP\nSTEP S3: END_STEP\n"
                 "TRANSITION FROM S1 TO S2 := x; END_TRANSITION"),
         "M(4,14-16): error 456: Step 'S2', duplicate initial step.\n"},
        {Program("STEP S1: END_STEP\nTRANSITION FROM S1 TO S1 := x; END_TRANSITION"),
         "M(1,9-10): error 457: No initial step declared.\n"},
        {Program("INITIAL_STEP S1: END_STEP\nTRANSITION FROM S1 TO S1 := x; END_TRANSITION\n"
                 "ACTION Lamp: n := 1; END_ACTION"),
         "M(5,8-12): error 458: Action 'Lamp', has the same name as a PROGRAM variable.\n"},
        {Program("INITIAL_STEP x: END_STEP\nTRANSITION FROM x TO x := TRUE; END_TRANSITION"),
         "M(3,14-15): error 459: Step 'x', has the same name as a PROGRAM variable.\n"
         "M(4,17-18): error 454: Step 'x', not found.\n"
         "M(4,22-23): error 454: Step 'x', not found.\n"},
        {Program("INITIAL_STEP S1: END_STEP\nSTEP S2: END_STEP\nSTEP S3: END_STEP\nSTEP S4: END_STEP\n"
                 "STEP S5: END_STEP\n"
                 "TRANSITION FROM S1 TO S2 := x; END_TRANSITION\n"
                 "TRANSITION FROM S2 TO S1 := x; END_TRANSITION\n"
                 "TRANSITION FROM S3 TO S4 := x; END_TRANSITION\n"
                 "TRANSITION FROM S4 TO (S3, S5) := x; END_TRANSITION"),
         "M(5,6-8): warning 480: Step 'S3', not reachable from the initial step.\n"
         "M(6,6-8): warning 480: Step 'S4', not reachable from the initial step.\n"
         "M(7,6-8): warning 482: Step 'S5', no transitions link from this step.\n"},
        {Program("INITIAL_STEP S1: END_STEP\nSTEP S2: END_STEP\nSTEP S3: END_STEP\n"
                 "TRANSITION FROM S1 TO S2 := x; END_TRANSITION\n"
                 "TRANSITION FROM S3 TO S1 := x; END_TRANSITION"),
         "M(4,6-8): warning 482: Step 'S2', no transitions link from this step.\n"
         "M(5,6-8): warning 481: Step 'S3', no transitions link to this step.\n"},
        // A condition must be a value; any value type is tested like an IF's.
        {Program("INITIAL_STEP S1: END_STEP\nTRANSITION FROM S1 TO S1 := DINT; END_TRANSITION"),
         "M(4,29-33): error 327: The expression does not represent a value.\n"},
        {Program("INITIAL_STEP S1: END_STEP\nTRANSITION FROM S1 TO S1 := r; END_TRANSITION"), ""},
    };
    ExpectMessages(std::begin(cases), std::end(cases));
}

TEST(SFCParse, ChartOnlyInPrograms)
{
    TestCompilation c;
    // The chart itself is well formed, so the refusal comes from the kind of unit that contains
    // it.
    c.Module("M", "FUNCTION_BLOCK FB\nVAR x : BOOL; END_VAR\nINITIAL_STEP S1: END_STEP\n"
                  "TRANSITION FROM S1 TO S1 := x; END_TRANSITION\nEND_FUNCTION_BLOCK\n");
    EXPECT_FALSE(c.Compile());
    // The message names S1 in column 14, not the INITIAL_STEP keyword in column 1, and it is the
    // only one: the rest of the chart causes no further errors.
    EXPECT_EQ(c.Messages(), "M(3,14-16): error 101: Found 'S1' when expecting 'END_FUNCTION_BLOCK'.\n");
}

}  // namespace ZV_TEST_FILE_ID
