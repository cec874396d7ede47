#pragma once

// One URL transfer (an HTTP request, an upload, an e-mail submission) over a
// libcurl easy handle, with its settings and its reply. A request is either
// run synchronously with EasyPerform or handed to a ZVAsyncUrlTransferThread,
// which owns it until the caller collects it with GetNextCompletedRequest.
//
// Every request is limited to the protocols http, https, ftp, ftps, smtp and
// smtps (redirects never leave http, https, ftp and ftps); a caller that needs
// another one, such as file, widens the set with SetAllowedProtocols.
#include <curl/curl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ZVPlatformExport.h"

class ZVPLATFORM_API ZVAsyncUrlRequest {
public:
    // Request states, in the order a request passes through them.
    enum State : uint32_t { StateWaiting = 0, StateRunning = 1, StateComplete = 2 };

    // The protocols every request allows unless the caller chooses others.
    static constexpr char const* DefaultProtocols = "http,https,ftp,ftps,smtp,smtps";
    // Size of libcurl's error buffer.
    static constexpr unsigned ErrorTextSize = CURL_ERROR_SIZE;
    // GetURL keeps at most this many bytes of the effective URL.
    static constexpr unsigned MaxUrlLength = 512;

    // Makes the easy handle: no signals, HTTP replies of 400 and above fail
    // the transfer, libcurl's error text goes to this request, the reply is
    // passed to OnWriteReply, and only DefaultProtocols are allowed.
    ZVAsyncUrlRequest();
    virtual ~ZVAsyncUrlRequest();
    ZVAsyncUrlRequest(ZVAsyncUrlRequest const&) = delete;
    ZVAsyncUrlRequest& operator=(ZVAsyncUrlRequest const&) = delete;

    // Receives size bytes of the reply. The base appends them to the reply and
    // returns size; any other result makes libcurl fail the transfer.
    virtual unsigned int OnWriteReply(char* data, unsigned int size);

    void SetURL(char const* url);
    // Nothing for an empty text, else the proxy (UTF-8) for this request.
    void SetProxyServer(std::string const& proxy);
    // A POST of size bytes of JSON with the headers "Content-Type:
    // application/json" and "Content-Length". The bytes are not copied and
    // need not end in NUL: the caller keeps them alive until the transfer has
    // ended (the request is collected or deleted).
    void SetPostJSON(unsigned char const* data, unsigned int size);
    // An upload of size bytes. Takes ownership of data (allocated with new[]),
    // replacing any earlier upload data.
    void SetUploadContent(unsigned char* data, unsigned int size);
    // Time limit of the whole transfer.
    void SetTimeoutMS(long milliseconds);
    // Credentials as one text: the user name up to the first colon and the
    // password after it (no colon: a user name without password). They go to
    // libcurl as separate user name and password.
    void SetUserPassword(char const* userColonPassword);
    // Credentials given separately, so a user name may hold a colon; a null
    // password sets none.
    void SetUserPassword(char const* user, char const* password);
    // Replaces the allowed protocols with a comma-separated list of libcurl
    // protocol names ("http,https,file"). False when libcurl refuses the list;
    // the earlier set stays in force then.
    bool SetAllowedProtocols(char const* protocols);

    // Sets a libcurl option that takes a string list (CURLOPT_MAIL_RCPT and
    // the like) to a copy of items that the request keeps until it is
    // deleted, so the caller's list may go away while the transfer runs.
    CURLcode SetStringListOption(CURLoption option, curl_slist const* items);

    // The effective URL, cut to MaxUrlLength bytes on a character boundary;
    // empty when libcurl has none.
    void GetURL(std::string& url) const;
    // The last response code, 0 when libcurl has none.
    long GetResponseCode() const;
    // Runs the transfer synchronously on the caller's thread.
    CURLcode EasyPerform();

    // Stores the transfer's result. While the error text is empty, 67
    // (CURLE_LOGIN_DENIED) and 3 (CURLE_URL_MALFORMAT) fill in a text.
    void SetCurlResultCode(CURLcode code);
    // Makes the request complete as refused by a multi handle: keeps the multi
    // code, result CURLE_FAILED_INIT (CURLE_OUT_OF_MEMORY when the multi handle
    // ran out of memory) and, while the error text is empty, a text naming the
    // multi code.
    void SetCurlMultiError(CURLMcode code);
    CURLcode GetCurlResultCode() const { return m_Result; }
    // The multi handle's code when it refused the transfer, else 0.
    int GetCurlMultiErrorCode() const { return m_MultiError; }
    // libcurl's error text; empty when there is none.
    char const* GetCurlErrorMessage() const { return m_ErrorText; }
    std::string const& GetReply() const { return m_Reply; }
    CURL* GetCurlHandle() const { return m_pCurl; }

    // Queue state (State values); owned by the transfer thread while queued.
    uint32_t GetState() const { return m_State; }
    void SetState(uint32_t state) { m_State = state; }

    void SetAsyncUrlRequestId(int id) { m_RequestId = id; }
    int GetAsyncUrlRequestId() const { return m_RequestId; }
    void SetClientRequestId(unsigned int id) { m_ClientRequestId = id; }
    unsigned int GetClientRequestId() const { return m_ClientRequestId; }

    // libcurl's write and read callbacks; request is the ZVAsyncUrlRequest.
    // WriteFileChunk passes size * count bytes to OnWriteReply; ReadFileChunk
    // hands out the next part of the upload data, 0 at its end.
    static size_t WriteFileChunk(char* data, size_t size, size_t count, void* request);
    static size_t ReadFileChunk(char* buffer, size_t size, size_t count, void* request);

protected:
    std::string m_Reply;

private:
    void FreeHeaderList();

    uint32_t m_State;
    int m_RequestId;
    uint32_t m_ClientRequestId;
    CURL* m_pCurl;
    curl_slist* m_pHeaderList;
    int m_MultiError;
    CURLcode m_Result;
    char m_ErrorText[ErrorTextSize];
    unsigned char* m_pUploadData;
    uint32_t m_UploadSize;
    uint32_t m_UploadPosition;
    // Copies made by SetStringListOption; freed by the destructor.
    std::vector<curl_slist*> m_OptionLists;
};
