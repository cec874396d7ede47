#pragma once

// The variables of one scope by name (without regard to case), each owned.
#include <map>
#include <string>

#include "DebugCompareNoCase.h"
#include "LogicDebugExport.h"

class CBinaryInput;
class CDebugEvaluationContext;
class CDebugTypeList;
class CDebugVariable;
class CTextOutput;

class LOGIC_DEBUG_API CDebugVariableList {
public:
    using VariableMap = std::map<std::string, CDebugVariable*, CDebugCompareNoCase>;

    CDebugVariableList() = default;
    CDebugVariableList(CDebugVariableList const&) = delete;
    CDebugVariableList& operator=(CDebugVariableList const&) = delete;
    ~CDebugVariableList();

    // False when the input is already at its end or a variable record cannot
    // be loaded. Otherwise u32 count and per entry a name and a variable
    // record; of two equal names the first stays. A count the bytes left
    // cannot hold throws.
    bool Load(CBinaryInput& in, unsigned short version);
    void ResolveTypeNames(CDebugTypeList const* types);
    CDebugVariable const* Find(std::string const& name) const;
    VariableMap const& GetVars() const { return m_Vars; }
    // Dumps every variable in name order.
    void PrintAll(CDebugEvaluationContext& context, CTextOutput& out) const;

private:
    VariableMap m_Vars;
};
