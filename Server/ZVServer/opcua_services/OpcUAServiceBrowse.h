#pragma once

// Browse: the references of each node asked for, at most
// requestedMaxReferencesPerNode of them per node (0: all); a node with more
// gets a continuation point for BrowseNext. Only the whole address space can
// be browsed: a view id gives Bad_ViewIdUnknown. A continuation point is
// valid once, in the session it was given to (OpcUASession).
#include "OpcUAService.h"
#include "OpcUAServiceMessages.h"

class SERVER_API OpcUAServiceBrowse : public OpcUAServiceOf<OpcUABrowseRequest, OpcUABrowseResponse> {
public:
    explicit OpcUAServiceBrowse(OpcUAClientLink* link) : OpcUAServiceOf(link) {}

    // Registers the result's continuation point with the session (Browse
    // and BrowseNext).
    static void IssueContinuationPoint(OpcUASession* session, OpcUABrowseResult& result);

protected:
    uint32_t ProcessServiceRequest(OpcUASession* session) override;
};
