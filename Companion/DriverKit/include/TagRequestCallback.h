#pragma once

// The receiver of a queued tag request's end: exactly one call per request,
// on a thread other than the one that queued it.
#include <cstdint>
#include <string>

class CErrorLog;
class TaskQueueReqTagCommand;

// What the requester passes along to recognise its request.
struct TagRequestCallbackArg {
    void* m_pContext;
    uint32_t m_Id;
    uint32_t m_Extra;
};

class CTagRequestCallback {
public:
    // code is a TagCompletionCode; messages and request may be null.
    virtual void OnTagRequestComplete(TagRequestCallbackArg const& argument, std::string const& fullName,
                                      uint8_t code, CErrorLog const* messages,
                                      TaskQueueReqTagCommand const* request) = 0;

protected:
    ~CTagRequestCallback() = default;
};
