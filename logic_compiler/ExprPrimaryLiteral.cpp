/*
 * Turns a literal token into a typed value. SemanticCheck fills m_Value, and GetConstantValue and
 * GenerateOpCodes then rely on it, so the check has to come first. A sign can be merged into the
 * token before that.
 */
#include "ExprPrimaryLiteral.h"

#include "BuiltInTypes.h"
#include "LogicSemanticContext.h"
#include "NamedItem.h"
#include "TextOutput.h"
#include "TypeBase.h"
#include "TypePointer.h"
#include "VMInstructionList.h"

bool CExprPrimaryLiteral::PropagateUnaryOperator(CLogicToken const& op)
{
    if (op.Type() != '+' && op.Type() != '-')
        return false;
    if (m_Token.Type() != LogicTokenInteger && m_Token.Type() != LogicTokenReal)
        return false;
    char const first = m_Token.Text().empty() ? 0 : m_Token.Text()[0];
    // Text that starts with a type prefix or already has a sign is left alone; - and 128 become
    // -128, one token with a range from sign to number.
    if (!((first >= '0' && first <= '9') || first == '.'))
        return false;
    CErrorLocationTextRange range(op.Location().GetStart(), m_Token.Location().GetEnd());
    CLogicToken signedToken(op.Text() + m_Token.Text(), range);
    // The new token is built from text and range, so its type must be carried over.
    signedToken.SetType(m_Token.Type());
    m_Token = signedToken;
    return true;
}

bool CExprPrimaryLiteral::SemanticCheck(CLogicSemanticContext& context, ElementaryType expected, CTypeBase const*& type)
{
    type = nullptr;
    m_Value.ClearValue();
    if (!m_Value.InitialiseFromToken(context, m_Token, expected))
        return false;
    if (m_Value.IsTypeOf(ET_ANY_CHARS) && (expected == ET_CHAR || expected == ET_WCHAR))
        m_Value.ChangeType(context, m_Token.Location(), expected);
    // Read after the possible change to a character type, so the reported type matches the stored
    // value.
    if (m_Value.GetType() == ET_POINTER)
        type = CTypePointer::GetGenericPointer();
    else
        type = CBuiltInTypes::GetElementaryType(m_Value.GetType());
    return type != nullptr;
}

void CExprPrimaryLiteral::GetDeclaration(CTextOutput& out, bool canonical) const
{
    // Before a successful check there may be no value, and the source text is printed instead.
    if (canonical && m_Value.IsDefined())
        m_Value.GetDeclaration(out);
    else
        out.Print("%s", m_Token.Text().c_str());
}

unsigned CExprPrimaryLiteral::GetCodeGenerationCapabilities() const { return CapabilityGetValue; }

void CExprPrimaryLiteral::GenerateOpCodes(CCodeGenerateOptions const&, bool, CVMInstructionList& list) const
{
    list.AddLoadImmediate(&m_Value);
}

bool CExprPrimaryLiteral::GetConstantValue(CErrorLog&, CValue& value) const
{
    value = m_Value;
    return true;
}
