/*
 * Builds an argument list piece by piece in a string owned by the caller, which must outlive the
 * builder.
 */
#include "CodeQueryFunctionBuilder.h"

CCodeQueryFunctionBuilder::CCodeQueryFunctionBuilder(std::string& out) : m_Out(out) { m_Out = "("; }

void CCodeQueryFunctionBuilder::AddArgument(std::string const& name) { AddArgument(name.data(), static_cast<unsigned>(name.size())); }

void CCodeQueryFunctionBuilder::AddArgument(char const* name, unsigned int length)
{
    // The old count picks the separator: a space for the first argument, a comma for later ones.
    m_Out += m_ArgumentCount++ == 0 ? " " : ", ";
    m_Out.append(name, length);
}

void CCodeQueryFunctionBuilder::AddElipsis() { AddArgument("...", 3); }

void CCodeQueryFunctionBuilder::CompleteString()
{
    if (m_ArgumentCount != 0)
        m_Out += " ";
    m_Out += ")";
}
