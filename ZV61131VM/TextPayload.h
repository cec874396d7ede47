#pragma once

// A received or stored text document (a message body, a file, a string from
// a logic program) from which single values are picked with a
// TextPayloadSelector. The text is parsed at most once per form, on the first
// selection of that form: into lines, into a JSON value, or into a CSV
// document. These caches belong to the payload alone: a copy starts without
// them, and changing the content does not drop them, so a payload whose
// content changes after a selection must be cleared first (ClearPayload).
//
// A payload belongs to one thread at a time.
#include "ZV61131VMExport.h"

#include <memory>
#include <string>
#include <vector>

class CellReference;
class CErrorLog;
class CSVDocument;
class CTextInput;
class CTextOutputString;
class CValue;
class JSONataExpr;
class JSONValue;
class TextPayloadSelector;

class ZV61131VM_API TextPayload {
public:
    // Results of SelectValue.
    enum SelectResult : int {
        SelectOk = 0,          // a value was selected
        SelectInvalidText = 1, // the text is not valid for the selector (JSON that does not parse)
        SelectNothing = 2,     // nothing was selected
    };

    // Empty content, no caches. sourceName is the name under which positions
    // in the text are reported.
    explicit TextPayload(std::string const& sourceName);
    // Copies the name and the content only.
    TextPayload(TextPayload const& other);
    TextPayload& operator=(TextPayload const&) = delete;
    ~TextPayload();

    // Empties the content and drops the caches; the name stays.
    void ClearPayload();
    // A STRING value's bytes become the content; any other value (or null)
    // changes nothing.
    void SetContentFromValue(CValue const* value);
    // Appends every code point the input still yields, as UTF-8 (the input's
    // own line-end setting applies).
    void SetContentFromTextInput(CTextInput* input);
    // Appends the text collected by the output.
    void SetContentFromTextOutputString(CTextOutputString& text);
    // Appends one code point as UTF-8; a value that is no code point (negative,
    // a surrogate or above U+10FFFF) appends U+FFFD.
    void AppendCodePoint(int cp);
    std::string& GetPayload() { return m_Content; }
    std::string const& GetPayload() const { return m_Content; }
    std::string const& GetSourceName() const { return m_SourceName; }

    // SelectValue with a log that drops the messages.
    int SelectValue(TextPayloadSelector const& selector, CValue& out) const;
    // A SelectResult. With selector type none out becomes a STRING of the
    // whole content (SelectOk).
    int SelectValue(TextPayloadSelector const& selector, CValue& out, CErrorLog& log) const;
    // Line from 1 as WSTRING (a CR before the LF stays part of the line);
    // outside the text: message 253, SelectNothing.
    int SelectValueLine(int line, CValue& out, CErrorLog& log) const;
    // The expression's result over the content as JSON (number LREAL, boolean
    // BOOL, string WSTRING, anything else WSTRING of its JSON text).
    // SelectInvalidText when the content does not parse (parse messages go to
    // log; the next selection parses again), SelectNothing for no result.
    int SelectValueJSONata(JSONataExpr const* expression, CValue& out, CErrorLog& log) const;
    // The cell of the content as CSV as WSTRING; SelectNothing for a cell
    // that is not there.
    int SelectValueCSV(CellReference const* cell, CValue& out, CErrorLog& log) const;

private:
    std::string m_SourceName;
    std::string m_Content;
    // Caches built by the selections (null until first used).
    mutable std::unique_ptr<std::vector<std::string>> m_pLines;
    mutable JSONValue* m_pJSON;
    mutable std::unique_ptr<CSVDocument> m_pCSV;
};
