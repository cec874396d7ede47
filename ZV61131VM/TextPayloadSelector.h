#pragma once

// How a single value is picked from a text payload: a line number, a JSONata
// expression over the text as JSON, or a spreadsheet cell of the text as CSV.
// Text forms (names in any letter case when read):
//   LINE(3)    JSONata($.temp)    CSV(B2)
// written back as "Line(3)", "JSONata(<expression>)" and "CSV(B2)".
//
// A selector owns its expression and cell; it belongs to one thread at a time.
#include "ZV61131VMExport.h"

#include <string>

class CellReference;
class COutputLog;
class CTextInput;
class CTextOutput;
class JSONataExpr;

enum ReadSelectorType : int {
    ReadSelectorNone = 0,
    ReadSelectorLine = 1,
    ReadSelectorJSONata = 2,
    ReadSelectorCSV = 3,
};

class ZV61131VM_API TextPayloadSelector {
public:
    // Type none, no expression or cell, line number 0.
    TextPayloadSelector();
    ~TextPayloadSelector();
    TextPayloadSelector(TextPayloadSelector const&) = delete;
    TextPayloadSelector& operator=(TextPayloadSelector const&) = delete;

    // Type none; deletes the expression and the cell. The line number is kept.
    void Clear();

    // Reads the selector from text (source name "Selector"), messages
    // discarded. The result of the next operation.
    bool ParseSelector(std::string const& text);
    // Reads "<name>(<content>)" from the input, reporting syntax errors to
    // log (not owned; may be a null log). On failure the type is none.
    bool ParseSelector(CTextInput* input, COutputLog* log);

    // "JSONata(<expression>)", "CSV(<cell>)", "Line(<n>)"; nothing for none.
    void FormatSelector(CTextOutput& out) const;
    // Only the part inside the parentheses.
    void FormatSelectorContent(CTextOutput& out) const;

    // Clears and sets the type from a content text of length bytes: JSONata
    // parses it as an expression, CSV as a cell reference (messages
    // discarded); a failed parse leaves type none. For Line the text is not
    // read and the line number keeps its previous value.
    void SetReadSelector(ReadSelectorType type, char const* text, unsigned int length);

    ReadSelectorType GetReadSelectorType() const { return m_Type; }
    // True when a selector form (line, JSONata or CSV) is set.
    bool IsDefined() const { return m_Type != ReadSelectorNone; }
    int GetLineNumber() const { return m_LineNumber; }
    // Owned by the selector; null unless the type is JSONata / CSV.
    JSONataExpr const* GetJSONReadSelector() const { return m_pExpression; }
    CellReference const* GetCSVReadSelector() const { return m_pCell; }

    // The media type of the text the selector expects: "application/json",
    // "text/csv", "text/plain", or "application/octet-stream" for none.
    char const* GetRequiredDocumentType() const;

private:
    ReadSelectorType m_Type;
    int m_LineNumber;
    JSONataExpr* m_pExpression;
    CellReference* m_pCell;
};
