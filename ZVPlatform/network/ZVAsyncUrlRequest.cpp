/*
 * Configures a libcurl easy handle, feeds it upload bytes and gathers the reply and the outcome.
 * The constructor gives the handle raw pointers to this object and its error buffer; during a
 * transfer libcurl calls the two static chunk functions, which cast the pointer back. String lists
 * that libcurl only points at are kept here and are freed by the destructor after the handle.
 * Results reach the getters only through SetCurlResultCode and SetCurlMultiError.
 */
#include "ZVAsyncUrlRequest.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// Redirects may only lead to these, whatever the request itself allows.
constexpr char const* RedirectProtocols = "http,https,ftp,ftps";

#if LIBCURL_VERSION_NUM < 0x075500
// libcurl before 7.85 takes the allowed protocols as a bit mask.
struct ProtocolBit {
    char const* m_pName;
    long m_Bit;
};
// A name missing from this table makes ProtocolMask reject the whole list, so every protocol in
// DefaultProtocols and RedirectProtocols needs an entry.
constexpr ProtocolBit ProtocolBits[] = {
    {"http", CURLPROTO_HTTP}, {"https", CURLPROTO_HTTPS}, {"ftp", CURLPROTO_FTP},
    {"ftps", CURLPROTO_FTPS}, {"smtp", CURLPROTO_SMTP}, {"smtps", CURLPROTO_SMTPS},
    {"file", CURLPROTO_FILE},
};

// The mask of a comma-separated list; -1 when a name is unknown.
long ProtocolMask(char const* list)
{
    // "http,ftp" gives CURLPROTO_HTTP | CURLPROTO_FTP. An empty list gives 0, and a trailing comma
    // is accepted, but an empty entry before a comma matches nothing and gives -1.
    long mask = 0;
    char const* p = list;
    while (*p != '\0') {
        char const* end = std::strchr(p, ',');
        size_t const length = end != nullptr ? size_t(end - p) : std::strlen(p);
        bool found = false;
        for (ProtocolBit const& bit : ProtocolBits) {
            // The lengths must agree before the case-insensitive comparison, otherwise "http"
            // would also match the start of "https".
            if (std::strlen(bit.m_pName) == length && strncasecmp(bit.m_pName, p, length) == 0) {
                mask |= bit.m_Bit;
                found = true;
            }
        }
        if (!found)
            return -1;
        p += length;
        if (*p == ',')
            ++p;
    }
    return mask;
}
#endif

CURLcode SetProtocols(CURL* curl, CURLoption option, char const* list)
{
#if LIBCURL_VERSION_NUM >= 0x075500
    return curl_easy_setopt(curl, option, list);
#else
    long const mask = ProtocolMask(list);
    // Returning before the option is touched leaves the handle's earlier protocols in force.
    if (mask < 0)
        return CURLE_UNSUPPORTED_PROTOCOL;
    return curl_easy_setopt(curl, option, mask);
#endif
}

#if LIBCURL_VERSION_NUM >= 0x075500
// These options take a string and the older pair takes a long. curl_easy_setopt is variadic and
// converts nothing, so the choice here must follow the same version test as SetProtocols.
constexpr CURLoption AllowedProtocolsOption = CURLOPT_PROTOCOLS_STR;
constexpr CURLoption RedirectProtocolsOption = CURLOPT_REDIR_PROTOCOLS_STR;
#else
constexpr CURLoption AllowedProtocolsOption = CURLOPT_PROTOCOLS;
constexpr CURLoption RedirectProtocolsOption = CURLOPT_REDIR_PROTOCOLS;
#endif

} // namespace

ZVAsyncUrlRequest::ZVAsyncUrlRequest()
    : m_State(StateWaiting), m_RequestId(0), m_ClientRequestId(0), m_pCurl(curl_easy_init()),
      m_pHeaderList(nullptr), m_MultiError(0), m_Result(CURLE_OK), m_ErrorText {},
      m_pUploadData(nullptr), m_UploadSize(0), m_UploadPosition(0)
{
    // Without a handle every setting below fails harmlessly, and queueing the
    // request makes it complete as refused.
    if (m_pCurl == nullptr)
        return;
    // Without this libcurl may use signals for timeouts, which is unsafe when several threads run
    // transfers.
    curl_easy_setopt(m_pCurl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_pCurl, CURLOPT_FAILONERROR, 1L);
    // libcurl writes into this member directly, so the buffer must outlive the handle.
    curl_easy_setopt(m_pCurl, CURLOPT_ERRORBUFFER, m_ErrorText);
    curl_easy_setopt(m_pCurl, CURLOPT_WRITEFUNCTION, &ZVAsyncUrlRequest::WriteFileChunk);
    curl_easy_setopt(m_pCurl, CURLOPT_WRITEDATA, this);
    SetProtocols(m_pCurl, AllowedProtocolsOption, DefaultProtocols);
    SetProtocols(m_pCurl, RedirectProtocolsOption, RedirectProtocols);
}

