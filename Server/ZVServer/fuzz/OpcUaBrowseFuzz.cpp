// libFuzzer target for what clients hand back to the view services: the
// first byte picks a continuation point (a BrowseNext) or a browse path (a
// TranslateBrowsePathsToNodeIds); the rest is its bytes. Both run over the
// compiled-in standard model and a small tag database (a folder "Area" with
// an analog and a digital internal tag).
//
// A continuation point that decodes browses as a Browse would, with at most
// its maximum of references, and any point it gives back decodes to the
// same description one page further on. A path ends Good with exactly one
// target and remainingPathIndex 0xFFFFFFFF, or with a status and none.
// Hostile input may only end in the stream's end-of-data exception. The
// process runs under a low malloc limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "../tests/OpcUAAddressSpaceTestSupport.h"
#include "BinaryInputFromReadOnlyData.h"
#include "OpcUAAddressSpace.h"
#include "OpcUAAddressSpaceStatus.h"
#include "OpcUABrowseDescription.h"
#include "OpcUABrowseResult.h"
#include "OpcUAByteString.h"
#include "OpcUAStructures.h"
#include "ZVFuzzMallocLimit.h"
#include "ZVFuzzTarget.h"

namespace ZV_TEST_FILE_ID {

namespace Status = OpcUAAddressSpaceStatus;

zvsvrtest::TestAddressSpace& TheSpaces()
{
    static zvsvrtest::TestAddressSpace spaces;
    if (!spaces.ok)
        abort();
    return spaces;
}

void ContinueBrowse(OpcUAAddressSpace const& space, uint8_t const* data, size_t size)
{
    OpcUAByteString const point(std::vector<uint8_t>(data, data + size));
    OpcUABrowseDescription description;
    unsigned offset = 0;
    unsigned maximum = 0;
    if (!OpcUAAddressSpace::LoadContinuationPoint(point, description, offset, maximum))
        return;
    OpcUABrowseResult result;
    space.BrowseNode(description, maximum, offset, true, result);
    uint32_t const status = result.GetStatusCode();
    if (status != Status::Good && status != Status::Bad_NodeIdInvalid && status != Status::Bad_ReferenceTypeIdInvalid)
        abort();
    if (status != Status::Good && !result.GetReferences().empty())
        abort();
    if (maximum != 0 && result.GetReferences().size() > maximum)
        abort();
    if (result.GetContinuationPoint().IsNull())
        return;
    OpcUABrowseDescription next;
    unsigned nextOffset = 0;
    unsigned nextMaximum = 0;
    if (!OpcUAAddressSpace::LoadContinuationPoint(result.GetContinuationPoint(), next, nextOffset, nextMaximum) ||
        nextMaximum != maximum || nextOffset != offset + maximum || !(next.m_NodeId == description.m_NodeId) ||
        !(next.m_ReferenceTypeId == description.m_ReferenceTypeId))
        abort();
}

void TranslatePath(OpcUAAddressSpace const& space, uint8_t const* data, size_t size)
{
    BinaryInputFromReadOnlyData in(BinaryStringLengthNotAllowed, data, static_cast<unsigned>(size));
    OpcUATypeBrowsePath path;
    try {
        path.LoadUAItem(in);
    } catch (CBinaryInput::EOFException const&) {
        return;
    }
    OpcUATypeBrowsePathResult result;
    space.TranslateBrowsePath(path, result);
    if (result.m_StatusCode == Status::Good) {
        if (result.m_Targets.size() != 1 || result.m_Targets[0].m_RemainingPathIndex != 0xFFFFFFFF)
            abort();
    } else if (!result.m_Targets.empty()) {
        abort();
    }
}

ZV_FUZZ_INITIALIZE(OpcUaBrowseFuzz)(int* argc, char*** argv)
{
    ZVFuzzAddMallocLimit(argc, argv, "-malloc_limit_mb=256");
    return 0;
}

ZV_FUZZ_TARGET(OpcUaBrowseFuzz)(uint8_t const* data, size_t size)
{
    if (size == 0)
        return 0;
    OpcUAAddressSpace const& space = *TheSpaces().space;
    if (data[0] % 2 == 0)
        ContinueBrowse(space, data + 1, size - 1);
    else
        TranslatePath(space, data + 1, size - 1);
    return 0;
}

} // namespace ZV_TEST_FILE_ID
