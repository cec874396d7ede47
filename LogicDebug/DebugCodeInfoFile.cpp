/*
 * Loads one module's lines and indexes them by PC. The maps point into m_Lines, which therefore
 * must not be resized once they are filled. The start-PC map serves to derive missing byte counts,
 * the end-PC map to find the line that holds a PC.
 */
#include "DebugCodeInfoFile.h"

#include "BinaryInput.h"
#include "TextOutput.h"
#include "InputBytesLeft.h"

bool DebugCodeInfoFile::Load(unsigned short version, CBinaryInput& in)
{
    if (version >= 8)
        in >> m_ModuleId;
    unsigned count = 0;
    in >> count;
    // A line record takes at least its line number and PC.
    RequireInputBytes(in, uint64_t{count} * 8);
    m_Lines.resize(count);
    for (DebugCodeInfoLine& line : m_Lines) {
        line.LoadLineInfo(version, in);
        line.SetFile(this);
        m_LinesByStartPC.emplace(line.GetByteOffset(), &line);
    }
    if (version < 6) {
        // Walks in PC order, not image order: starts 0, 12 and 20 give counts 12, 8 and 0.
        for (auto it = m_LinesByStartPC.begin(); it != m_LinesByStartPC.end(); ++it) {
            auto next = std::next(it);
            it->second->SetByteCount(next == m_LinesByStartPC.end() ? 0 : next->first - it->first);
        }
    }
    for (DebugCodeInfoLine& line : m_Lines)
        m_LinesByEndPC.emplace(line.GetByteOffset() + line.GetByteCount(), &line);
    return true;
}

DebugCodeInfoLine const* DebugCodeInfoFile::FindLineInfoFromPC(unsigned pc) const
{
    auto found = m_LinesByEndPC.upper_bound(pc);
    if (found == m_LinesByEndPC.end() || found->second->GetByteOffset() > pc)
        return nullptr;
    return found->second;
}

DebugCodeInfoLine const* DebugCodeInfoFile::FindLineInfo(int line) const
{
    for (DebugCodeInfoLine const& entry : m_Lines)
        if (entry.GetLineNumber() == line)
            return &entry;
    return nullptr;
}

void DebugCodeInfoFile::ResolveLocalVariablesInScope(DebugCodeInfo const* info)
{
    for (DebugCodeInfoLine& line : m_Lines)
        line.ResolveLocalVariablesInScope(info);
}

void DebugCodeInfoFile::PrintDebugLineInfoFile(CTextOutput& out) const
{
    out.PrintLine("%s:", m_Name.c_str());
    out.AdjustIndent(1);
    for (DebugCodeInfoLine const& line : m_Lines)
        line.PrintLineInfo(out);
    out.AdjustIndent(-1);
}