ZVAsyncUrlRequest::~ZVAsyncUrlRequest()
{
    // The handle goes first: it may still point at the header list.
    if (m_pCurl != nullptr)
        curl_easy_cleanup(m_pCurl);
    // The upload buffer was handed over by SetUploadContent; it is null when there was none, which
    // delete[] accepts.
    delete[] m_pUploadData;
    FreeHeaderList();
    for (curl_slist* list : m_OptionLists)
        curl_slist_free_all(list);
}

void ZVAsyncUrlRequest::FreeHeaderList()
{
    if (m_pHeaderList != nullptr) {
        curl_slist_free_all(m_pHeaderList);
        m_pHeaderList = nullptr;
    }
}

unsigned int ZVAsyncUrlRequest::OnWriteReply(char* data, unsigned int size)
{
    m_Reply.append(data, size);
    return size;
}

void ZVAsyncUrlRequest::SetURL(char const* url)
{
    // libcurl copies the string, so url only has to live for this call.
    curl_easy_setopt(m_pCurl, CURLOPT_URL, url);
}

void ZVAsyncUrlRequest::SetProxyServer(std::string const& proxy)
{
    // Passing an empty string on would switch proxies off, even those named by environment
    // variables; returning leaves libcurl's own choice in place.
    if (proxy.empty())
        return;
    // libcurl copies the text.
    curl_easy_setopt(m_pCurl, CURLOPT_PROXY, proxy.c_str());
}

