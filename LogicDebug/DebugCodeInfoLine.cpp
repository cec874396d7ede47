/*
 * Reads one line record, whose layout grows with the version, and prints it. Scopes are loaded as
 * bare ids; their variable lists are looked up in a second pass, once the owning DebugCodeInfo has
 * read them.
 */
#include "DebugCodeInfoLine.h"

#include "BinaryInput.h"
#include "DebugCodeInfo.h"
#include "TextOutput.h"
#include "InputBytesLeft.h"

void DebugCodeInfoLine::LoadLineInfo(unsigned short version, CBinaryInput& in)
{
    in >> m_LineNumber >> m_PC;
    if (version >= 6) {
        in >> m_ByteCount;
        unsigned count = 0;
        in >> count;
        // Checked before the resize, in 64 bits: a count of 0x40000000 times 4 would wrap to 0 in
        // 32 bits.
        RequireInputBytes(in, uint64_t{count} * 4);
        m_ExitPoints.resize(count);
        for (unsigned& pc : m_ExitPoints)
            in >> pc;
        in >> count;
        RequireInputBytes(in, uint64_t{count} * (version >= 8 ? 12 : 8));
        m_CallTargets.resize(count);
        for (CallTarget& target : m_CallTargets) {
            in >> target.m_CallPC >> target.m_TargetPC;
            if (version >= 8)
                in >> target.m_ModuleId;
        }
    } else {
        m_ByteCount = 0;
    }
    if (version >= 7) {
        unsigned char count = 0;
        in >> count;
        // A one-byte count limits this to 255 scopes.
        m_Scopes.resize(count);
        for (LocalScope& scope : m_Scopes)
            in >> scope.m_ScopeId;
    }
}

void DebugCodeInfoLine::ResolveLocalVariablesInScope(DebugCodeInfo const* info)
{
    // The pointer is borrowed from info, and null when no scope has that id.
    for (LocalScope& scope : m_Scopes)
        scope.m_pVariables = info->FindLocalVariables(scope.m_ScopeId);
}

void DebugCodeInfoLine::PrintLineInfo(CTextOutput& out) const
{
    out.Print("PC %05X, Length %d -> Line %d", m_PC, static_cast<int>(m_ByteCount), m_LineNumber);
    if (!m_Scopes.empty()) {
        out.Print(", LocalVars");
        for (LocalScope const& scope : m_Scopes)
            out.Print(" %d", scope.m_ScopeId);
    }
    out.PrintLine();
}
