/*
 * Turns a parenthesised type into an integer constant. ParseSizeof leaves either a parsed type in
 * m_pType or a not yet known name in m_Name; SemanticCheck resolves that name, asks the type for
 * its size and stores it in m_Value. GenerateOpCodes and GetConstantValue only hand out m_Value,
 * so SemanticCheck has to succeed before either is used.
 */
#include "ExprPrimarySizeof.h"

#include "BuiltInTypes.h"
#include "LogicCompilerModule.h"
#include "LogicParseContextEx.h"
#include "LogicSemanticContext.h"
#include "NamedItem.h"
#include "TextOutput.h"
#include "TypeBase.h"
#include "TypeDeclarations.h"
#include "TypeDerivedFromNamedItem.h"
#include "VMInstructionList.h"
#include "ValueType.h"

CExprPrimarySizeof::~CExprPrimarySizeof() { delete m_pType; }

bool CExprPrimarySizeof::ParseSizeof(CLogicParseContextEx& context)
{
    CLogicToken token;
    context.GetToken(token);
    if (token.Type() == '[') {
        // After the error the bracket counts as the opening one, so parsing goes on and the type
        // is still read.
        context.LogUnexpectedTokenError(token, "(");
    } else if (token.Type() == ParseTokenIdentifier) {
        // The identifier is put back because it is probably the type name, which the code below
        // reads next.
        context.LogMissingTokenBeforeError(token, "(");
        context.ReplaceToken(std::move(token));
    } else if (token.Type() != '(') {
        context.LogUnexpectedTokenError(token, "(");
        return false;
    }
    context.GetToken(token);
    // A name unknown at this point is kept as a token and looked up again by SemanticCheck, so a
    // type declared later can still be found.
    if (token.Type() == ParseTokenIdentifier && context.ScopeStack().FindNamedItem(token.Text()) == nullptr) {
        m_Name = token;
    } else {
        context.ReplaceToken(std::move(token));
        m_pType = CTypeDeclarations::ParseTypeDeclaration(context);
        if (m_pType == nullptr)
            return false;
    }
    context.GetToken(token);
    if (token.Type() == ')')
        return true;
    context.LogUnexpectedTokenError(token, ")");
    if (token.Type() == ']')
        return true;
    context.ReplaceToken(std::move(token));
    return false;
}

bool CExprPrimarySizeof::SemanticCheck(CLogicSemanticContext& context, ElementaryType expected, CTypeBase const*& type)
{
    type = nullptr;
    // Once m_pType is set, a repeated check skips the lookup and creates no second type.
    if (m_pType == nullptr) {
        CNamedItem* item = m_Name.Text().empty() ? nullptr : context.ScopeStack().FindNamedItem(m_Name.Text());
        if (item == nullptr) {
            context.LogError(m_Name.Location(), g_LogicCompilerModule, LC_MSG_INVALID_TYPE_NAME, m_Name.Text().c_str());
            return false;
        }
        m_pType = new CTypeDerivedFromNamedItem(item, m_Name, true, &context.ScopeStack());
    }
    if (!m_pType->SemanticCheckType(context))
        return false;
    // Only an integer or bit-string type holds the size as it is; any other
    // expectation (a REAL, a TIME) gets the UDINT and converts it on use.
    CValueType const wanted(expected);
    bool const integral = wanted.IsTypeOf(ET_ANY_INT) || (wanted.IsTypeOf(ET_ANY_BIT) && expected != ET_BOOL);
    // For a 4-byte type, an expected INT gives INT 4, while REAL or BOOL gives UDINT 4.
    m_Value.SetInteger(static_cast<long long>(m_pType->GetSize()), integral ? expected : ET_UDINT);
    type = CBuiltInTypes::GetElementaryType(m_Value.GetType());
    return true;
}

void CExprPrimarySizeof::GetDeclaration(CTextOutput& out, bool canonical) const
{
    out.Print("Sizeof( ");
    if (m_pType != nullptr)
        m_pType->GetDeclaration(out, canonical);
    else if (!m_Name.Text().empty())
        out.Print("%s", m_Name.Text().c_str());
    else
        out.Print("<Bad Type>");
    out.Print(" )");
}

unsigned CExprPrimarySizeof::GetCodeGenerationCapabilities() const { return CapabilityGetValue; }

void CExprPrimarySizeof::GenerateOpCodes(CCodeGenerateOptions const&, bool, CVMInstructionList& list) const
{
    list.AddLoadImmediate(&m_Value);
}

bool CExprPrimarySizeof::GetConstantValue(CErrorLog&, CValue& value) const
{
    value = m_Value;
    return true;
}
