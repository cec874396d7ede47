#pragma once

// BrowseNext: each continuation point a Browse (or an earlier BrowseNext)
// gave goes on where that one stopped. The points carry everything, so the
// server keeps nothing: releasing them only answers Good for each, with no
// references.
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
