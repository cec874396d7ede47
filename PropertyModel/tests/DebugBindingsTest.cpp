/*
 * Tests lists of "target := source" bindings written as text, in two forms. The first parses them
 * into expression trees, which can then be given ids, checked against the variables of a compiled
 * module map and stored in that map. The second keeps each source as it was spelled and attaches
 * log messages to the binding whose source they point into, with positions counted from the start
 * of that source. Small helpers run the parser and return its outcome with the log, so the tests
 * compare plain strings and flags.
 */
#include "DebugBindings.h"
#include "DebugBindingsEx.h"

#include "DebugExpr.h"
#include "DirectlyLocatedReference.h"
#include "DirectlyLocatedReferenceList.h"
#include "Expr.h"
#include "LogicIdGenerator.h"
#include "LogicModuleMap.h"
#include "LogicParseContextEx.h"
#include "LogicSemanticContext.h"
#include "OutputLog.h"
#include "SourceCodeLocator.h"
#include "TextInputZVString.h"
#include "TextOutputString.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// Outcome of one parse. ok and list are independent: a text without bindings is ok and still has a
// null list.
struct Parsed {
    bool ok = false;
    std::unique_ptr<CDebugBindings> list;
    std::string log;
};

// With a map, its modules are put on the scope stack before parsing. The returned list outlives
// the input, log and context, which end with this function.
Parsed Parse(std::string const& text, CLogicModuleMap* map = nullptr)
{
    TextInputZVString input(text, "Bindings");
    COutputLogToString log;
    CLogicParseContextEx context(map, nullptr, nullptr, &input, &log);
    if (map != nullptr)
        map->AddAllModulesToScopeStack(context.ScopeStack());
    // A non-null junk value, so a parser that forgets to write its result cannot pass for one that
    // returned null. The parser must therefore set the pointer on every path, failures included,
    // because the unique_ptr takes it over next.
    CDebugBindings* list = reinterpret_cast<CDebugBindings*>(1);
    Parsed parsed;
    parsed.ok = CDebugBindings::ParseNewDebugBindings(context, list);
    parsed.list.reset(list);
    parsed.log = log.GetOutputLog();
    return parsed;
}

std::string Formatted(CDebugExpr const* expr)
{
    CTextOutputString out;
    expr->Format(out);
    return out.GetString();
}

// Parsing alone fills target and source; ids are still 0 and nothing is marked as checked, as
// those are later steps.
TEST(DebugBindings, ParsesTargetsAndSources)
{
    Parsed const parsed = Parse("A := 1; B.X := C + 2");
    ASSERT_TRUE(parsed.ok) << parsed.log;
    ASSERT_NE(parsed.list, nullptr);
    std::vector<CDebugBindings::Binding> const& bindings = parsed.list->GetBindings();
    ASSERT_EQ(bindings.size(), 2u);
    EXPECT_EQ(Formatted(bindings[0].m_pTarget), "A");
    EXPECT_EQ(Formatted(bindings[1].m_pTarget), "B.X");
    for (CDebugBindings::Binding const& binding : bindings) {
        EXPECT_NE(binding.m_pSource, nullptr);
        EXPECT_EQ(binding.m_ExpressionId, 0u);
        EXPECT_FALSE(binding.m_bChecked);
    }
}

// A semicolon separates bindings and does not end them, so "A := 1;" fails for want of another
// expression. Every failure also yields a null list, with no partial result.
TEST(DebugBindings, ParseResults)
{
    struct Case {
        char const* text;
        bool ok;
        bool list;
        char const* inLog;   // a text the log holds, or "" for an empty log
    } const cases[] = {
        {"", true, false, ""},
        {"  (* nothing *)\n // here\n", true, false, ""},
        {"A := 1;", false, false, "Expression"},
        {"A = 1", false, false, ":="},
        {"A := 1 B := 2", false, false, "B"},
        {"A := ", false, false, "End of File"},
        {":= 1", false, false, "Expression"},
        {"A := (1", false, false, ")"},
    };
    for (Case const& c : cases) {
        Parsed const parsed = Parse(c.text);
        EXPECT_EQ(parsed.ok, c.ok) << c.text;
        EXPECT_EQ(parsed.list != nullptr, c.list) << c.text;
        // Searching for an empty string would succeed in any log, so an expected empty log is
        // compared directly.
        if (*c.inLog == '\0')
            EXPECT_EQ(parsed.log, "") << c.text;
        else
            EXPECT_NE(parsed.log.find(c.inLog), std::string::npos) << c.text << ": " << parsed.log;
    }
}

