/*
 * Holds one member declaration of a structure, in which several names can share a type, as in "a,
 * b : INT". Parse starts with the first name already read by the caller, collects further names up
 * to the colon and then hands over to the type parser. The resulting type is owned here and may be
 * null. Names keep their source spelling for printing but are compared without regard to case.
 */
#include "StructureElementDeclaration.h"

#include <strings.h>

#include "LogicParseContextEx.h"
#include "LogicToken.h"
#include "TextOutput.h"
#include "TypeAndInitialValue.h"
#include "TypeDeclarations.h"

CStructureElementDeclaration::CStructureElementDeclaration(CLogicToken const& name, CTypeAndInitialValue* type)
    : m_pType(type)
{
    StructMemberNameAndComment entry;
    entry.m_Name = name.Text();
    entry.m_bReserved = name.IsReservedWord();
    entry.m_Location = name.Location();
    m_Names.push_back(entry);
}

CStructureElementDeclaration::~CStructureElementDeclaration() { delete m_pType; }

// The comment is fetched from the context's current position, so this must run right after the
// name's token was read, before the next one.
void CStructureElementDeclaration::AddName(CLogicParseContextEx& context, CLogicToken const& name)
{
    StructMemberNameAndComment entry;
    entry.m_Name = name.Text();
    entry.m_bReserved = name.IsReservedWord();
    entry.m_Location = name.Location();
    context.GetCurrentComment(entry.m_Comment);
    m_Names.push_back(entry);
}

// On failure the offending token is put back, so the caller can resume at it; an END_STRUCT then
// still closes the structure. Names gathered so far are kept, and m_pType stays as it was.
bool CStructureElementDeclaration::Parse(CLogicParseContextEx& context, CLogicToken const& firstName)
{
    AddName(context, firstName);
    // Remembered so that a missing colon is reported after the last name and not at END_STRUCT,
    // which may be lines further down.
    CLogicToken last = firstName;
    for (;;) {
        CLogicToken token;
        context.GetToken(token);
        if (token.Type() == ',') {
            CLogicToken name;
            context.GetToken(name);
            if (name.Type() == LogicKeyword_END_STRUCT) {
                context.LogMissingTokenAfterError(token, "Member Name");
                context.ReplaceToken(std::move(name));
                return false;
            }
            if (!name.IsAnyIdentifier()) {
                context.LogUnexpectedTokenError(name, "Identifier");
                context.ReplaceToken(std::move(name));
                return false;
            }
            AddName(context, name);
            last = name;
        } else if (token.Type() == ':') {
            // True means that the colon was reached; errors inside the type are left to the type
            // parser.
            m_pType = CTypeDeclarations::ParseTypeAndInitialValueDeclaration(context);
            return true;
        } else if (token.Type() == LogicKeyword_END_STRUCT) {
            context.LogMissingTokenAfterError(last, ":");
            context.ReplaceToken(std::move(token));
            return false;
        } else {
            context.LogUnexpectedTokenError(token, ":");
            context.ReplaceToken(std::move(token));
            return false;
        }
    }
}

void CStructureElementDeclaration::GetDeclaration(CTextOutput& out) const
{
    bool first = true;
    for (StructMemberNameAndComment const& name : m_Names) {
        out.Print(first ? "%s" : ", %s", name.m_Name.c_str());
        first = false;
    }
    out.Print(" : ");
    if (m_pType != nullptr)
        m_pType->GetDeclaration(out, false);
}

bool CStructureElementDeclaration::MatchesAnyName(std::string const& name) const
{
    for (StructMemberNameAndComment const& entry : m_Names)
        if (strcasecmp(entry.m_Name.c_str(), name.c_str()) == 0)
            return true;
    return false;
}
