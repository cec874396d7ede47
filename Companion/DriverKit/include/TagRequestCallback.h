#pragma once

// The receiver of a queued tag request's end: exactly one call per request.
#include <cstdint>
#include <string>

class COutputLogToRawList;
class TaskQueueReq;

// What the requester passes along to recognise its request.
struct TagRequestCallbackArg {
    void* m_pContext;
    uint32_t m_Id;
    uint32_t m_Extra;
};

class CTagRequestCallback {
public:
    // code is a TagCompletionCode; messages are the request's (or the
    // failure's when no request could be queued); request is null when none
    // was queued, else valid for the call only (AddRef to keep it). tagName is
    // the tag's full name, or a title for failures reported at once.
    virtual void OnTagRequestComplete(TagRequestCallbackArg const& argument, std::string const& tagName,
                                      uint8_t code, COutputLogToRawList const& messages,
                                      TaskQueueReq* request) = 0;

protected:
    ~CTagRequestCallback() = default;
};
