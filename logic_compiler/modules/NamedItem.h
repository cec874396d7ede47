#pragma once

// Every name the compiler knows (type, variable, function, function block,
// program, enumerated value) is a CNamedItem: its name, where it was declared,
// its type, its kind and the references that resolved to it. Subclasses decide
// how the item is read, written, referenced and called in generated code.
#include <list>
#include <string>
#include <utility>

#include "ErrorLocation.h"
#include "LogicCompilerExport.h"

class CBinaryOutput;
class CCodeGenerateOptions;
class CCodeQueryNamedItems;
class CErrorLog;
class CLogicScopeStack;
class CNamedItemRef;
class COutputLog;
class CParseToken;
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

class LOGIC_COMPILER_API CNamedItem {
public:
    CNamedItem(std::string const& name, unsigned int minimumBuild, CErrorLocationTextRange const& location,
               CTypeAndInitialValue* type, NamedItemType kind);
    CNamedItem(CNamedItem const&) = delete;
    CNamedItem& operator=(CNamedItem const&) = delete;
    virtual ~CNamedItem();

    virtual bool GetConstantValue(CErrorLog& log, CNamedItemRef const* ref, CValue& value) const;
    virtual bool GetConstantAddress(CNamedItemRef const* ref, PointerValue& address) const;
    virtual bool IsReadonly() const;
    virtual unsigned GetCodeGenerationCapabilities() const;
    virtual void GenerateReferenceOpCodes(CCodeGenerateOptions const& options, CVMInstructionList& list,
                                          CNamedItemRef const* ref) const;
    virtual void GenerateGetValueOpCodes(CCodeGenerateOptions const& options, bool builtInArgument,
                                         CVMInstructionList& list, CNamedItemRef const* ref) const;
    virtual void GenerateSetValueOpCodes(CCodeGenerateOptions const& options, CVMInstructionList& list,
                                         CNamedItemRef const* ref) const;
    virtual void GenerateCallOpCodes(CCodeGenerateOptions const& options, CVMInstructionList& list,
                                     CNamedItemRef const* ref) const;
    virtual void SaveDebugInformation(CBinaryOutput& out, unsigned short version) const;
    virtual void AddToCodeQueryInformation(CCodeQueryNamedItems& query) const;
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
    void WarnUsageIfDeprecated(CParseToken const& use, CErrorLog& log) const;

    void AddReference(CNamedItemRef* ref, bool flag) { m_References.emplace_back(ref, flag); }
    bool HasReferences() const { return !m_References.empty(); }
    void ClearReferencesToThisItem(bool flaggedOnly);
    void GetReferencesTo(COutputLog& log) const;
    int AddEnumeratedValuesToScopeStack(CLogicScopeStack& stack);
    void GetDeclaration(CTextOutput& out) const;

protected:
    std::string m_Name;
    std::string m_Deprecated;
    unsigned m_MinimumBuild;
    CErrorLocationTextRange m_Location;
    CTypeAndInitialValue* m_pType;
    NamedItemType m_Kind;
    std::list<std::pair<CNamedItemRef*, bool>> m_References;
};
