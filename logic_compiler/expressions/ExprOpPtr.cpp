/*
 * Implements the innermost level of the operator tree: a primary, optionally under @ or REF( ).
 * Parse creates the address record only when an operator is present, and each later method
 * branches on it. SemanticCheck must come before folding and code generation, because it stores
 * the variable reference from which both take the address. Without an operator the calls simply
 * pass to the primary, which this node owns along with the pointer type it builds.
 */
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
    m_pAddress.reset();
    int const type = context.PeekTokenType();
    if (type == '@' || type == LogicKeyword_REF) {
        CLogicToken token;
        context.GetToken(token);
        // The range starts as the operator token's own and gets its end moved once the operand has
        // been parsed.
        m_pAddress = std::make_unique<AddressOperator>(type == '@' ? 1 : 2, token);
    }
    if (AddressKind() == 2) {
        CLogicToken open;
        context.GetToken(open);
        if (open.Type() != '(') {
            context.LogMissingTokenAfterError(m_pAddress->m_Token, "(");
            // The token is put back because it may be the start of the operand; parsing goes on to
            // find further errors, and result remembers the failure.
            context.ReplaceToken(std::move(open));
            result = false;
        }
    }
    m_pPrimary = CExprPrimary::Parse(context);
    if (m_pPrimary == nullptr)
        return false;
    if (AddressKind() == 1) {
        m_pAddress->m_Location.SetEnd(m_pPrimary->GetLocation().GetEnd());
    } else if (AddressKind() == 2) {
        CLogicToken close;
        context.GetToken(close);
        if (close.Type() == ')') {
            m_pAddress->m_Location.SetEnd(close.Location().GetEnd());
        } else if (close.Type() == ';') {
            // A semicolon most likely ends the statement, so it is put back for the caller, and
            // the range stops at the primary as there is no parenthesis to include.
            context.LogMissingTokenBeforeError(close, ")");
            context.ReplaceToken(std::move(close));
            m_pAddress->m_Location.SetEnd(m_pPrimary->GetLocation().GetEnd());
            result = false;
        } else {
            context.LogUnexpectedTokenError(close, ")");
            return false;
        }
    }
    return result;
}

bool CExprOpPtr::PropagateUnaryOperator(CLogicToken const& op)
{
    if (AddressKind() != 0 || m_pPrimary == nullptr)
        return false;
    return m_pPrimary->PropagateUnaryOperator(op);
}

// Takes ownership of the new primary, which must not be the one already held, as that is deleted
// first. The address record goes too, since its reference was obtained from the old primary.
void CExprOpPtr::SetPrimary(CExprPrimary* primary)
{
    delete m_pPrimary;
    m_pPrimary = primary;
    m_pAddress.reset();
}

CErrorLocationTextRange CExprOpPtr::GetLocation() const
{
    static CErrorLocationTextRange const none;
    if (m_pAddress != nullptr)
        return m_pAddress->m_Location;
    return m_pPrimary != nullptr ? m_pPrimary->GetLocation() : none;
}

void CExprOpPtr::EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list)
{
    m_pPrimary->EnumerateDirectlyLocatedVariables(list);
}

