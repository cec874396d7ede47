#include "ExprOpPtr.h"

#include "ErrorLog.h"
#include "ExprPrimary.h"
#include "LogicCompilerModule.h"
#include "LogicParseContextEx.h"
#include "LogicSemanticContext.h"
#include "NamedItemRef.h"
#include "TextOutput.h"
#include "TypeBase.h"
#include "TypeDerived.h"
#include "TypePointer.h"
#include "Value.h"

CExprOpPtr::~CExprOpPtr()
{
    delete m_pPrimary;
    delete m_pPointerType;
}

bool CExprOpPtr::Parse(CLogicParseContextEx& context)
{
    bool result = true;
    CLogicToken token;
    context.GetToken(token);
    m_AddressOperator = 0;
    if (token.Type() == '@') {
        m_OperatorToken = token;
        m_Location = token.Location();
        m_AddressOperator = 1;
    } else if (token.Type() == LogicKeyword_REF) {
        m_OperatorToken = token;
        m_Location = token.Location();
        m_AddressOperator = 2;
        CLogicToken open;
        context.GetToken(open);
        if (open.Type() != '(') {
            context.LogMissingTokenAfterError(m_OperatorToken, "(");
            context.ReplaceToken(std::move(open));
            result = false;
        }
    } else {
        context.ReplaceToken(std::move(token));
    }
    m_pPrimary = CExprPrimary::Parse(context);
    if (m_pPrimary == nullptr)
        return false;
    if (m_AddressOperator == 1) {
        m_Location.SetEnd(m_pPrimary->GetLocation().GetEnd());
    } else if (m_AddressOperator == 2) {
        CLogicToken close;
        context.GetToken(close);
        if (close.Type() == ')') {
            m_Location.SetEnd(close.Location().GetEnd());
        } else if (close.Type() == ';') {
            context.LogMissingTokenBeforeError(close, ")");
            context.ReplaceToken(std::move(close));
            m_Location.SetEnd(m_pPrimary->GetLocation().GetEnd());
            result = false;
        } else {
            context.LogUnexpectedTokenError(close, ")");
            return false;
        }
    } else {
        m_Location = m_pPrimary->GetLocation();
    }
    return result;
}

bool CExprOpPtr::PropagateUnaryOperator(CLogicToken const& op)
{
    if (m_AddressOperator != 0 || m_pPrimary == nullptr)
        return false;
    if (!m_pPrimary->PropagateUnaryOperator(op))
        return false;
    m_Location = m_pPrimary->GetLocation();
    return true;
}

void CExprOpPtr::SetPrimary(CExprPrimary* primary)
{
    delete m_pPrimary;
    m_pPrimary = primary;
    m_AddressOperator = 0;
    m_Location = primary->GetLocation();
}

void CExprOpPtr::EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list)
{
    m_pPrimary->EnumerateDirectlyLocatedVariables(list);
}

bool CExprOpPtr::SemanticCheck(CLogicSemanticContext& context, ElementaryType expected, CTypeBase const*& type)
{
    delete m_pPointerType;
    m_pPointerType = nullptr;
    bool const passed = m_pPrimary->SemanticCheck(context, expected, type);
    if (!passed || m_AddressOperator == 0)
        return passed;
    int notCount = 0;
    bool isAddress = false;
    m_pReference = nullptr;
    bool const isReference = m_pPrimary->GetReference(m_pReference, notCount, isAddress);
    unsigned id = 0;
    if (!isReference)
        id = LC_MSG_ADDRESS_REQUIRES_VARIABLE;
    else if (notCount > 0)
        id = LC_MSG_ADDRESS_WITH_NOT;
    else if (isAddress)
        id = LC_MSG_ADDRESS_OF_ADDRESS;
    else if ((m_pReference->GetTargetCodeGenerationCapabilities() & CapabilityReference) == 0)
        id = LC_MSG_ADDRESS_TARGET_NOT_SUPPORTED;
    if (id != 0) {
        context.LogError(m_OperatorToken.Location(), g_LogicCompilerModule, id, GetAddressOperatorText());
        return false;
    }
    // The type of the address: a pointer to the checked primary's type, read-only
    // for @ of a read-only item, never for REF.
    bool const constant = m_AddressOperator == 1 && m_pReference->IsReadonly();
    CLogicToken keyword(m_AddressOperator == 1 ? "POINTER" : "REF_TO", m_OperatorToken.Location());
    keyword.SetType(m_AddressOperator == 1 ? LogicKeyword_POINTER : LogicKeyword_REF_TO);
    m_pPointerType = new CTypePointer(keyword, new CTypeDerived(type, m_OperatorToken), constant);
    type = m_pPointerType;
    return true;
}

bool CExprOpPtr::GetConstantValue(CErrorLog& log, CValue& value) const
{
    if (m_AddressOperator == 0)
        return m_pPrimary->GetConstantValue(log, value);
    PointerValue address;
    if (m_pReference == nullptr || !m_pReference->GetConstantAddress(address))
        return false;
    value.SetAddress(address.m_Area, address.m_Frame, address.m_Offset);
    return true;
}

void CExprOpPtr::GenerateOpCodes(CCodeGenerateOptions const& options, bool builtInArgument,
                                CVMInstructionList& list) const
{
    if (m_AddressOperator != 0 && m_pReference != nullptr)
        m_pReference->GenerateReferenceOpCodes(options, list);
    else
        m_pPrimary->GenerateOpCodes(options, builtInArgument, list);
}

unsigned CExprOpPtr::GetComplexity() const { return m_pPrimary->GetComplexity(); }

unsigned CExprOpPtr::GetCodeGenerationCapabilities() const
{
    if (m_AddressOperator != 0 && m_pReference != nullptr)
        return m_pReference->GetTargetCodeGenerationCapabilities();
    return m_pPrimary->GetCodeGenerationCapabilities();
}

void CExprOpPtr::GetDeclaration(CTextOutput& out, bool canonical) const
{
    if (m_AddressOperator == 1) {
        out.Print("@");
        m_pPrimary->GetDeclaration(out, canonical);
    } else if (m_AddressOperator == 2) {
        out.Print("REF( ");
        m_pPrimary->GetDeclaration(out, canonical);
        out.Print(" )");
    } else {
        m_pPrimary->GetDeclaration(out, canonical);
    }
}

bool CExprOpPtr::GetReference(CNamedItemRef const*& ref, int& notCount, bool& isAddress) const
{
    isAddress = m_AddressOperator != 0;
    return m_pPrimary->GetReference(ref, notCount, isAddress);
}
