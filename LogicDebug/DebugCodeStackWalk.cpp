/*
 * Prints recorded program locations, one line for each entry in insertion order.
 */
#include "DebugCodeStackWalk.h"

#include "TextOutput.h"

void DebugCodeStackWalk::PrintStackWalk(CTextOutput& out) const
{
    for (Entry const& entry : m_Entries)
        out.PrintLine("PC %05X: %s(%d)", entry.m_PC, entry.m_Module.c_str(), entry.m_Line);
}
