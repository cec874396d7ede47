// The debug image and the complete listing of a linked image: what the debug
// library reads to map program counters to source lines and to show
// variables, and what a user reads when a program misbehaves.
#include "LogicModuleMap.h"

#include "BinaryOutput.h"
#include "BuildIdentity.h"
#include "TextOutput.h"
#include "VMDebugLineInfo.h"
#include "VMInstructionList.h"

namespace {

// Writes the debug image, listing and line dump from what LinkImage left in m_pInstructions and
// the two global namespaces. The build selects a layout version, which in turn decides the header
// and the order of the sections. Without linked instructions the image is still written, with an
// empty line table, while the listing and the dump write nothing.
constexpr unsigned short DebugImageTag = 0x4944;

// Builds up to 211 give 4, 212 to 336 give 5, 337 gives 6 and later ones 8. 7 is never returned,
// so the tests against 7 below separate 6 from 8.
unsigned short DebugImageVersion(unsigned int build)
{
    if (build <= 211)
        return 4;
    if (build <= 336)
        return 5;
    return build == 337 ? 6 : 8;
}

} // namespace

bool CLogicModuleMap::GenerateDebugImage(unsigned int build, CDirectlyLocatedVariables*, CBinaryOutput& out) const
{
    unsigned short const version = DebugImageVersion(build);
    if (version == 4) {
        CBuildIdentity identity;
        identity.Set(build);
        identity.Save(out);
    } else {
        out << DebugImageTag;
    }
    out << version;
    CVMDebugLineInfo const empty;
    CVMDebugLineInfo const* lines =
        m_pInstructions != nullptr && m_pInstructions->GetDebugLineInfo() != nullptr ? m_pInstructions->GetDebugLineInfo()
                                                                                     : &empty;
    bool ok = true;
    // Line information precedes the namespaces up to version 6 and closes the image in version 8;
    // exactly one of the two saves runs.
    if (version < 7)
        ok = lines->SaveLineInformation(version, out);
    m_GlobalTypes.SaveDebugInformation(out, version);
    m_GlobalVariables.SaveDebugInformation(out, version);
    // Only versions 4 and 5 have this zero byte.
    if (version < 6)
        out << static_cast<unsigned char>(0);
    out << GetGlobalMemorySize(false) << GetGlobalMemorySize(true);
    if (version >= 7)
        ok = lines->SaveLineInformation(version, out);
    return ok;
}

bool CLogicModuleMap::GenerateCompleteListing(SourceCodeLocator const* locator, CTextOutput& out) const
{
    // Having nothing to list counts as success.
    if (m_pInstructions == nullptr || m_pInstructions->GetDebugLineInfo() == nullptr)
        return true;
    return m_pInstructions->GetDebugLineInfo()->GenerateSourceCodeAndDisassemblyListing(m_BuiltInFunctions,
                                                                                       m_pInstructions, locator, out);
}

void CLogicModuleMap::DumpDebugInfo(CTextOutput& out) const
{
    if (m_pInstructions != nullptr && m_pInstructions->GetDebugLineInfo() != nullptr)
        m_pInstructions->GetDebugLineInfo()->DumpDebugLineInfo(out);
}
