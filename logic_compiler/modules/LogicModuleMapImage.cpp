// The code image: header, global data and constants (each closed by a guard
// word), the code and the tables of programs, standalone expressions and
// standalone code blocks.
#include "LogicModuleMap.h"

#include <cassert>
#include <cstring>
#include <vector>

#include "BinaryOutput.h"
#include "BuildIdentity.h"
#include "LogicModule.h"
#include "VMInstructionList.h"

namespace {

// Writes the linked image in a fixed order: header, data, constants, code, then the three entry
// point tables, each with its count first. Code and entry offsets come from the last LinkImage, so
// that has to run first for them to be meaningful.
constexpr unsigned GuardWord = 0x600DBEEF;
constexpr unsigned short ImageTagWithoutBuildIdentity = 0x4956;

} // namespace

unsigned CLogicModuleMap::GetGlobalMemorySize(bool constants) const
{
    unsigned size = 0;
    for (auto const& item : m_Modules)
        size += item.second.m_pModule->GetGlobalMemorySize(constants);
    return size;
}

void CLogicModuleMap::SaveGlobalMemory(CBinaryOutput& out, bool constants) const
{
    // The stored size includes the guard: modules needing 10 bytes give 14, with the guard in
    // bytes 10 to 13.
    unsigned const size = GetGlobalMemorySize(constants) + 4;
    out << size;
    std::vector<unsigned char> memory(size);
    // Lowest byte first, whatever the host's byte order: EF BE 0D 60.
    for (unsigned i = 0; i < 4; ++i)
        memory[size - 4 + i] = static_cast<unsigned char>(GuardWord >> (8 * i));
    // Every module gets the start of the whole buffer, not a slice of its own. Bytes that no
    // module writes stay zero.
    for (auto const& item : m_Modules)
        item.second.m_pModule->GetInitialData(memory.data(), constants);
    [[maybe_unused]] unsigned guard = 0;
    for (unsigned i = 0; i < 4; ++i)
        guard |= static_cast<unsigned>(memory[size - 4 + i]) << (8 * i);
    assert(guard == GuardWord && "initial data written past the end of global memory");
    out.Write(memory.data(), size);
}

void CLogicModuleMap::GenerateCodeImage(unsigned int build, CBinaryOutput& out) const
{
    // Build 336 still gets version 4, with a build identity; 337 gets version 5, with a tag
    // instead.
    unsigned short const version = build <= 336 ? 4 : 5;
    if (version == 4) {
        CBuildIdentity identity;
        identity.Set(build);
        identity.Save(out);
    } else {
        out << ImageTagWithoutBuildIdentity;
    }
    out << version;
    SaveGlobalMemory(out, false);
    SaveGlobalMemory(out, true);
    if (version == 4)
        out << 0u;
    // Without a link a zero takes the place of the code, so the tables still follow.
    if (m_pInstructions != nullptr)
        m_pInstructions->SaveInstructions(out);
    else
        out << 0u;

    unsigned programs = 0;
    for (auto const& item : m_Modules)
        programs += item.second.m_pModule->GetProgramCount();
    out << programs;
    for (auto const& item : m_Modules)
        item.second.m_pModule->SaveProgramEntryPoints(out);

    out << static_cast<unsigned>(m_Expressions.size());
    // Pairs of id and byte offset, in rising id order because the map is sorted. The offset is
    // read from the marker that GenerateAllCode placed.
    for (auto const& item : m_Expressions)
        out << item.first << static_cast<unsigned>(item.second.m_Marker.m_ByteOffset);
    out << static_cast<unsigned>(m_CodeBlocks.size());
    for (auto const& item : m_CodeBlocks)
        out << item.first << static_cast<unsigned>(item.second.m_Marker.m_ByteOffset);
}
