#pragma once

// The front door of the compiler: a set of named source modules that it
// parses (pulling in USE modules), checks, links into one code image and
// writes; plus standalone expressions and code blocks that become extra entry
// points of the same image. The map is the error log of the compile.
#include <list>
#include <map>
#include <string>

#include "BuiltInFunctions.h"
#include "ElementaryType.h"
#include "ErrorLog.h"
#include "GlobalNamespace.h"
#include "LogicCompilerExport.h"
#include "LogicScopeStack.h"
#include "SharedItemReferences.h"
#include "VMInstructionMarker.h"
#include "ZVString.h"

class CBinaryOutput;
class CCodeGenerateOptions;
class CCodeQueryNamedItems;
class CCompileArena;
class CDirectlyLocatedVariables;
class CExpr;
class CLogicModule;
class CLogicParseContextEx;
class CNamedItem;
class COutputLog;
class CParseToken;
class CTextBufferUpdate;
class CTextInput;
class CTextOutput;
class CUseModuleList;
class CVariablesAndCodeBlock;
class CVMInstructionList;
class SourceCodeLocator;
enum CodeEditorType : int;

class LOGIC_COMPILER_API CLogicModuleMap : public CErrorLog {
public:
    struct Module {
        bool m_bParsed = false;
        bool m_bParseSucceeded = false;
        bool m_bOwned = false;
        CLogicModule* m_pModule = nullptr;
    };
    struct StandaloneExpr {
        std::string m_ContextName;
        CExpr* m_pExpr = nullptr;
        VMInstructionMarker m_Marker;
    };
    struct StandaloneCodeBlock {
        std::string m_ContextName;
        CVariablesAndCodeBlock* m_pCodeBlock = nullptr;
        VMInstructionMarker m_Marker;
    };

    CLogicModuleMap(SourceCodeLocator const* locator, COutputLog* log);
    CLogicModuleMap(CLogicModuleMap const&) = delete;
    CLogicModuleMap& operator=(CLogicModuleMap const&) = delete;
    ~CLogicModuleMap() override;

    // --- The module set ----------------------------------------------------------
    // A new, unparsed module owned by the map; a name already present (letter
    // case ignored) is a caller error.
    CLogicModule* AddModule(std::string const& name);
    void AddPreParsedModule(std::string const& name, CLogicModule* module);
    CLogicModule* FindModule(std::string const& name) const;
    bool PreParseModule(CLogicParseContextEx& context, CLogicModule* module);
    // The module of a USE pragma, parsed on first use; null (error 348) when
    // the locator has no text for it.
    CLogicModule* UseModule(std::string const& name, CErrorLocationTextRange const& where, CErrorLog& log);
    void ClearModuleMap();
    void AddAllModulesToScopeStack(CLogicScopeStack& stack);
    void CloseInputFiles();

    // --- The pipeline --------------------------------------------------------------
    bool Compile(std::string const& hostTagName, CDirectlyLocatedVariables* host, bool secondPass);
    bool LinkImage(unsigned int build, CCodeGenerateOptions const& options);
    void GenerateCodeImage(unsigned int build, CBinaryOutput& out) const;
    // The debug image for the build: line information, global types and
    // variables, global memory sizes. The interface is not used. True.
    bool GenerateDebugImage(unsigned int build, CDirectlyLocatedVariables* host, CBinaryOutput& out) const;
    // Every source line with the disassembly of its code; false when an
    // instruction could not be disassembled.
    bool GenerateCompleteListing(SourceCodeLocator const* locator, CTextOutput& out) const;
    // The text dump of the debug line information.
    void DumpDebugInfo(CTextOutput& out) const;
    unsigned GetGlobalMemorySize(bool constants) const;
    bool ReportModuleUseWarnings(CErrorLog& log);

    // --- Standalone expressions and code blocks ---------------------------------
    CExpr* ParseStandaloneExpression(std::string const& contextName, CDirectlyLocatedVariables* host,
                                     CTextInput* text, CErrorLog& log, ElementaryType expected);
    CExpr* ParseStandaloneExpression(std::string const& contextName, CDirectlyLocatedVariables* host,
                                     CLogicParseContextEx& context, CUseModuleList* uses, CErrorLog& log,
                                     ElementaryType expected);
    bool AddStandaloneExpression(std::string const& contextName, CExpr* expr, unsigned int id);
    void RemoveStandaloneExpression(unsigned int id) { m_Expressions.erase(id); }
    StandaloneExpr const* GetStandaloneExpression(unsigned int id) const;
    bool AddStandaloneCodeBlock(std::string const& contextName, CVariablesAndCodeBlock* block, unsigned int id);

