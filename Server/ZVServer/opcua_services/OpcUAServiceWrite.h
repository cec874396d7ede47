#pragma once

// Write: the values are written strictly one after the other. A tag value
// goes to the tag database as a tag command that completes later on another
// thread; the service then answers Good_CompletesAsynchronously, waits in
// the link's pending services, and goes on with the next value when the
// completion reaches it (SetAsyncReply, on the link's thread). The response
// is sent when the last value is done.
#include "OpcUAService.h"
#include "OpcUAServiceMessages.h"

class SERVER_API OpcUAServiceWrite : public OpcUAServiceOf<OpcUAWriteRequest, OpcUAWriteResponse> {
public:
    explicit OpcUAServiceWrite(OpcUAClientLink* link) : OpcUAServiceOf(link) {}

    // The tag command of the current value completed: its result from the
    // completion code, then the values left. True when all are done.
    bool SetAsyncReply(std::string const& tagName, unsigned char completionCode, std::string const& errors,
                       TaskQueueReq* request) override;
    // The result of a tag command's completion code.
    static uint32_t GetCompletionStatus(unsigned char completionCode);

protected:
    uint32_t ProcessServiceRequest(OpcUASession* session) override;

private:
    // Writes the value at the index: its status.
    uint32_t DoNextWrite();
    // Writes from the index on until one goes asynchronous
    // (Good_CompletesAsynchronously) or all are done (Good).
    uint32_t WriteRemaining();

    uint32_t m_WriteCount = 0;
    uint32_t m_WriteIndex = 0;
};
