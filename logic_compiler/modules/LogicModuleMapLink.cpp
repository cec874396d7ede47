// Linking: global namespaces, global storage, external references and the
// two-pass code generation of every module and standalone entry point.
#include "LogicModuleMap.h"

#include "CodeGenerateOptions.h"
#include "CompileArena.h"
#include "Expr.h"
#include "LogicModule.h"
#include "VMInstructionList.h"
#include "VMInstructionSet.h"
#include "VariablesAndCodeBlock.h"

// Builds the code image in memory from the parsed modules and the standalone entries. Each step
// needs the one before it for all modules: namespaces, then storage, then external references,
// then code. Code is generated twice, first to learn the byte offsets and then with them known.
// Success means the map's error count is zero, so errors counted before the link make it fail too.
bool CLogicModuleMap::LinkImage(unsigned int, CCodeGenerateOptions const& options)
{
    delete m_pInstructions;
    m_pInstructions = nullptr;
    // The instructions and debug sections of this link go on an arena of
    // their own, so that a link done again does not add to the last one's.
    if (m_pLinkArena != nullptr)
        m_pLinkArena->Release();
    m_pLinkArena = CCompileArena::Create();
    CCompileArenaScope arenaScope(m_pLinkArena);
    m_GlobalTypes.Clear();
    m_GlobalVariables.Clear();

    CLogicScopeStack scope = m_BaseScope;
    scope.AddReferencedTypesToGlobalNamespace(*this, m_GlobalTypes);
    for (auto& item : m_Modules) {
        item.second.m_pModule->BuildGlobalNamespaceForTypes(*this, m_GlobalTypes);
        item.second.m_pModule->BuildGlobalNamespaceForVars(*this, m_GlobalVariables);
    }
    unsigned data = 0, constants = 0;
    for (auto& item : m_Modules)
        item.second.m_pModule->AllocateStorageForVariables(data, constants);
    // A loop of its own, because a module may refer to a variable of one that comes later in the
    // map, whose storage must already be allocated.
    for (auto& item : m_Modules)
        item.second.m_pModule->ResolveExternalReferences(*this, m_GlobalVariables);

    m_pInstructions = new CVMInstructionList(m_pOutputLog);
    m_pInstructions->SetSecondPass(false);
    GenerateAllCode(options, *m_pInstructions);
    PropagateErrorAndWarningCount(*m_pInstructions);
    // With errors the second pass is skipped, and m_pInstructions keeps the first pass's list.
    if (GetErrorCount() == 0) {
        m_pInstructions->CalclulateByteOffsets();
        m_pInstructions->SetSecondPass(true);
        GenerateAllCode(options, *m_pInstructions);
        m_pInstructions->GenerateLineByLineSummary();
    }
    return GetErrorCount() == 0;
}

void CLogicModuleMap::GenerateAllCode(CCodeGenerateOptions const& options, CVMInstructionList& list)
{
    for (auto& item : m_Modules)
        item.second.m_pModule->GenerateOpCodes(options, list);
    for (auto& item : m_Expressions) {
        StandaloneExpr& expr = item.second;
        list.StartOfDebugSection(nullptr, expr.m_pExpr->GetTextLocation().GetStart(), "Data Binding %u", item.first);
        // The marker stands before the first instruction, so its offset is the expression's entry
        // point. The OP_RET below ends the code, which nothing else would terminate.
        list.AddCodeMarker(&expr.m_Marker);
        expr.m_pExpr->GenerateOpCodes(options, false, list);
        list.AddOpCode(OP_RET);
        list.EndOfDebugSection(false);
    }
    for (auto& item : m_CodeBlocks) {
        list.AddCodeMarker(&item.second.m_Marker);
        // The block receives its id and context name and generates its whole body; no return is
        // added here.
        item.second.m_pCodeBlock->GenerateOpCodes(options, item.first, item.second.m_ContextName, list);
    }
}
