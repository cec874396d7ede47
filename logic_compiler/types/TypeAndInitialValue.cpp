/*
 * Pairs a type with an optional initial value: size and short name come from the type alone, while
 * checks, source text and initial bytes combine the two. The type is used without a null test and
 * must be present; the value may be null. SemanticCheckType has to succeed before size or bytes
 * are asked for.
 */
#include "TypeAndInitialValue.h"

#include <vector>

#include "TextOutput.h"
#include "TypeBase.h"
#include "TypeInitialValueBase.h"
#include "Value.h"

CTypeAndInitialValue::CTypeAndInitialValue(CTypeBase* type, CErrorLocationTextRange const& assign,
                                           CTypeInitialValueBase* initial)
    : m_pType(type), m_Assign(assign), m_pInitialValue(initial)
{
}

CTypeAndInitialValue::~CTypeAndInitialValue()
{
    // An array's value keeps a pointer to its array type, so the value goes first.
    delete m_pInitialValue;
    delete m_pType;
}

bool CTypeAndInitialValue::SemanticCheckType(CLogicSemanticContext& context)
{
    return m_pType->SemanticCheckType(context);
}

bool CTypeAndInitialValue::SemanticCheckInitialValue(CLogicSemanticContext& context)
{
    bool ok = m_pType->SemanticCheckInitialValue(context);
    // The value is checked even when the type's own check failed, so one pass can log the errors
    // of both.
    if (m_pInitialValue != nullptr && !m_pInitialValue->SemanticCheck(context))
        ok = false;
    return ok;
}

unsigned CTypeAndInitialValue::GetSize() const { return m_pType->GetSize(); }

void CTypeAndInitialValue::GetAbbreviatedTypeName(std::string& name) const { m_pType->GetAbbreviatedTypeName(name); }

void CTypeAndInitialValue::GetDeclaration(CTextOutput& out, bool expand) const
{
    m_pType->GetDeclaration(out, expand);
    if (m_pInitialValue != nullptr) {
        out.Print(" := ");
        m_pInitialValue->GetDeclaration(out, expand);
    }
}

void CTypeAndInitialValue::GetInitialData(unsigned char* data, unsigned int size) const
{
    // Defaults go in first, because the value may cover only part of them: [1, 2] on five elements
    // leaves the last three at the type's default.
    m_pType->GetInitialData(data, size);
    if (m_pInitialValue != nullptr)
        m_pInitialValue->GetData(data, size);
}

bool CTypeAndInitialValue::GetInitialValue(CValue& value) const
{
    unsigned const size = GetSize();
    if (size == 0)
        return false;
    // The vector starts zero-filled, which matters because a type may write no default bytes at
    // all.
    std::vector<unsigned char> buffer(size);
    GetInitialData(buffer.data(), size);
    return value.SetFromDataBytes(m_pType->GetElementaryType(), buffer.data(), size);
}
