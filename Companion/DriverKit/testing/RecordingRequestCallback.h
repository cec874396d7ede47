#pragma once

// A tag-request callback for tests: records every completion (the posted
// argument's id, the tag name, the code, the messages as one text, the
// thread it ran on and whether a request came with it) and lets the test
// wait until a number of them arrived.
#include "OutputLog.h"
#include "TagRequestCallback.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace driver_kit_testing {

struct Completion {
    uint32_t m_Id;
    std::string m_TagName;
    uint8_t m_Code;
    std::string m_Messages;
    std::thread::id m_Thread;
    bool m_HadRequest;
};

class RecordingCallback : public CTagRequestCallback {
public:
    void OnTagRequestComplete(TagRequestCallbackArg const& argument, std::string const& tagName, uint8_t code,
                              COutputLogToRawList const& messages, TaskQueueReq* request) override
    {
        std::string text;
        messages.GetConsolidatedOutputLogText(text);
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Completions.push_back({argument.m_Id, tagName, code, text, std::this_thread::get_id(), request != nullptr});
        m_Changed.notify_all();
    }
    std::vector<Completion> Completions()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Completions;
    }
    // Waits until at least count completions arrived; returns them all.
    std::vector<Completion> WaitForCount(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Changed.wait(lock, [&] { return m_Completions.size() >= count; });
        return m_Completions;
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<Completion> m_Completions;
};

} // namespace driver_kit_testing
