/*
 * Collects messages in one string under a mutex, and each append wakes the waiters, so a test can
 * block until a component has logged what it expects.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "OutputLog.h"

// A log that a component's threads and the test's thread both write.
class ZVTestSharedLog : public COutputLog {
public:
    void Clear() override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Text.clear();
    }
    void AppendMessage(LogType, int, char const* text, unsigned length) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Text.append(text, length).append("\n");
        m_Changed.notify_all();
    }
    std::string Text()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Returns a copy made under the lock, so later appends cannot change it.
        return m_Text;
    }
    // Waits up to ms until text occurs count times.
    bool WaitForCount(std::string const& text, int count, int ms = 30000)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, std::chrono::milliseconds(ms), [&] {
            int found = 0;
            // Recounts the whole log at each wake-up, so text logged before the call counts too;
            // overlapping matches count separately: "aa" occurs twice in "aaa".
            for (size_t at = m_Text.find(text); at != std::string::npos; at = m_Text.find(text, at + 1))
                ++found;
            return found >= count;
        });
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::string m_Text;
};
