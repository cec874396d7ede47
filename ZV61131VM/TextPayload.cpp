/*
 * Holds a text and picks single values out of it by line number, JSONata expression or CSV cell.
 * The content is filled first through the setters; SelectValue then looks at the selector's type
 * and passes its argument to the matching routine. Each routine builds its parsed form from the
 * content when its cache is empty and answers later calls from that cache. The line and CSV caches
 * are owned by smart pointers, while the JSON value is a counted reference that the payload
 * releases itself.
 */
#include "TextPayload.h"

#include "CSVDocument.h"
#include "CellReference.h"
#include "ErrorLog.h"
#include "JSONParseContext.h"
#include "JSONValue.h"
#include "JSONataExpr.h"
#include "LogicVMModule.h"
#include "TextInputFromRawData.h"
#include "TextOutputString.h"
#include "TextPayloadSelector.h"
#include "Value.h"
#include "ZVUtf8.h"

#include <climits>

namespace {

// The raw-data inputs take an unsigned length; a content beyond it is read up
// to that length.
unsigned ContentLength(std::string const& content)
{
    // Without the clamp the cast would keep only the low bits, and a huge content would be read as
    // a short one.
    return content.size() > UINT_MAX ? UINT_MAX : static_cast<unsigned>(content.size());
}

unsigned char const* ContentBytes(std::string const& content)
{
    return reinterpret_cast<unsigned char const*>(content.data());
}

} // namespace

TextPayload::TextPayload(std::string const& sourceName) : m_SourceName(sourceName), m_pJSON(nullptr) {}

// The JSON pointer starts null instead of being copied, since both payloads would otherwise
// release the same single reference.
TextPayload::TextPayload(TextPayload const& other)
    : m_SourceName(other.m_SourceName), m_Content(other.m_Content), m_pJSON(nullptr)
{
}

TextPayload::~TextPayload()
{
    if (m_pJSON)
        m_pJSON->Release();
}

void TextPayload::ClearPayload()
{
    m_Content.clear();
    m_pLines.reset();
    if (m_pJSON) {
        m_pJSON->Release();
        // Setting the pointer to null keeps the destructor from releasing the value a second time
        // and makes the next JSONata selection parse the new content.
        m_pJSON = nullptr;
    }
    m_pCSV.reset();
}

void TextPayload::SetContentFromValue(CValue const* value)
{
    if (value && value->GetType() == ET_STRING)
        value->GetStringValue(m_Content);
}

void TextPayload::SetContentFromTextInput(CTextInput* input)
{
    if (!input)
        return;
    int cp = 0;
    // Reads until the input reports its end, adding to whatever content is already there; a null
    // input leaves the content alone.
    while (input->ReadCodePoint(cp))
        zv_append_codepoint_to_zvstring(cp, m_Content);
}

void TextPayload::SetContentFromTextOutputString(CTextOutputString& text)
{
    m_Content += text.GetString();
}

void TextPayload::AppendCodePoint(int cp)
{
    // Surrogates and values outside the Unicode range have no valid UTF-8 form, so they are
    // replaced before encoding.
    if (cp < 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = ZV_REPLACEMENT_CHARACTER;
    zv_append_codepoint_to_zvstring(cp, m_Content);
}

int TextPayload::SelectValue(TextPayloadSelector const& selector, CValue& out) const
{
    CErrorLogToNull log;
    return SelectValue(selector, out, log);
}

int TextPayload::SelectValue(TextPayloadSelector const& selector, CValue& out, CErrorLog& log) const
{
    switch (selector.GetReadSelectorType()) {
    case ReadSelectorLine:
        return SelectValueLine(selector.GetLineNumber(), out, log);
    case ReadSelectorJSONata:
        return SelectValueJSONata(selector.GetJSONReadSelector(), out, log);
    case ReadSelectorCSV:
        return SelectValueCSV(selector.GetCSVReadSelector(), out, log);
    default:
        out.SetString(m_Content, ET_STRING);
        return SelectOk;
    }
}

int TextPayload::SelectValueLine(int line, CValue& out, CErrorLog& log) const
{
    if (!m_pLines) {
        auto lines = std::make_unique<std::vector<std::string>>();
        TextInputFromRawData input(ContentBytes(m_Content), ContentLength(m_Content), m_SourceName);
        // A CR is part of the line it stands in.
        input.SetRawLineEnds(true);
        std::string text;
        bool lineEnded = false;
        while (input.ReadLine(text, lineEnded))
            lines->push_back(std::move(text));
        // The cache is set only once all lines are read, so an exception during reading leaves it
        // empty and not half filled.
        m_pLines = std::move(lines);
    }
    // Testing for less than 1 first keeps a negative number from becoming a huge index in the
    // cast. With three lines, 0 and 4 are refused and 3 reads index 2.
    if (line < 1 || static_cast<size_t>(line) > m_pLines->size()) {
        log.LogError(g_61131VMModule, ZVVM_MSG_LINE_NUMBER_OUT_OF_RANGE, line);
        return SelectNothing;
    }
    out.SetString((*m_pLines)[static_cast<size_t>(line) - 1], ET_WSTRING);
    return SelectOk;
}

int TextPayload::SelectValueJSONata(JSONataExpr const* expression, CValue& out, CErrorLog& log) const
{
    if (!m_pJSON) {
        TextInputFromRawData input(ContentBytes(m_Content), ContentLength(m_Content), m_SourceName);
        JSONParseContext context(&input, log.GetOutputLog());
        m_pJSON = JSONValue::ParseProperty(context);
        // A failed parse leaves the cache null, which is why the next selection tries again. The
        // parse context counts its errors and warnings itself, so they are carried over to the
        // caller's log here. This happens before the expression is looked at, so invalid text is
        // reported even when the expression is null.
        if (!m_pJSON) {
            log.PropagateErrorAndWarningCount(context);
            return SelectInvalidText;
        }
    }
    if (!expression)
        return SelectNothing;
    JSONValue* const result = expression->Evaluate(m_pJSON, log);
    if (!result)
        return SelectNothing;
    out.SetFromJSONValue(result);
    // The evaluation result is a reference owned by this call, so it is released once out has been
    // set from it.
    result->Release();
    return SelectOk;
}

int TextPayload::SelectValueCSV(CellReference const* cell, CValue& out, CErrorLog& /*log*/) const
{
    if (!m_pCSV) {
        auto document = std::make_unique<CSVDocument>();
        TextInputFromRawData input(ContentBytes(m_Content), ContentLength(m_Content), m_SourceName);
        document->ReadCSVFileContent(input);
        m_pCSV = std::move(document);
    }
    if (!cell)
        return SelectNothing;
    // The cell's row and column are each raised by one for the document's lookup: row 0, column 2
    // asks for (1, 3).
    return m_pCSV->GetValue(static_cast<unsigned>(cell->GetRow()) + 1u, static_cast<unsigned>(cell->GetColumn()) + 1u,
                            out)
               ? SelectOk
               : SelectNothing;
}