void ZVAsyncUrlRequest::SetPostJSON(unsigned char const* data, unsigned int size)
{
    curl_easy_setopt(m_pCurl, CURLOPT_POST, 1L);
    // The size is given, so the body may hold NUL bytes and need not end in one.
    curl_easy_setopt(m_pCurl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
    curl_easy_setopt(m_pCurl, CURLOPT_POSTFIELDS, data);

    char lengthHeader[48];
    // A size of 27 gives "Content-Length: 27". The 16 characters of the label, at most ten digits
    // and the NUL fit easily in 48 bytes.
    std::snprintf(lengthHeader, sizeof lengthHeader, "Content-Length: %ld", static_cast<long>(size));
    curl_slist* list = curl_slist_append(nullptr, "Content-Type: application/json");
    // A failed append returns null and leaves the old list intact, so list is kept in its own
    // variable to be freed below.
    curl_slist* extended = list != nullptr ? curl_slist_append(list, lengthHeader) : nullptr;
    if (extended == nullptr) {
        // Out of memory: libcurl sends its own Content-Length and type.
        if (list != nullptr)
            curl_slist_free_all(list);
        return;
    }
    // The handle is switched to the new list before the previous one is freed, so it never points
    // at freed headers.
    curl_easy_setopt(m_pCurl, CURLOPT_HTTPHEADER, extended);
    FreeHeaderList();
    m_pHeaderList = extended;
}

void ZVAsyncUrlRequest::SetUploadContent(unsigned char* data, unsigned int size)
{
    // The old buffer is released first, so data must not be the buffer already held here.
    delete[] m_pUploadData;
    m_pUploadData = data;
    m_UploadSize = size;
    m_UploadPosition = 0;
    curl_easy_setopt(m_pCurl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(m_pCurl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
    curl_easy_setopt(m_pCurl, CURLOPT_READFUNCTION, &ZVAsyncUrlRequest::ReadFileChunk);
    curl_easy_setopt(m_pCurl, CURLOPT_READDATA, this);
}

void ZVAsyncUrlRequest::SetTimeoutMS(long milliseconds)
{
    curl_easy_setopt(m_pCurl, CURLOPT_TIMEOUT_MS, milliseconds);
}

void ZVAsyncUrlRequest::SetUserPassword(char const* userColonPassword)
{
    if (userColonPassword == nullptr) {
        SetUserPassword(nullptr, nullptr);
        return;
    }
    // Only the first colon separates: "ann:x:y" gives the user "ann" and the password "x:y".
    char const* colon = std::strchr(userColonPassword, ':');
    if (colon == nullptr) {
        SetUserPassword(userColonPassword, nullptr);
        return;
    }
    // The user part needs a copy to be NUL-terminated; the password already runs to the end of the
    // text and is passed in place.
    std::string const user(userColonPassword, colon);
    SetUserPassword(user.c_str(), colon + 1);
}

void ZVAsyncUrlRequest::SetUserPassword(char const* user, char const* password)
{
    // Separate options: no character of either part is taken as a separator.
    curl_easy_setopt(m_pCurl, CURLOPT_USERNAME, user);
    curl_easy_setopt(m_pCurl, CURLOPT_PASSWORD, password);
}

bool ZVAsyncUrlRequest::SetAllowedProtocols(char const* protocols)
{
    if (protocols == nullptr)
        return false;
    // Without a handle libcurl refuses the option, so this returns false as well.
    return SetProtocols(m_pCurl, AllowedProtocolsOption, protocols) == CURLE_OK;
}

CURLcode ZVAsyncUrlRequest::SetStringListOption(CURLoption option, curl_slist const* items)
{
    curl_slist* copy = nullptr;
    for (curl_slist const* item = items; item != nullptr; item = item->next) {
        curl_slist* extended = curl_slist_append(copy, item->data);
        // The failed append leaves the partial copy to this method, and the option keeps its
        // earlier value.
        if (extended == nullptr) {
            if (copy != nullptr)
                curl_slist_free_all(copy);
            return CURLE_OUT_OF_MEMORY;
        }
        copy = extended;
    }
    // The list is kept whether or not libcurl accepts the option. Lists from earlier calls also
    // stay until destruction, even when the option is set again. Without items nothing is kept and
    // the option is set to null.
    if (copy != nullptr)
        m_OptionLists.push_back(copy);
    return curl_easy_setopt(m_pCurl, option, copy);
}

void ZVAsyncUrlRequest::GetURL(std::string& url) const
{
    url.clear();
    char* effective = nullptr;
    // The returned pointer belongs to the handle, so the text is copied into url and the pointer
    // is not kept.
    if (m_pCurl == nullptr || curl_easy_getinfo(m_pCurl, CURLINFO_EFFECTIVE_URL, &effective) != CURLE_OK ||
        effective == nullptr)
        return;
    size_t length = std::strlen(effective);
    if (length > MaxUrlLength) {
        // With a three-byte character at bytes 511 to 513, effective[512] is a continuation byte;
        // the loop steps back to the lead byte and 511 bytes remain.
        length = MaxUrlLength;
        // Never end inside a UTF-8 sequence.
        while (length > 0 && (static_cast<unsigned char>(effective[length]) & 0xC0) == 0x80)
            --length;
    }
    url.assign(effective, length);
}

long ZVAsyncUrlRequest::GetResponseCode() const
{
    long code = 0;
    if (m_pCurl == nullptr || curl_easy_getinfo(m_pCurl, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK)
        return 0;
    return code;
}

CURLcode ZVAsyncUrlRequest::EasyPerform()
{
    if (m_pCurl == nullptr)
        return CURLE_FAILED_INIT;
    // The code is only returned. GetCurlResultCode does not show it until it is passed to
    // SetCurlResultCode.
    return curl_easy_perform(m_pCurl);
}

void ZVAsyncUrlRequest::SetCurlResultCode(CURLcode code)
{
    m_Result = code;
    // A text already written by libcurl is more specific than the ones below, so it is kept.
    if (m_ErrorText[0] != '\0')
        return;
    if (code == CURLE_LOGIN_DENIED)
        std::snprintf(m_ErrorText, sizeof m_ErrorText, "%s", "The remote server denied curl to login");
    else if (code == CURLE_URL_MALFORMAT)
        std::snprintf(m_ErrorText, sizeof m_ErrorText, "%s", "No URL set!");
}

void ZVAsyncUrlRequest::SetCurlMultiError(CURLMcode code)
{
    m_MultiError = code;
    // The transfer never ran, so the result must be an error of the easy interface:
    // CURLM_BAD_HANDLE, for example, becomes CURLE_FAILED_INIT.
    m_Result = code == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
    if (m_ErrorText[0] == '\0')
        std::snprintf(m_ErrorText, sizeof m_ErrorText, "curl_multi_add_handle() failed: %s",
                      curl_multi_strerror(code));
}

size_t ZVAsyncUrlRequest::WriteFileChunk(char* data, size_t size, size_t count, void* request)
{
    // The product may wrap around; dividing it by count again reveals that. Returning 0 for a
    // non-empty chunk tells libcurl that the data was not taken.
    size_t const total = size * count;
    // libcurl delivers at most CURL_MAX_WRITE_SIZE at a time; anything that
    // does not fit the callback's width fails the transfer.
    if (count != 0 && (total / count != size || total > UINT_MAX))
        return 0;
    return static_cast<ZVAsyncUrlRequest*>(request)->OnWriteReply(data, static_cast<unsigned int>(total));
}

size_t ZVAsyncUrlRequest::ReadFileChunk(char* buffer, size_t size, size_t count, void* request)
{
    ZVAsyncUrlRequest* self = static_cast<ZVAsyncUrlRequest*>(request);
    // If the product wraps, the buffer is larger than size_t can express, so room becomes SIZE_MAX
    // and the remaining data sets the limit.
    size_t room = size * count;
    if (count != 0 && room / count != size)
        room = SIZE_MAX;
    // Cannot go below zero, because the position advances by no more than what is left. For 100000
    // bytes and a room of 65536 the calls return 65536, 34464 and then 0.
    size_t const left = self->m_UploadSize - self->m_UploadPosition;
    size_t const n = room < left ? room : left;
    // Also keeps memcpy from being reached with a null source when no upload data was set.
    if (n == 0)
        return 0;
    std::memcpy(buffer, self->m_pUploadData + self->m_UploadPosition, n);
    self->m_UploadPosition += static_cast<uint32_t>(n);
    return n;
}
