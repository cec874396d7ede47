#pragma once

// Write: every value is started at once, in request order. A tag value goes
// to the tag database as a tag command that completes later on another
// thread (the tag's task runs the commands for its tags in the order they
// were posted, so two writes of one tag keep their order); the service then
// answers Good_CompletesAsynchronously and waits in the link's pending
// services. Its completions gather in a collector of their own, on whichever
// thread they come; the last one posts a single link message, and the
// response (results in request order) is sent when it reaches the link
// (SetAsyncReply, on the link's thread). Waiting for each value before
// starting the next cost two thread hand-overs per value, most of a large
// Write's time.
#include <cstdint>
#include <memory>

#include "OpcUAService.h"
#include "OpcUAServiceMessages.h"

class ServerStateManager;

class SERVER_API OpcUAServiceWrite : public OpcUAServiceOf<OpcUAWriteRequest, OpcUAWriteResponse> {
public:
    explicit OpcUAServiceWrite(OpcUAClientLink* link);
    ~OpcUAServiceWrite() override;

    // Every tag write of the request has completed: the results from their
    // completion codes. True (the response can be sent).
    bool SetAsyncReply(std::string const& tagName, unsigned char completionCode, std::string const& errors,
                       TaskQueueReq* request) override;
    // The result of a tag command's completion code.
    static uint32_t GetCompletionStatus(unsigned char completionCode);

protected:
    uint32_t ProcessServiceRequest(OpcUASession* session) override;

private:
    class Completions;

    // The request's tag writes, shared with the threads that complete them.
    Completions* m_pCompletions = nullptr;
    // The manager whose change under way this write is (BeginConfirmedChange),
    // until its response is ready.
    ServerStateManager* m_pChangeUnderWay = nullptr;
};
