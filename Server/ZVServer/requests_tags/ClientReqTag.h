#pragma once

// The base of the tag request handlers: the request's tag name, the success
// flag and the error list that every tag reply starts with (the success
// block: bool success, then the messages as COutputLogToRawList writes
// them). A handler hands the tag database a CErrorLog over the error list
// (MakeErrorLog), so that every message the database logs reaches the
// client, and keeps the operation's result as the success flag.
#include <string>

#include "ClientReq.h"
#include "ErrorLog.h"
#include "OutputLog.h"

class SERVER_API ClientReqTag : public CClientReq {
public:
    // Characters of a full tag name a client may send.
    static constexpr unsigned MaxTagNameLength = 254;
    // Characters of a property name a client may send.
    static constexpr unsigned MaxPropertyNameLength = 32;

    ClientReqTag(ClientRequestMetadata const& metadata, CClientLink* link);
    ~ClientReqTag() override;

    // The tag name: a string of at most MaxTagNameLength characters.
    void ReadTagName(CBinaryInput& in);
    // The success block.
    void SaveSuccessFlagAndErrorLog(CBinaryOutput& out) const;

    std::string const& GetTagName() const { return m_TagName; }
    bool GetSuccess() const { return m_bSuccess; }
    COutputLogToRawList const& GetErrors() const { return m_Errors; }
    // A request the server does not run (it is not known to be the main
    // server now): the reply buffer gets the reply of its type whose success
    // block says false with the text, the rest as when the operation fails.
    bool BuildRefusalReply(std::string const& text);

protected:
    // An error log over the error list in the client's locale. Only while
    // the handler holds its link (reading and processing).
    CErrorLog MakeErrorLog();
    // The client's access context; only while the handler holds its link.
    CClientAccessContext const& GetClientAccessContext() const;
    // A refusal of the handler itself: an error entry (code 0) in the error
    // list, the success flag false.
    void RefuseRequest(char const* format, ...) __attribute__((format(printf, 2, 3)));

    std::string m_TagName;
    bool m_bSuccess = false;
    COutputLogToRawList m_Errors;
};