// Module texts held in memory. An unknown name gives null; otherwise a new input is handed out on
// each call, and no pointer to it is kept here.
class Sources : public SourceCodeLocator {
public:
    std::map<std::string, std::string> m_Texts;

    CTextInput* GetTextInputForModule(std::string const& name) const override
    {
        auto const found = m_Texts.find(name);
        return found == m_Texts.end() ? nullptr : new TextInputZVString(found->second, found->first);
    }
};

// Follows bindings through the whole sequence: compile the map, parse, allocate ids, check, and
// add to the map.
TEST(DebugBindings, CompileThroughAModuleMap)
{
    Sources sources;
    sources.m_Texts["G"] = "VAR_GLOBAL C : INT; END_VAR";
    COutputLogToString log;
    // The map is given pointers to the sources and the log, so both are declared first and outlive
    // it.
    CLogicModuleMap map(&sources, &log);
    map.AddModule("G");
    ASSERT_TRUE(map.Compile("Host", nullptr, false)) << log.GetOutputLog();

    // Parses although Missing is declared nowhere: names are judged only by the semantic check
    // below.
    Parsed const parsed = Parse("A := C; B := Missing + 1; D := C > 1; E := %'Dev1.Temp'", &map);
    ASSERT_TRUE(parsed.ok) << parsed.log;
    CDebugBindings& list = *parsed.list;

    CDirectlyLocatedReferenceList references;
    list.EnumerateDirectlyLocatedVariables(references);
    ASSERT_EQ(references.GetCount(), 1u);
    EXPECT_EQ(references.GetReferences().front()->GetTagName(), "Dev1.Temp");

    CLogicIdGenerator ids(3);
    // Uses up one number, so the list has to continue the generator's count instead of starting
    // its own.
    ids.GetNextExpressionId();
    list.AllocateUniqueExpressionIds(ids);
    std::vector<CDebugBindings::Binding> const& bindings = list.GetBindings();
    // The generator's 3 sits above the low ten bits and the running number below: the first
    // binding gets 3072 + 1 = 3073.
    for (unsigned k = 0; k < 3; ++k)
        EXPECT_EQ(bindings[k].m_ExpressionId, (3u << 10) | (k + 1)) << k;

    // The unresolved tag reference and the unknown name fail; the bindings
    // after a failure are still checked.
    COutputLogToString semanticLog;
    CLogicSemanticContext semantic(&semanticLog);
    map.AddAllModulesToScopeStack(semantic.ScopeStack());
    // The result covers the whole list and is false after one failure; which bindings passed is
    // told by m_bChecked of each.
    EXPECT_FALSE(list.SemanticCheckSourceExpressions(semantic));
    EXPECT_TRUE(bindings[0].m_bChecked) << semanticLog.GetOutputLog();
    EXPECT_EQ(bindings[0].m_ResultType, ET_INT);
    EXPECT_FALSE(bindings[1].m_bChecked);
    EXPECT_TRUE(bindings[2].m_bChecked) << semanticLog.GetOutputLog();
    EXPECT_EQ(bindings[2].m_ResultType, ET_BOOL);
    EXPECT_NE(semanticLog.GetOutputLog().find("Missing"), std::string::npos) << semanticLog.GetOutputLog();

    // Expressions are found again by their id, so ids must have been allocated before this.
    // Bindings that failed the check are added too.
    list.AddExpressionsToModuleMap("G", map);
    for (CDebugBindings::Binding const& binding : bindings) {
        ASSERT_NE(map.GetStandaloneExpression(binding.m_ExpressionId), nullptr) << binding.m_ExpressionId;
        map.RemoveStandaloneExpression(binding.m_ExpressionId);
    }
}

// Returns the object even when parsing fails, so callers can look at the bindings read before the
// error.
std::unique_ptr<CDebugBindingsEx> ParseEx(std::string const& text, COutputLogToRawList const& messages,
                                          bool expected = true)
{
    auto bindings = std::make_unique<CDebugBindingsEx>();
    TextInputZVString input(text, "Bindings");
    EXPECT_EQ(bindings->ParseBindingText(input, messages), expected) << text;
    return bindings;
}

