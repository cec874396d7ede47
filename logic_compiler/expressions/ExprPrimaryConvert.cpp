/*
 * Parses, checks, folds and emits a conversion whose types were already taken from its name.
 * ParseCast must succeed before any other step that reaches the argument, since those use
 * m_pArgument without a null test. The opcode given at construction selects between conversion and
 * truncation throughout: in the naming, the extra type checks, the constant folding and the
 * emitted instruction.
 */
#include "ExprPrimaryConvert.h"

#include "BuiltInTypes.h"
#include "Expr.h"
#include "LogicCompilerModule.h"
#include "LogicParseContextEx.h"
#include "LogicSemanticContext.h"
#include "NamedItem.h"
#include "TextOutput.h"
#include "TypeBase.h"
#include "VMInstructionList.h"
#include "VMInstructionSet.h"
#include "Value.h"

CExprPrimaryConvert::CExprPrimaryConvert(CLogicToken const& name, unsigned char opCode, ElementaryType from,
                                         ElementaryType to)
    : m_Name(name), m_OpCode(opCode), m_From(from), m_To(to), m_Location(name.Location())
{
}

// The node owns its argument; when ParseCast failed early the pointer is still null and the delete
// does nothing.
CExprPrimaryConvert::~CExprPrimaryConvert() { delete m_pArgument; }

char const* CExprPrimaryConvert::GetOperationName() const { return m_OpCode == OP_CONVERT ? "TO" : "TRUNC"; }

std::string CExprPrimaryConvert::GetFullName() const
{
    return std::string(m_From.GetTypeName(false)) + "_" + GetOperationName() + "_" + m_To.GetTypeName(false);
}

bool CExprPrimaryConvert::ParseCast(CLogicParseContextEx& context)
{
    CLogicToken token;
    context.GetToken(token);
    if (token.Type() != '(') {
        // The error names the conversion, and the token that stood in place of the parenthesis is
        // put back for the caller.
        context.LogMissingTokenAfterError(m_Name, "(");
        context.ReplaceToken(std::move(token));
        return false;
    }
    if (!context.EnterParenthesis(token))
        return false;
    m_pArgument = CExpr::ParseNewExpr(context);
    // Called before the result is tested, so a failed argument also closes the level opened above.
    context.LeaveParenthesis();
    if (m_pArgument == nullptr)
        return false;
    // Exactly one argument is accepted: a comma here, for instance, is reported as an unexpected
    // token.
    context.GetToken(token);
    if (token.Type() != ')') {
        context.LogUnexpectedTokenError(token, ")");
        context.ReplaceToken(std::move(token));
        return false;
    }
    return true;
}

void CExprPrimaryConvert::EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list)
{
    m_pArgument->EnumerateDirectlyLocatedVariables(list);
}

bool CExprPrimaryConvert::SemanticCheck(CLogicSemanticContext& context, ElementaryType, CTypeBase const*& type)
{
    bool ok = true;
    ElementaryType const from = m_From.GetType();
    // The source type is passed down as a hint so that a literal argument can take it. Source
    // types from ET_POINTER upwards give no such hint.
    ElementaryType const expectArgument = from < ET_POINTER ? from : ET_UNDEFINED;
    CTypeBase const* argument = nullptr;
    if (m_pArgument->SemanticCheck(context, expectArgument, argument) && argument != nullptr) {
        NamedItemType const kind = argument->GetNamedItemType();
        // An elementary or generic argument of another type than the name states only draws a
        // warning, and the check goes on. Other kinds of type cannot be converted and are an
        // error.
        if (kind == NamedItemElementaryType || kind == NamedItemGenericType) {
            if (!argument->IsTypeOf(from))
                context.LogWarning(m_pArgument->GetTextLocation(), g_LogicCompilerModule, LC_MSG_CONVERSION_ARGUMENT_TYPE,
                                   GetFullName().c_str(), argument->GetAbbreviatedTypeName().c_str(),
                                   m_From.GetTypeName(false));
        } else {
            context.LogError(m_pArgument->GetTextLocation(), g_LogicCompilerModule, LC_MSG_CONVERSION_NOT_POSSIBLE,
                             GetFullName().c_str(), argument->GetAbbreviatedTypeName().c_str(), m_To.GetTypeName(false));
            ok = false;
        }
        // Truncation goes from real to integer. INT_TRUNC_DINT fails on its source; TRUNC_DINT has
        // ET_ANY as source and skips that test. Source and target are tested separately, so one
        // pass can report both.
        if (m_OpCode == OP_TRUNCATE) {
            if (from != ET_ANY && !m_From.IsTypeOf(ET_ANY_REAL)) {
                context.LogError(m_Name.Location(), g_LogicCompilerModule, LC_MSG_TRUNCATE_INPUT_TYPE,
                                 m_From.GetTypeName(false));
                ok = false;
            }
            if (!m_To.IsTypeOf(ET_ANY_INT)) {
                context.LogError(m_Name.Location(), g_LogicCompilerModule, LC_MSG_TRUNCATE_OUTPUT_TYPE,
                                 m_To.GetTypeName(false));
                ok = false;
            }
        }
    } else {
        ok = false;
    }
    // Set even after an error, so the caller still receives the target type along with the false
    // result.
    type = CBuiltInTypes::GetElementaryType(m_To.GetType());
    if (type == nullptr) {
        context.LogInternalLogicError(m_Name.Location(), "Conversion '%s' has no target type.", m_Name.Text().c_str());
        ok = false;
    }
    return ok;
}

void CExprPrimaryConvert::GetDeclaration(CTextOutput& out, bool canonical) const
{
    // The canonical form is rebuilt from the stored types, so it states a source type even if the
    // written name had none.
    if (canonical)
        out.Print("%s( ", GetFullName().c_str());
    else
        out.Print("%s( ", m_Name.Text().c_str());
    m_pArgument->GetDeclaration(out, canonical);
    out.Print(" )");
}

unsigned CExprPrimaryConvert::GetComplexity() const { return m_pArgument->GetComplexity() + 1; }

unsigned CExprPrimaryConvert::GetCodeGenerationCapabilities() const { return CapabilityGetValue; }

void CExprPrimaryConvert::GenerateOpCodes(CCodeGenerateOptions const& options, bool builtInArgument,
                                          CVMInstructionList& list) const
{
    m_pArgument->GenerateOpCodes(options, builtInArgument, list);
    // The instruction carries only the target type; the source type of the name is not encoded.
    list.AddOpCode(m_OpCode, static_cast<unsigned char>(m_To.GetType()));
}

bool CExprPrimaryConvert::GetConstantValue(CErrorLog& log, CValue& value) const
{
    if (!m_pArgument->GetConstantValue(log, value))
        return false;
    // Folding has to follow the same opcode as the generated code, so that a constant and a
    // run-time value are converted by the same kind of operation.
    if (m_OpCode == OP_TRUNCATE)
        return value.Truncate(log, m_pArgument->GetTextLocation(), m_To.GetType());
    return value.ChangeType(log, m_pArgument->GetTextLocation(), m_To.GetType());
}
