// libFuzzer target for the JSON parser and printer, and for the JSONata
// parser and evaluator that run over parsed documents.
//
// The whole input is parsed as a JSON document. A value that parses must
// print compactly and prettily, and its compact text must parse again to a
// value that prints the same (printing is stable after one round). A failed
// parse must have logged an error. Besides, the text before the first line
// end is parsed as a JSONata expression and evaluated over the document after
// it; a parsed expression must print as text that parses to the same print.
// A crash, a hang, a leak or a sanitizer report is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ErrorLog.h"
#include "JSONParseContext.h"
#include "JSONValue.h"
#include "JSONataExpr.h"
#include "OutputLog.h"
#include "TextInputZVString.h"
#include "TextOutputString.h"
#include "ZVFuzzTarget.h"

namespace ZV_TEST_FILE_ID {

// The parsed value, or null; aborts when a failed parse logged nothing or
// the nesting count was left unbalanced.
JSONValue* ParseJSON(char const* text, size_t length)
{
    TextInputZVString input(text, static_cast<unsigned>(length), "fuzz");
    COutputLogNull log;
    JSONParseContext context(&input, &log);
    JSONValue* value = JSONValue::ParseProperty(context);
    if (value == nullptr && context.GetErrorCount() == 0)
        std::abort();
    if (context.GetNestingDepth() != 0)
        std::abort();
    return value;
}

std::string Print(JSONValue const& value, bool pretty)
{
    CTextOutputString out;
    value.Format(pretty, out);
    return out.MoveString();
}

void CheckJSON(char const* text, size_t length)
{
    JSONValue* value = ParseJSON(text, length);
    if (value == nullptr)
        return;
    std::string const compact = Print(*value, false);
    std::string const pretty = Print(*value, true);
    CTextOutputString evaluated;
    value->Evaluate(evaluated);
    value->CastToBoolean();
    value->Release();

    for (std::string const* again : {&compact, &pretty}) {
        JSONValue* reparsed = ParseJSON(again->data(), again->size());
        if (reparsed == nullptr)
            std::abort();
        if (Print(*reparsed, false) != compact)
            std::abort();
        reparsed->Release();
    }
}

// Parses an expression; null when it does not parse.
JSONataExpr* ParseExpression(char const* text, size_t length)
{
    TextInputZVString input(text, static_cast<unsigned>(length), "expr");
    COutputLogNull log;
    JSONParseContext context(&input, &log);
    auto* expr = new JSONataExpr;
    if (!expr->ParseJSONataExpr(context)) {
        if (context.GetErrorCount() == 0)
            std::abort();
        delete expr;
        return nullptr;
    }
    if (context.GetNestingDepth() != 0)
        std::abort();
    return expr;
}

std::string Print(JSONataExpr const& expr)
{
    CTextOutputString out;
    expr.FormatJSONataExpr(out);
    return out.MoveString();
}

void CheckJSONata(char const* text, size_t length, char const* doc, size_t docLength)
{
    JSONataExpr* expr = ParseExpression(text, length);
    if (expr == nullptr)
        return;
    JSONValue* input = ParseJSON(doc, docLength);
    CErrorLogToNull log;
    JSONValue* result = expr->Evaluate(input, log);
    if (result != nullptr) {
        if (log.GetErrorCount() != 0)
            std::abort();
        result->Release();
    }
    if (input != nullptr)
        input->Release();

    std::string const printed = Print(*expr);
    delete expr;
    JSONataExpr* again = ParseExpression(printed.data(), printed.size());
    if (again == nullptr)
        std::abort();
    std::string const reprinted = Print(*again);
    delete again;
    JSONataExpr* third = ParseExpression(reprinted.data(), reprinted.size());
    if (third == nullptr || Print(*third) != reprinted)
        std::abort();
    delete third;
}

ZV_FUZZ_TARGET(JsonParserFuzz)(uint8_t const* data, size_t size)
{
    char const* text = reinterpret_cast<char const*>(data);
    CheckJSON(text, size);
    if (void const* newline = std::memchr(text, '\n', size)) {
        size_t const exprLength = static_cast<char const*>(newline) - text;
        CheckJSONata(text, exprLength, text + exprLength + 1, size - exprLength - 1);
    }
    return 0;
}

} // namespace ZV_TEST_FILE_ID