std::vector<std::string> SourceTexts(CDebugBindingsEx const& bindings)
{
    std::vector<std::string> texts;
    for (CDebugBindingsEx::ParsedBinding const& binding : bindings.GetBindings())
        texts.push_back(binding.m_Source.Text());
    return texts;
}

// One line per message as "type code text"; in the expectations below type 1 is a warning and 2 an
// error.
std::vector<std::string> Messages(CDebugBindingsEx::ParsedBinding const& binding)
{
    std::vector<std::string> lines;
    for (COutputLogToRawList::LogEntry const& entry : binding.m_Messages.GetLogEntries())
        lines.push_back(std::to_string(entry.m_Type) + " " + std::to_string(entry.m_Code) + " " + entry.m_Text);
    return lines;
}

// A source runs to the separating semicolon with its spaces, line breaks and comments intact.
// Semicolons inside a string or comment do not split it, and bindings before an error are kept.
TEST(DebugBindingsEx, SourcesKeepTheirSpelling)
{
    COutputLogToRawList none;
    struct Case {
        char const* text;
        bool ok;
        std::vector<std::string> sources;
    } const cases[] = {
        {"A := 1; B.X := C + 2", true, {"1", "C + 2"}},
        {"A:=f( 1,'a;b' )(* ; *);B:=C  +\n  2", true, {"f( 1,'a;b' )(* ; *)", "C  +\n  2"}},
        {"", true, {}},
        {"A := 1;", false, {"1"}},
        {"A = 1", false, {}},
    };
    for (Case const& c : cases) {
        auto const bindings = ParseEx(c.text, none, c.ok);
        EXPECT_EQ(SourceTexts(*bindings), c.sources) << c.text;
    }
}

// Messages carry positions in the whole text; they are matched by line and column, whatever name
// stands before them. Those in a target, past the end or without a position are dropped.
TEST(DebugBindingsEx, MessagesAttachToTheSourceTheyLieIn)
{
    COutputLogToRawList messages;
    auto add = [&](COutputLog::LogType type, int code, std::string const& text) {
        messages.AppendMessage(type, code, text.data(), unsigned(text.size()));
    };
    add(COutputLog::LogTypeError, 301, "Host?File=Src(2,10): error 301: 'C' is not declared.");
    add(COutputLog::LogTypeWarning, 12, "Bindings(1,6): warning 12: constant.");
    add(COutputLog::LogTypeError, 302, "Bindings(1,1): error 302: in the target.");
    add(COutputLog::LogTypeError, 303, "Host?File=Src(3,3): error 303: on the source's second line.");
    add(COutputLog::LogTypeError, 304, "Bindings(9,1): error 304: past the end.");
    add(COutputLog::LogTypeError, 305, "no location here");

    auto const bindings = ParseEx("A := 1;\nB.X := C + 2 +\n  3", messages);
    ASSERT_EQ(bindings->GetBindings().size(), 2u);
    CDebugBindingsEx::ParsedBinding const& first = bindings->GetBindings().front();
    CDebugBindingsEx::ParsedBinding const& second = bindings->GetBindings().back();
    EXPECT_EQ(Messages(first), (std::vector<std::string>{"1 12 A(1): warning 12: constant."}));
    EXPECT_EQ(Messages(second), (std::vector<std::string>{
                                    "2 301 B.X(1,3): error 301: 'C' is not declared.",
                                    "2 303 B.X(2,3): error 303: on the source's second line.",
                                }));
}

// Each source is written as a quoted string in which a double quote becomes $", while single
// quotes and UTF-8 bytes pass unchanged. Messages follow their binding, and lines end in CR LF.
TEST(DebugBindingsEx, FormatBindings)
{
    COutputLogToRawList messages;
    // Column 16 is the C that begins the second source, so the message is printed under B as
    // column 1.
    std::string const message = "Bindings(1,16): error 301: 'C' is not declared.";
    messages.AppendMessage(COutputLog::LogTypeError, 301, message.data(), unsigned(message.size()));
    auto const bindings = ParseEx("A := 'x'; B := C + \"Pump\xC3\xA9\"", messages);
    CTextOutputString out;
    bindings->FormatBindings(out);
    EXPECT_EQ(out.GetString(), "A:=\r\n"
                               "\t\"'x'\"\r\n"
                               "B:=\r\n"
                               "\t\"C + $\"Pump\xC3\xA9$\"\"\r\n"
                               "\tB(1): error 301: 'C' is not declared.\r\n");
}

} // namespace

} // namespace ZV_TEST_FILE_ID
