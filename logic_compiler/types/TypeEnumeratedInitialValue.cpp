/*
 * Holds a value name until the semantic check looks it up in the enumeration and keeps its number.
 * The enumeration must have been checked first, since its own check makes the items searched here.
 * Output as bytes or in expanded form relies on that number, which is 0 until a check succeeds.
 */
#include "TypeEnumeratedInitialValue.h"

#include "LogicCompilerModule.h"
#include "LogicSemanticContext.h"
#include "TextOutput.h"
#include "TypeEnumerated.h"
#include "TypeEnumeratedValue.h"

bool CTypeEnumeratedInitialValue::SemanticCheck(CLogicSemanticContext& context)
{
    CTypeEnumeratedValue const* value = nullptr;
    if (!m_pEnumeration->FindMemberByName(m_Name.Text(), value)) {
        context.LogError(m_Name.Location(), g_LogicCompilerModule, LC_MSG_NOT_ENUM_MEMBER, m_Name.Text().c_str());
        return false;
    }
    m_Value = value->GetValue();
    return true;
}

void CTypeEnumeratedInitialValue::GetDeclaration(CTextOutput& out, bool expand) const
{
    if (expand)
        out.Print("%d", m_Value);
    else
        out.Print("%s", m_Name.Text().c_str());
}

void CTypeEnumeratedInitialValue::GetData(unsigned char* data, unsigned int size) const
{
    // One byte is the whole storage of an enumeration, and its numbers end at 255, so the cast
    // loses nothing. A larger buffer keeps its other bytes, and an empty one is not touched.
    if (size >= 1)
        data[0] = static_cast<unsigned char>(m_Value);
}
