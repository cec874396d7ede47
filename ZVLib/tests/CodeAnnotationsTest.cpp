/*
 * Checks how compiler output lines are turned into annotations kept per module. Messages enter by
 * direct extraction, through an error log that writes into the annotations, or through
 * AppendMessage, and FindFile returns the list for a module name. The table covers the accepted
 * forms of a message; the second test covers filing, lookup, clearing and copying.
 */
#include "CodeAnnotations.h"
#include "ErrorLocation.h"
#include "ErrorLog.h"
#include "SourceLocation.h"
#include "UtilityModule.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

TEST(CodeAnnotations, ExtractsCompilerMessages)
{
    // The log type and message go in; the remaining fields are the expected annotation and count
    // only when recorded is true.
    struct Case {
        COutputLog::LogType type;
        char const* message;
        bool recorded;
        char const* module;
        int startLine, endLine, startColumn, endColumn, severity, code;
        char const* text;
    };
    using L = COutputLog;
    Case const cases[] = {
        {L::LogTypeError, "Main(12,5-9): error 101: Found 'x' when expecting ';'.", true, "Main", 12, 12, 5, 9,
         CCodeAnnotations::SeverityError, 101, " Found 'x' when expecting ';'."},
        {L::LogTypeInformation, "Main(2,1-3,4): warning 12: w", true, "Main", 2, 3, 1, 4,
         CCodeAnnotations::SeverityWarning, 12, " w"},
        {L::LogTypeWarning, "a.st(3): something", true, "a.st", 3, 3, 1, 1, CCodeAnnotations::SeverityWarning, 0,
         " something"},
        {L::LogTypeError, "a.st(3): something", true, "a.st", 3, 3, 1, 1, CCodeAnnotations::SeverityError, 0,
         " something"},
        {L::LogTypeInformation, "a.st(3): something", true, "a.st", 3, 3, 1, 1, CCodeAnnotations::SeverityOther, 0,
         " something"},
        {L::LogTypeError, "C:/x/a.st(4,2): error 7: t", true, "C:/x/a.st", 4, 4, 2, 2,
         CCodeAnnotations::SeverityError, 7, " t"},
        {L::LogTypeError, "Prog?File=b.st(5): note: see: here", true, "Prog?File=b.st", 5, 5, 1, 1,
         CCodeAnnotations::SeverityOther, 0, " see: here"},
        {L::LogTypeError, "Main: error 3: no position", true, "Main", 1, 1, 1, 1, CCodeAnnotations::SeverityError,
         3, " no position"},
        {L::LogTypeError, "Main(1): error 99999999999999: huge", true, "Main", 1, 1, 1, 1,
         CCodeAnnotations::SeverityError, 999999999, " huge"},
        {L::LogTypeError, "Build started", false, "", 0, 0, 0, 0, 0, 0, ""},
        {L::LogTypeError, "", false, "", 0, 0, 0, 0, 0, 0, ""},
        {L::LogTypeError, "bad<name(1): error 1: x", false, "", 0, 0, 0, 0, 0, 0, ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.message);
        CCodeAnnotations annotations;
        EXPECT_EQ(annotations.ExtractErrorFromCompilerOutputMessage(c.type, c.message,
                                                                    static_cast<unsigned>(std::strlen(c.message))),
                  c.recorded);
        if (!c.recorded)
            continue;
        auto const* list = annotations.FindFile(c.module);
        // ASSERT ends the test here, since the lines below dereference the list and take its first
        // element.
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->size(), 1u);
        auto const& a = list->front();
        EXPECT_EQ(a.m_StartLine, c.startLine);
        EXPECT_EQ(a.m_EndLine, c.endLine);
        EXPECT_EQ(a.m_StartColumn, c.startColumn);
        EXPECT_EQ(a.m_EndColumn, c.endColumn);
        EXPECT_EQ(a.m_Severity, c.severity);
        EXPECT_EQ(a.m_Code, c.code);
        EXPECT_EQ(a.m_Text, c.text);
    }
}

TEST(CodeAnnotations, CollectsWhatAnErrorLogReports)
{
    // The way a compiler feeds it: an error log that writes into the
    // annotations. The text need not be terminated at the given length.
    CCodeAnnotations annotations;
    CErrorLog log(&annotations);
    // The log puts this location in front of its message, which gives the same "Main(7,3): error
    // ..." form as in the table above.
    ErrorLocationString where("Main(7,3)");
    log.LogError(where, GetUtilityModule(), ZVLIB_MSG_SYNTAX_ERROR_NEAR, "x");
    log.LogWarning(where, GetUtilityModule(), ZVLIB_MSG_EXTRA_TOKEN_IGNORED, ";");
    // Without a location there is no module to file it under, so "Main" keeps two entries.
    log.LogError(GetUtilityModule(), ZVLIB_MSG_SYNTAX_ERROR_NEAR, "unlocated");
    // The length 21 ends after "ab": "Other(1):" is 9 characters, " error 5:" another 9 and " ab"
    // 3. The rest must not be read.
    annotations.AppendMessage(COutputLog::LogTypeError, 0, "Other(1): error 5: abcdef", 21);

    auto const* main = annotations.FindFile("Main");
    ASSERT_NE(main, nullptr);
    ASSERT_EQ(main->size(), 2u);
    EXPECT_EQ(main->front().m_Severity, CCodeAnnotations::SeverityError);
    EXPECT_EQ(main->front().m_Code, 106);
    EXPECT_EQ(main->front().m_StartLine, 7);
    EXPECT_EQ(main->front().m_StartColumn, 3);
    EXPECT_EQ(main->front().m_Text, " Syntax error near 'x'.");
    EXPECT_EQ(main->back().m_Severity, CCodeAnnotations::SeverityWarning);
    EXPECT_EQ(main->back().m_Code, 107);
    ASSERT_NE(annotations.FindFile("Other"), nullptr);
    EXPECT_EQ(annotations.FindFile("Other")->front().m_Text, " ab");
    // Module names are matched with regard to case.
    EXPECT_EQ(annotations.FindFile("main"), nullptr);

    CCodeAnnotations copy(annotations);
    // The copy must own its lists, so clearing the source leaves it untouched.
    annotations.Clear();
    EXPECT_EQ(annotations.FindFile("Main"), nullptr);
    ASSERT_NE(copy.FindFile("Main"), nullptr);
    EXPECT_EQ(copy.FindFile("Main")->size(), 2u);

    CCodeAnnotations::Annotation extra;
    extra.m_Text = "added";
    // Puts one entry into the cleared object, so the assignment has something to replace: 2
    // entries afterwards, where appending would give 3.
    annotations.AddError("Main", extra);
    annotations = copy;
    EXPECT_EQ(annotations.FindFile("Main")->size(), 2u);
}

}  // namespace ZV_TEST_FILE_ID
