#include "ExprPrimaryLiteral.h"

#include "BuiltInTypes.h"
#include "LogicVMModule.h"
#include "LogicSemanticContext.h"
#include "NamedItem.h"
#include "TextOutput.h"
#include "TypeBase.h"
#include "TypePointer.h"
#include "ValueType.h"
#include "VMInstructionList.h"

bool CExprPrimaryLiteral::PropagateUnaryOperator(CLogicToken const& op)
{
    if (op.Type() != '+' && op.Type() != '-')
        return false;
    if (m_TokenType != LogicTokenInteger && m_TokenType != LogicTokenReal)
        return false;
    char const first = m_Text.empty() ? 0 : m_Text[0];
    if (!((first >= '0' && first <= '9') || first == '.'))
        return false;
    m_Text.insert(0, op.Text());
    m_Location.SetStart(op.Location().GetStart());
    return true;
}

namespace {

// The number of characters (code points) of a STRING or WSTRING value.
std::size_t CountCharacters(CValue const& value)
{
    std::string text;
    value.GetStringValue(text);
    std::size_t count = 0;
    for (unsigned char const byte : text)
        if ((byte & 0xC0) != 0x80)
            ++count;
    return count;
}

// The literal's value for the expected type. A typed literal (DINT#-17,
// WORD#16#FF) has the type it names, whatever the context expects: it reads
// as a variable of that type would. An untyped integer literal becomes real
// where REAL or LREAL is expected; the real parser reads plain decimal digits
// only, so a based one (16#FF) is read by its own syntax first and then
// converted.
bool InitialiseValue(CValue& value, CLogicSemanticContext& context, CLogicToken const& token, ElementaryType expected)
{
    if (token.Type() != LogicTokenInteger || token.Text().find('#') == std::string::npos)
        return value.InitialiseFromToken(context, token, expected);
    CValueType prefix;
    char const* text = token.Text().c_str();
    if (prefix.ParseTypePrefix(text)) {
        ElementaryType const named = prefix.GetType();
        if (named == ET_REAL || named == ET_LREAL || (named >= ET_SINT && named <= ET_LWORD))
            return value.InitialiseFromToken(context, token, named);
        return value.InitialiseFromToken(context, token, expected);
    }
    if (expected != ET_REAL && expected != ET_LREAL)
        return value.InitialiseFromToken(context, token, expected);
    return value.InitialiseFromToken(context, token, ET_UNDEFINED) &&
           value.ChangeType(context, token.Location(), expected);
}

} // namespace

bool CExprPrimaryLiteral::SemanticCheck(CLogicSemanticContext& context, ElementaryType expected, CTypeBase const*& type)
{
    type = nullptr;
    m_Value.ClearValue();
    CLogicToken token(m_Text, m_Location);
    token.SetType(m_TokenType);
    if (!InitialiseValue(m_Value, context, token, expected))
        return false;
    if (m_Value.IsTypeOf(ET_ANY_CHARS) && (expected == ET_CHAR || expected == ET_WCHAR)) {
        // A character keeps only the first character of a longer string:
        // that loss is an error, but the check goes on with the character.
        if (m_Value.IsTypeOf(ET_ANY_STRING) && CountCharacters(m_Value) > 1)
            context.LogError(m_Location, g_61131VMModule, ZVVM_MSG_COULD_NOT_CONVERT, m_Text.c_str(),
                             CValueType::GetTypeName(expected, false));
        m_Value.ChangeType(context, m_Location, expected);
    }
    if (m_Value.GetType() == ET_POINTER)
        type = CTypePointer::GetGenericPointer();
    else
        type = CBuiltInTypes::GetElementaryType(m_Value.GetType());
    return type != nullptr;
}

void CExprPrimaryLiteral::GetDeclaration(CTextOutput& out, bool canonical) const
{
    if (canonical && m_Value.IsDefined())
        m_Value.GetDeclaration(out);
    else
        out.Print("%s", m_Text.c_str());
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
