#pragma once

// Publish: acknowledges notification messages and leaves the request on the
// session's queue, where a subscription of the session takes it and answers
// it later from the server's socket thread (through a link message to the
// link's own thread).
#include <cstdint>

#include "OpcUAService.h"
#include "OpcUAServiceMessages.h"

class SERVER_API OpcUAServicePublish : public OpcUAServiceOf<OpcUAPublishRequest, OpcUAPublishResponse> {
public:
    using OpcUAServiceOf::OpcUAServiceOf;

    // The reply a subscription sends; called on the socket thread before
    // the response is posted to the link.
    void SetPublishReply(uint32_t subscriptionId, OpcUAArray<uint32_t>&& availableSequenceNumbers,
                         OpcUATypeNotificationMessage&& message);
    // The notification message of a reply that never reached the client.
    OpcUATypeNotificationMessage TakeNotificationMessage() { return std::move(m_Response.m_NotificationMessage); }

protected:
    uint32_t ProcessServiceRequest(OpcUASession* session) override;
};