    // --- Editor queries over the state the last compile left ---------------------
    // A module is named by its source name; a line is a line of that module.
    // Every module's task comments, modules in name order (the buffer is cleared first).
    void GetCodeComments(CTextBufferUpdate& buffer) const;
    // The item a name means at a line of a module; for an unknown module the
    // name is looked up among every module's types and global variables.
    CNamedItem* QueryNamedItemInScopeAtLine(std::string const& module, int line, std::string const& name);
    // The locations of all references to the name, as information lines;
    // false when the module is unknown or the name is not found.
    bool QueryReferencesTo(std::string const& module, int line, int column, std::string const& name, COutputLog& log);
    // The help path of the first name of the identifier chain that ends the tokens.
    bool QueryHelpPath(std::string const& module, int line, std::list<CParseToken> const& tokens, std::string& path);
    // The declaration of the type that the identifier chain ending the tokens
    // resolves to, members followed through structures; false when it does not resolve.
    bool QueryQuickInfo(std::string const& module, int line, std::list<CParseToken> const& tokens, CTextOutput& out);
    // The items of every module's declaration blocks whose kind bit is in the
    // mask and that exist on the build.
    void QueryNamedItems(int kindMask, unsigned int build, CCodeQueryNamedItems& items) const;
    // The names that may follow the tokens before the cursor. For a text of
    // no module, completingIdentifier says that a last identifier is the name
    // being typed, and inCode that a last ':' stands in code.
    void QueryNamesForAutoComplete(CodeEditorType editor, unsigned int build, std::string const& module, int line,
                                   std::list<CParseToken> const& tokens, bool completingIdentifier, bool inCode,
                                   CCodeQueryNamedItems& items);

    CVMInstructionList const* GetInstructionList() const { return m_pInstructions; }
    CGlobalNamespace const& GetGlobalTypeNamespace() const { return m_GlobalTypes; }
    CGlobalNamespace const& GetGlobalVariableNamespace() const { return m_GlobalVariables; }
    CBuiltInFunctions const& GetBuiltInFunctions() const { return m_BuiltInFunctions; }
    // The same table for a host to register its own function and
    // function-block groups in, so that listings name the host's calls.
    CBuiltInFunctions& GetBuiltInFn() { return m_BuiltInFunctions; }
    // Where the syntax trees parsed for this map are allocated (CompileArena.h).
    CCompileArena* GetCompileArena() const { return m_pArena; }

protected:
    // This compile's references to the process-wide tables' items; declared
    // before the base scope that points at it.
    CSharedItemReferences m_SharedReferences;
    CLogicScopeStack m_BaseScope;

private:
    using ModuleMap = std::map<std::string, Module, CompareZVStringNoCase>;

    Module& NewModuleEntry(std::string const& name, CLogicModule* module, bool owned);
    // Parses one entry's text (the entry is on the parse stack); false when
    // the locator has no text.
    bool ParseEntry(Module& entry, CTextInput* text);
    void GenerateAllCode(CCodeGenerateOptions const& options, CVMInstructionList& list);
    void SaveGlobalMemory(CBinaryOutput& out, bool constants) const;
    // The base scope with every module's types and global variables.
    void PushAllTypesAndVars(CLogicScopeStack& scope) const;

    SourceCodeLocator const* m_pLocator;
    COutputLog* m_pOutputLog;
    int m_LastModuleNumber = 0;
    ModuleMap m_Modules;
    std::list<Module*> m_ParseStack;
    std::list<CLogicModule*> m_ParseOrder;
    std::map<unsigned, StandaloneExpr> m_Expressions;
    std::map<unsigned, StandaloneCodeBlock> m_CodeBlocks;
    CVMInstructionList* m_pInstructions = nullptr;
    CGlobalNamespace m_GlobalTypes;
    CGlobalNamespace m_GlobalVariables;
    CBuiltInFunctions m_BuiltInFunctions;
    CCompileArena* m_pArena;
    // The last link's instructions and debug sections, replaced by each link.
    CCompileArena* m_pLinkArena = nullptr;
};

// Releases the library's shared static tables (built-in types).
LOGIC_COMPILER_API void logic_compilerStaticCleanup();
