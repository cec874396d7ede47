#pragma once

// The log of one TCP server link: every line the link, its requests and its
// protocol write goes through it to the server's log. Until the link has
// logged on, a line is written at once only when it is the first of its kind
// in the server's summary period (CZVLinkLineSummary); the link holds the
// others. When the link logs on, it writes what it held, in order, and from
// then on every line goes straight through. When it ends without having
// logged on, the kinds of its lines go to the summary instead, so a flood of
// links that never log on costs the log one line per kind and minute.
//
// Threads: any (a lock of its own; a logon check may log from another thread
// than the link's).
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "OutputLog.h"
#include "ZVPlatformExport.h"

class CZVLinkLineSummary;

class ZVPLATFORM_API CZVLinkOutputLog : public COutputLog {
public:
    // The bytes of the lines a link holds before its logon (a session's
    // requests dumped at a high log level fit); further lines are only
    // counted.
    static constexpr size_t MaxBytesHeld = 32768;

    // Neither the target nor the summary is required: without a summary every
    // line goes straight to the target.
    CZVLinkOutputLog(COutputLog* target, std::shared_ptr<CZVLinkLineSummary> summary, std::string address);
    ~CZVLinkOutputLog() override;

    void Clear() override;
    void AppendMessage(LogType type, int code, char const* text, unsigned length) override;

    // The link has logged on: the lines it held are written (and, with the
    // prefix, how many it could not hold); later lines go straight through.
    void SetLoggedOn(char const* prefix);
    // The link ends: one that never logged on gives the kinds of its lines to
    // the summary. Later lines go straight through.
    void Finish();

private:
    struct HeldLine {
        LogType m_Type;
        int m_Code;
        std::string m_Text;
        bool m_bWritten;
    };

    COutputLog* m_pTarget;
    std::shared_ptr<CZVLinkLineSummary> m_pSummary;
    std::string m_Address;
    std::mutex m_Mutex;
    // Lines go straight to the target (logged on, ended, or no summary).
    std::atomic<bool> m_bDirect;
    std::vector<HeldLine> m_Held;
    size_t m_nBytesHeld = 0;
    unsigned m_nNotHeld = 0;
    // Every line logged before the logon, by kind.
    std::map<std::string, unsigned> m_Kinds;
};
