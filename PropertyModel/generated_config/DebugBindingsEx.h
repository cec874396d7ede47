#pragma once

// A list of debug bindings ("target := source" separated by ";") parsed for
// display: each binding keeps its source text exactly as it was typed and
// the compile messages that fall inside that text, relocated so that they
// name the binding's target and count from the start of the source.
#include "PropertyModelExport.h"

#include "OutputLog.h"
#include "ParseToken.h"

#include <list>

class CDebugExpr;
class CLogicParseContext;
class CTextInput;
class CTextOutput;

class PROPERTY_MODEL_API CDebugBindingsEx {
public:
    struct ParsedBinding {
        CDebugExpr* m_pTarget = nullptr;   // one reference held
        std::string m_TargetText;
        CParseToken m_Source;               // text as typed, located at its first character
        COutputLogToRawList m_Messages;
    };

    CDebugBindingsEx() = default;
    CDebugBindingsEx(CDebugBindingsEx const&) = delete;
    CDebugBindingsEx& operator=(CDebugBindingsEx const&) = delete;
    ~CDebugBindingsEx();

    // Syntax errors are not reported. An empty text gives true; a binding
    // that fails gives false, keeping the bindings parsed before it.
    bool ParseBindingText(CTextInput& text, COutputLogToRawList const& messages);
    // One binding with the messages of messages that lie inside its source.
    bool ParseBinding(CLogicParseContext& context, COutputLogToRawList const& messages);

    std::list<ParsedBinding> const& GetBindings() const { return m_Bindings; }

    // Per binding: the target and ":=", then one level in the source as a
    // WSTRING literal and the binding's messages.
    void FormatBindings(CTextOutput& out) const;

private:
    void AttachMessages(ParsedBinding& binding, CErrorLocationTextRange const& range,
                        COutputLogToRawList const& messages) const;

    std::list<ParsedBinding> m_Bindings;
};
