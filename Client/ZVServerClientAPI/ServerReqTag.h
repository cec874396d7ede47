#pragma once

// The base of the tag requests: the full tag name, and the success flag and
// messages that the server's tag database answers with.
#include <string>

#include "OutputLog.h"
#include "ServerReq.h"

class CLIENT_API ServerReqTag : public CServerReq {
public:
    ServerReqTag(uint32_t callerValue, std::string tagName)
        : CServerReq(callerValue), m_TagName(std::move(tagName))
    {
    }

    std::string const& GetTagName() const { return m_TagName; }
    bool GetSuccess() const { return m_bSuccess; }
    COutputLogToRawList const& GetErrorLog() const { return m_ErrorLog; }
    // The messages as one text, each followed by "\n".
    void GetErrorText(std::string& text) const { m_ErrorLog.GetConsolidatedOutputLogText(text); }

protected:
    // A bool and the message list.
    void ReadSuccessFlagAndErrorLog(CBinaryInput& in);

    std::string m_TagName;
    bool m_bSuccess = false;
    COutputLogToRawList m_ErrorLog;
};