bool CExprOpPtr::SemanticCheck(CLogicSemanticContext& context, ElementaryType expected, CTypeBase const*& type)
{
    // A repeated check frees the pointer type handed out by the previous one, so a type from an
    // earlier call must not be used after this.
    delete m_pPointerType;
    m_pPointerType = nullptr;
    bool const passed = m_pPrimary->SemanticCheck(context, expected, type);
    if (!passed || AddressKind() == 0)
        return passed;
    int notCount = 0;
    bool isAddress = false;
    // Cleared so that a reference from an earlier check cannot carry over into this one.
    m_pAddress->m_pReference = nullptr;
    bool const isReference = m_pPrimary->GetReference(m_pAddress->m_pReference, notCount, isAddress);
    unsigned id = 0;
    // The order matters: the reference may be dereferenced for its capabilities only once
    // GetReference has succeeded. Only the first failing condition is reported.
    if (!isReference)
        id = LC_MSG_ADDRESS_REQUIRES_VARIABLE;
    else if (notCount > 0)
        id = LC_MSG_ADDRESS_WITH_NOT;
    else if (isAddress)
        id = LC_MSG_ADDRESS_OF_ADDRESS;
    else if ((m_pAddress->m_pReference->GetTargetCodeGenerationCapabilities() & CapabilityReference) == 0)
        id = LC_MSG_ADDRESS_TARGET_NOT_SUPPORTED;
    if (id != 0) {
        context.LogError(m_pAddress->m_Token.Location(), g_LogicCompilerModule, id, GetAddressOperatorText());
        return false;
    }
    // The type of the address: a pointer to the checked primary's type, read-only
    // for @ of a read-only item, never for REF.
    bool const constant = AddressKind() == 1 && m_pAddress->m_pReference->IsReadonly();
    // The source has no pointer keyword here, so a token is made up with the operator's location.
    // For an INT variable x, @x gets a POINTER type and REF(x) a REF_TO type, both to INT.
    CLogicToken keyword(AddressKind() == 1 ? "POINTER" : "REF_TO", m_pAddress->m_Token.Location());
    keyword.SetType(AddressKind() == 1 ? LogicKeyword_POINTER : LogicKeyword_REF_TO);
    m_pPointerType = new CTypePointer(keyword, new CTypeDerived(type, m_pAddress->m_Token), constant);
    type = m_pPointerType;
    return true;
}

bool CExprOpPtr::GetConstantValue(CErrorLog& log, CValue& value) const
{
    if (AddressKind() == 0)
        return m_pPrimary->GetConstantValue(log, value);
    PointerValue address;
    // Fails without logging when SemanticCheck has stored no reference or the variable has no
    // constant address.
    if (m_pAddress->m_pReference == nullptr || !m_pAddress->m_pReference->GetConstantAddress(address))
        return false;
    value.SetAddress(address.m_Area, address.m_Frame, address.m_Offset);
    return true;
}

void CExprOpPtr::GenerateOpCodes(CCodeGenerateOptions const& options, bool builtInArgument,
                                CVMInstructionList& list) const
{
    // For an address the reference emits the code, and the primary, which would generate its own
    // code, is not asked.
    if (AddressKind() != 0 && m_pAddress->m_pReference != nullptr)
        m_pAddress->m_pReference->GenerateReferenceOpCodes(options, list);
    else
        m_pPrimary->GenerateOpCodes(options, builtInArgument, list);
}

unsigned CExprOpPtr::GetComplexity() const { return m_pPrimary->GetComplexity(); }

unsigned CExprOpPtr::GetCodeGenerationCapabilities() const
{
    // Makes the same choice as GenerateOpCodes, so the capabilities reported belong to whichever
    // object will emit the code.
    if (AddressKind() != 0 && m_pAddress->m_pReference != nullptr)
        return m_pAddress->m_pReference->GetTargetCodeGenerationCapabilities();
    return m_pPrimary->GetCodeGenerationCapabilities();
}

void CExprOpPtr::GetDeclaration(CTextOutput& out, bool canonical) const
{
    if (AddressKind() == 1) {
        out.Print("@");
        m_pPrimary->GetDeclaration(out, canonical);
    } else if (AddressKind() == 2) {
        out.Print("REF( ");
        m_pPrimary->GetDeclaration(out, canonical);
        out.Print(" )");
    } else {
        m_pPrimary->GetDeclaration(out, canonical);
    }
}

bool CExprOpPtr::GetReference(CNamedItemRef const*& ref, int& notCount, bool& isAddress) const
{
    isAddress = AddressKind() != 0;
    return m_pPrimary->GetReference(ref, notCount, isAddress);
}
