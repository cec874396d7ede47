// Folding against the machine: every constant expression of a generated
// table is folded by the compiler and also compiled without folding and run
// in the virtual machine; both must give the same value, and a folding
// failure must be a failed run.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CodeGenerateOptions.h"
#include "CompilerFixture.h"
#include "ErrorLog.h"
#include "Expr.h"
#include "TextInputZVString.h"
#include "TextOutputString.h"
#include "Value.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// One family of operands. Each value is paired with every value of the same family, itself
// included, while the partners appear only on the right-hand side.
struct TypeValues {
    char const* type;
    std::vector<std::string> values;     // literal texts
    std::vector<std::string> partners;   // right operands of another type
};

// The type code in front makes equal numbers of different types differ, so a folded INT does not
// match a DINT from the machine. Comparing text also lets a NaN match a NaN that prints alike,
// which a numeric comparison would reject.
std::string Text(CValue const& value)
{
    CTextOutputString out;
    value.GetDeclaration(out);
    return std::to_string(value.GetType()) + ":" + out.GetString();
}

// The values aim at the edges: zero as a divisor, the smallest signed value together with -1, and
// the largest values, where one more step leaves the range.
std::vector<TypeValues> Table()
{
    // Infinity and NaN are produced by arithmetic: 1.0E308 * 10.0 exceeds the LREAL range, and
    // infinity minus infinity is not a number. The parentheses keep each one a single operand once
    // an operator is put beside it.
    std::string const inf = "(1.0E308 * 10.0)";
    std::string const nan = "(1.0E308 * 10.0 - 1.0E308 * 10.0)";
    return {
        {"SINT", {"SINT#7", "SINT#-3", "SINT#0", "SINT#-128", "SINT#-1"}, {}},
        {"INT", {"INT#7", "INT#-3", "INT#0", "INT#-32768", "INT#-1", "INT#32767"}, {}},
        {"DINT", {"DINT#7", "DINT#-3", "DINT#0", "DINT#-2147483648", "DINT#-1", "DINT#2147483647"}, {}},
        {"LINT", {"LINT#7", "LINT#-3", "LINT#0", "LINT#-9223372036854775808", "LINT#-1"}, {}},
        {"USINT", {"USINT#7", "USINT#3", "USINT#0", "USINT#255"}, {}},
        {"UINT", {"UINT#7", "UINT#3", "UINT#0", "UINT#65535"}, {}},
        {"UDINT", {"UDINT#7", "UDINT#3", "UDINT#0", "UDINT#4294967295"}, {}},
        {"ULINT", {"ULINT#7", "ULINT#3", "ULINT#0", "ULINT#18446744073709551615"}, {}},
        {"BYTE", {"BYTE#16#F0", "BYTE#3", "BYTE#0", "BYTE#255"}, {}},
        {"WORD", {"WORD#16#F0F0", "WORD#3", "WORD#0"}, {}},
        {"DWORD", {"DWORD#16#F0F0F0F0", "DWORD#3", "DWORD#0"}, {}},
        {"LWORD", {"LWORD#16#F0F0F0F0F0F0F0F0", "LWORD#3", "LWORD#0"}, {}},
        {"BOOL", {"TRUE", "FALSE"}, {}},
        {"REAL", {"REAL#2.5", "REAL#-0.5", "REAL#0.0", "REAL#3.0E38"}, {}},
        {"LREAL", {"2.5", "-0.5", "0.0", inf, nan}, {}},
        {"TIME", {"T#1s", "T#-2ms", "T#0s", "T#5m"}, {"REAL#1.5", "2.5", "0.0", "-0.5"}},
        // The date types with durations of whole and part days, both signs;
        // differences of dates are durations.
        {"DATE", {"D#2024-03-01", "D#2024-02-28", "D#1970-01-01"}, {"T#36h", "T#-49h", "T#0s", "T#1ms"}},
        {"TOD", {"TOD#10:30:00", "TOD#00:00:00", "TOD#23:59:59.999"}, {"T#14h", "T#-1ms", "T#25h", "T#-49h"}},
        {"DT", {"DT#2024-03-01-12:00:00", "DT#1970-01-01-00:00:00"}, {"T#36h", "T#-1ms", "T#0s"}},
    };
}

