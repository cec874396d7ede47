#pragma once

// Runs a Node.js script that answers with one JSON document on its standard
// output (a reference implementation run over a file of cases, for
// instance) and hands the document back parsed. For tests that link
// libutility; the npm package a script needs comes from ZVTestNodePackage.h.
#include "JSONParseContext.h"
#include "JSONValue.h"
#include "OutputLog.h"
#include "TextInputZVString.h"
#include "TextOutputString.h"
#include "ZVTestProcess.h"

#include <string>
#include <vector>

// The compact JSON text of a value.
inline std::string ZVTestJSONText(JSONValue const& value)
{
    CTextOutputString out;
    value.Format(false, out);
    return out.GetString();
}

// A JSON string literal of text, for writing a script's cases.
inline std::string ZVTestJSONString(std::string const& text)
{
    JSONValue* value = new JSONValueString(text);
    std::string const literal = ZVTestJSONText(*value);
    value->Release();
    return literal;
}

// `node <arguments...>` within two minutes. The document with one reference
// (the caller releases it), or null with the reason in why: the script
// failed, or its output is not JSON.
inline JSONValue* ZVTestRunNodeScript(std::vector<std::string> const& arguments, std::string& why)
{
    std::vector<std::string> command {"node"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::string output;
    if (ZVTestProcess::Run(command, output, 120000) != 0) {
        why = "node " + arguments.front() + " failed: " + output;
        return nullptr;
    }
    TextInputZVString input(output, "node");
    COutputLogToString log;
    JSONParseContext context(&input, &log);
    JSONValue* document = JSONValue::ParseProperty(context);
    if (document == nullptr)
        why = "node " + arguments.front() + " did not answer with JSON: " + log.GetOutputLog();
    return document;
}
