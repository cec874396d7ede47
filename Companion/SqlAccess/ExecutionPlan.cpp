/*
 * Prints a plan's lines in stored order; an empty plan prints nothing.
 */
#include "ExecutionPlan.h"

#include "TextOutput.h"

void ExecutionPlan::GetPlan(CTextOutput& out) const
{
    for (std::string const& line : m_Lines)
        out.PrintLine("%s", line.c_str());
}