// Every operator is tried on every family, even where it makes no sense, such as MOD on BOOL. No
// list of valid pairs is kept here; the parser decides.
char const* const BinaryOperators[] = {"+", "-", "*", "/", "MOD", "**", "=", "<>", "<", "<=", ">", ">=", "AND", "OR", "XOR"};
char const* const UnaryOperators[] = {"-", "NOT "};

} // namespace

// Each family gets its own compilation and image. For BOOL that is two values with 2 unary and 2 *
// 15 binary texts each, plus the four extra ones below: 68 candidates before the type rules sort
// some out.
TEST(ExpressionFoldingOracle, FoldedValuesMatchTheMachine)
{
    for (TypeValues const& family : Table()) {
        std::vector<std::string> texts;
        for (std::string const& left : family.values) {
            for (char const* op : UnaryOperators)
                texts.push_back(std::string(op) + "(" + left + ")");
            for (std::string const& right : family.values)
                for (char const* op : BinaryOperators)
                    texts.push_back(left + " " + op + " " + right);
            for (std::string const& right : family.partners)
                for (char const* op : BinaryOperators)
                    texts.push_back(left + " " + op + " " + right);
        }
        // Adds a chain of two comparisons and three conversion calls, which the operator loops
        // cannot produce.
        texts.push_back(family.values.front() + " < " + family.values.back() + " <= " + family.values.front());
        texts.push_back("TO_LREAL(" + family.values.front() + ")");
        texts.push_back("TO_DINT(" + family.values.back() + ")");
        texts.push_back("TRUNC_INT(" + family.values.front() + ")");

        TestCompilation c;
        struct Row {
            std::string text;
            bool folded;
            std::string value;
        };
        std::vector<Row> rows;
        // The module is given only raw pointers, so the expressions are owned here and have to
        // stay alive until the image is linked.
        std::vector<std::unique_ptr<CExpr>> exprs;
        for (std::string const& text : texts) {
            CErrorLogToString checkLog;
            TextInputZVString input(text, "E");
            std::unique_ptr<CExpr> expr(c.m_pMap->ParseStandaloneExpression("F", nullptr, &input, checkLog, ET_UNDEFINED));
            if (expr == nullptr)
                continue;   // the type rules refuse it: neither folded nor run
            CErrorLogToString foldLog;
            CValue value;
            bool const folded = expr->GetConstantValue(foldLog, value);
            // The result and the log must agree: a successful fold leaves no message, and a failed
            // one has to give a reason.
            EXPECT_EQ(folded, foldLog.GetErrorLog().empty()) << text << ": " << foldLog.GetErrorLog();
            // Taken before the row is added, so row k has the id k + 1. Refused texts use up no
            // id, and the run loop below relies on this match.
            unsigned const id = static_cast<unsigned>(rows.size()) + 1;
            ASSERT_TRUE(c.m_pMap->AddStandaloneExpression("F", expr.get(), id)) << text;
            rows.push_back({text, folded, folded ? Text(value) : std::string()});
            exprs.push_back(std::move(expr));
        }
        CCodeGenerateOptions options;
        // Without this the image could hold values the compiler had already folded, and the test
        // would compare folding with itself instead of with the machine.
        options.m_FoldConstantExpressions = false;
        ASSERT_TRUE(c.m_pMap->LinkImage(378, options)) << c.Messages();
        std::vector<unsigned char> const image = c.Image();

        std::unique_ptr<ImageRunner> run;
        // One machine serves successive rows to save loading the image each time; it is replaced
        // only after a run that failed.
        for (std::size_t k = 0; k < rows.size(); ++k) {
            if (run == nullptr) {
                run = std::make_unique<ImageRunner>();
                ASSERT_TRUE(run->Load(image));
            }
            unsigned const status = run->RunExpression(static_cast<unsigned>(k) + 1);
            Row const& row = rows[k];
            if (row.folded) {
                EXPECT_EQ(status, 0u) << row.text << ": " << run->Run().Log().GetErrorLog();
                // A failed run has already been reported by its status, so its result is not
                // compared as well.
                if (status == 0) {
                    EXPECT_EQ(Text(run->Run().Exec().GetFinalResult()), row.value) << row.text;
                }
            } else {
                // The reverse direction: what the compiler cannot fold must not quietly yield a
                // value at run time. The message shows that value if it does.
                EXPECT_NE(status, 0u) << row.text << " gives " << Text(run->Run().Exec().GetFinalResult());
            }
            if (status != 0)
                run.reset();   // a fresh machine after a failed run
        }
    }
}

}  // namespace ZV_TEST_FILE_ID
