#pragma once

// Every name the compiler knows (type, variable, function, function block,
// program, enumerated value) is a CNamedItem: its name, where it was declared,
// its type, its kind and the references that resolved to it. Subclasses decide
// how the item is read, written, referenced and called in generated code.
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "CompileArena.h"
#include "ErrorLocation.h"
#include "LogicCompilerExport.h"

class CBinaryOutput;
class CCodeGenerateOptions;
class CCodeQueryNamedItems;
class CErrorLog;
class CLogicScopeStack;
class CNamedItemRef;
class COutputLog;
class CTextOutput;
class CTypeAndInitialValue;
class CValue;
class CVMInstructionList;
struct PointerValue;

enum NamedItemType : int {
    NamedItemElementaryType = 0,
    NamedItemPointerType = 1,
    NamedItemEnumeratedType = 2,
    NamedItemStructureType = 3,
    NamedItemArrayType = 4,
    NamedItemGenericType = 5,
    NamedItemGlobalVariable = 6,
    NamedItemLocalVariable = 7,
    NamedItemFunctionType = 8,
    NamedItemBuiltIn9 = 9,
    NamedItemBuiltIn10 = 10,
    NamedItemBuiltIn11 = 11,
    NamedItemUserFunction = 12,
    NamedItemUserFunctionNoReturn = 13,
    NamedItemUserFunctionBlock = 14,
    NamedItemProgram = 15,
    NamedItemBuiltInFunctionBlockType = 16,
    NamedItemEnumeratedValue = 29,
};

// Code-generation capability bits.
enum NamedItemCapability : unsigned {
    CapabilityReference = 1,
    CapabilityGetValue = 2,
    CapabilitySetValue = 4,
    CapabilityCall = 8,
};

class LOGIC_COMPILER_API CNamedItem : public CCompileArenaNode {
public:
    CNamedItem(std::string const& name, unsigned int minimumBuild, CErrorLocationTextRange const& location,
               CTypeAndInitialValue* type, NamedItemType kind);
    CNamedItem(CNamedItem const&) = delete;
    CNamedItem& operator=(CNamedItem const&) = delete;
    virtual ~CNamedItem();

    // What generated code may do with the item, asked at its references
    // (the reference passes itself as ref):
    // The value when the item is a constant known at compile time; false by default.
    virtual bool GetConstantValue(CErrorLog& log, CNamedItemRef const* ref, CValue& value) const;
    // The address when it is known at compile time (a variable in global,
    // constant or tag memory); false by default.
    virtual bool GetConstantAddress(CNamedItemRef const* ref, PointerValue& address) const;
    // Whether the item may not be assigned; true by default (only variables can be).
    virtual bool IsReadonly() const;
    // The NamedItemCapability bits the item supports; none by default.
    virtual unsigned GetCodeGenerationCapabilities() const;
    // Append the code that pushes the item's address, loads its value
    // (builtInArgument: as an argument of a built-in function), stores the
    // value on the stack into it, or calls it; nothing by default.
    virtual void GenerateReferenceOpCodes(CCodeGenerateOptions const& options, CVMInstructionList& list,
                                          CNamedItemRef const* ref) const;
    virtual void GenerateGetValueOpCodes(CCodeGenerateOptions const& options, bool builtInArgument,
                                         CVMInstructionList& list, CNamedItemRef const* ref) const;
    virtual void GenerateSetValueOpCodes(CCodeGenerateOptions const& options, CVMInstructionList& list,
                                         CNamedItemRef const* ref) const;
    virtual void GenerateCallOpCodes(CCodeGenerateOptions const& options, CVMInstructionList& list,
                                     CNamedItemRef const* ref) const;
    // The item's record in the debug image: its type's record by default.
    virtual void SaveDebugInformation(CBinaryOutput& out, unsigned short version) const;
    // Adds the item (name, type text, location, kind) to an editor's query result.
    virtual void AddToCodeQueryInformation(CCodeQueryNamedItems& query) const;
    // The help page of the item's type, when it has one.
    virtual bool GetHelpPath(std::string& path) const;

    std::string const& GetName() const { return m_Name; }
    CErrorLocationTextRange const& GetLocation() const { return m_Location; }
    NamedItemType GetNamedItemType() const { return m_Kind; }
    CTypeAndInitialValue* GetTypeAndInitialValue() const { return m_pType; }
    unsigned GetMinimumBuild() const { return m_MinimumBuild; }
    void UpdateTypeAndInitialValue(CTypeAndInitialValue* type) { m_pType = type; }

    bool IsType() const;
    bool IsVariable() const;
    bool IsCallable() const;
    bool IsEnumeratedValue() const;
    bool SupportedOnVersion(unsigned int build) const { return m_MinimumBuild <= build; }

    void SetDeprecated(std::string const& replacement) { m_Deprecated = replacement; }
    // Warning 409 at the use when the item names a replacement.
    void WarnUsageIfDeprecated(std::string const& useText, CErrorLocationTextRange const& useLocation,
                               CErrorLog& log) const;

    // The references that resolved to the item, each with the flag that
    // ClearReferencesToThisItem(true) removes (set by semantic checks, which
    // record their references again on every pass). A vector: one item may be
    // referenced thousands of times, and a node per reference costs an
    // allocation each. On the arena current when the item was made (the
    // syntax tree's, for the items a parse declares; CompileArena.h).
    using ReferenceList = std::vector<std::pair<CNamedItemRef*, bool>, CompileArenaAllocator<std::pair<CNamedItemRef*, bool>>>;
    // Records a reference (not owned). An item of a process-wide table records
    // nothing: compilations on other threads share it, so each compilation
    // records its references to such items itself (CLogicScopeStack::AddReference).
    void AddReference(CNamedItemRef* ref, bool flag)
    {
        if (!m_bShared)
            m_References.emplace_back(ref, flag);
    }
    // The reference outlasts later checks: it was made by a check that is not repeated.
    void KeepReference(CNamedItemRef const* ref);
    void RemoveReference(CNamedItemRef const* ref);
    bool HasReferences() const { return !m_References.empty(); }
    void ClearReferencesToThisItem(bool flaggedOnly);
    // One information line per reference with a location: where it is.
    void GetReferencesTo(COutputLog& log) const;
    static void PrintReferenceLocations(ReferenceList const& references, COutputLog& log);
    // Marks an item of a process-wide table, before any compilation can see it.
    void MarkShared() { m_bShared = true; }
    bool IsShared() const { return m_bShared; }
    int AddEnumeratedValuesToScopeStack(CLogicScopeStack& stack);
    void GetDeclaration(CTextOutput& out) const;

protected:
    std::string m_Name;
    std::string m_Deprecated;
    unsigned m_MinimumBuild;
    CErrorLocationTextRange m_Location;
    CTypeAndInitialValue* m_pType;
    NamedItemType m_Kind;
    ReferenceList m_References;
    bool m_bShared = false;
};
