#pragma once

// The base of every request a client sends: it knows its type and display
// name, writes its request body, reads the reply body and says whether it is
// complete (a request may need more than one round trip). The server link
// frames and sends it and hands it the reply body.
#include <cstdarg>
#include <cstdint>
#include <string>

#include "ErrorCodeAndMessage.h"
#include "ZVServerClientAPIExport.h"

class CBinaryInput;
class CBinaryOutput;
class CErrorLog;
class CServerLink;

class CLIENT_API CServerReq {
public:
    // Error kinds of the save/load error.
    static constexpr unsigned ErrorRequest = 1;
    static constexpr unsigned ErrorServerOffline = 2;
    static constexpr unsigned ErrorSystem = 4;

    // callerValue is kept with the request for its owner, never sent.
    explicit CServerReq(uint32_t callerValue = 0) : m_CallerValue(callerValue) {}
    virtual ~CServerReq();
    CServerReq(CServerReq const&) = delete;
    CServerReq& operator=(CServerReq const&) = delete;

    virtual uint16_t GetType() const = 0;
    virtual char const* GetTypeName() const = 0;
    // Writes the request body at the link version. The default writes nothing.
    virtual bool SaveRequest(uint16_t linkVersion, CBinaryOutput& out);
    // Reads the reply body of length bytes. The default reads nothing and does
    // not complete the request. A stream that runs out throws; the link treats
    // that as a reply that failed to load.
    virtual bool LoadReply(uint16_t linkVersion, uint32_t length, CBinaryInput& in);
    // True asks the link to start TLS once the reply is loaded.
    virtual bool StartSecureMode() const { return false; }
    virtual void LogResult(CErrorLog& log) const {}

    void AttachReqToLink(CServerLink* link, uint32_t number);
    CServerLink* GetLink() const { return m_pLink; }
    uint32_t GetRequestNumber() const { return m_RequestNumber; }
    uint32_t GetCallerValue() const { return m_CallerValue; }
    bool IsComplete() const { return m_bComplete; }
    void SetComplete(bool complete) { m_bComplete = complete; }
    ErrorCodeAndMessage const& GetError() const { return m_Error; }
    void SetError(unsigned kind, unsigned code, std::string const& text);
    // Kind 2, code 0, "The Velmarck SCADA Server is offline"; complete.
    void FailRequestDueToServerOffline();

    // Through the attached link's log: information at level 2, and errors.
    void Print(char const* format, ...) __attribute__((format(printf, 2, 3)));
    void PrintError(char const* format, ...) __attribute__((format(printf, 2, 3)));

protected:
    uint32_t m_CallerValue;
    CServerLink* m_pLink = nullptr;
    uint32_t m_RequestNumber = 0;
    bool m_bComplete = false;
    ErrorCodeAndMessage m_Error;
};
