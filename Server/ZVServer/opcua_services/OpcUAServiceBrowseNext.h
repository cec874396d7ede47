#pragma once

// BrowseNext: each continuation point a Browse (or an earlier BrowseNext)
// gave goes on where that one stopped. The points carry where to go on; the
// session keeps only which points are still valid: a point is used up by
// BrowseNext or its release (which answers Good, with no references).
#include "OpcUAService.h"
#include "OpcUAServiceMessages.h"

class OpcUAByteString;
struct OpcUABrowseDescription;

class SERVER_API OpcUAServiceBrowseNext : public OpcUAServiceOf<OpcUABrowseNextRequest, OpcUABrowseNextResponse> {
public:
    explicit OpcUAServiceBrowseNext(OpcUAClientLink* link) : OpcUAServiceOf(link) {}

    // The description, offset and maximum of a continuation point; false
    // when it does not decode.
    static bool LoadContinuationPoint(OpcUAByteString const& point, OpcUABrowseDescription& description,
                                      unsigned& offset, unsigned& maxReferences);

protected:
    uint32_t ProcessServiceRequest(OpcUASession* session) override;
};
