#pragma once

// The messages between the server's PAM helper pool and its helper
// processes (scada-pam-helper, a program of its own, hence a header outside
// detail/). The helper's ready message, then one request, one reply, each
// one datagram of a SOCK_SEQPACKET socket pair; the helper's end is its
// descriptor 3. Both sides wipe every buffer that held a password.
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zvpamhelper {

// What a helper sends once it runs and has loaded PAM, before it reads its
// first request (shorter than any reply). A helper that ends before it has
// never seen a check: its program could not run (a missing library makes
// the loader exit with 127), and the check may go to another helper.
constexpr char ReadyMessage[] = {'R', 'E', 'A', 'D', 'Y'};

inline bool IsReadyMessage(char const* data, size_t size)
{
    return size == sizeof ReadyMessage && std::memcmp(data, ReadyMessage, size) == 0;
}

// The argument the helper is started with; without it (or without its
// socket) the program refuses to run.
constexpr char const* ServeArgument = "--serve-pam-checks";
// The helper's end of the socket pair.
constexpr int SocketDescriptor = 3;

// Longest service name, user name and password a request carries.
constexpr uint32_t MaxServiceLength = 255;
constexpr uint32_t MaxUserLength = 1024;
constexpr uint32_t MaxPasswordLength = 8192;
constexpr uint32_t MaxTextLength = 255;

struct RequestHeader {
    uint32_t m_ServiceLength;
    uint32_t m_UserLength;
    uint32_t m_PasswordLength;
};
constexpr size_t MaxRequestSize = sizeof(RequestHeader) + MaxServiceLength + MaxUserLength + MaxPasswordLength;

struct ReplyHeader {
    int32_t m_bAccepted;
    int32_t m_ErrorCode;
    uint32_t m_FailDelayMicroseconds;
    uint32_t m_TextLength;
};
constexpr size_t MaxReplySize = sizeof(ReplyHeader) + MaxTextLength;

// Overwrites and clears a buffer that may hold a password.
inline void Wipe(std::vector<char>& buffer)
{
    if (!buffer.empty())
        explicit_bzero(buffer.data(), buffer.size());
    buffer.clear();
}

// The request's datagram; false when a length is beyond its bound.
inline bool EncodeRequest(std::string const& service, char const* user, uint32_t userLength, char const* password,
                          uint32_t passwordLength, std::vector<char>& out)
{
    if (service.size() > MaxServiceLength || userLength > MaxUserLength || passwordLength > MaxPasswordLength)
        return false;
    RequestHeader const header {static_cast<uint32_t>(service.size()), userLength, passwordLength};
    out.resize(sizeof header + service.size() + userLength + passwordLength);
    char* at = out.data();
    std::memcpy(at, &header, sizeof header);
    at += sizeof header;
    std::memcpy(at, service.data(), service.size());
    at += service.size();
    std::memcpy(at, user, userLength);
    at += userLength;
    std::memcpy(at, password, passwordLength);
    return true;
}

// Points into a request of size bytes; false when its lengths do not add up
// to its size.
inline bool DecodeRequest(char const* data, size_t size, std::string& service, char const*& user,
                          uint32_t& userLength, char const*& password, uint32_t& passwordLength)
{
    RequestHeader header {};
    if (size < sizeof header)
        return false;
    std::memcpy(&header, data, sizeof header);
    if (header.m_ServiceLength > MaxServiceLength || header.m_UserLength > MaxUserLength ||
        header.m_PasswordLength > MaxPasswordLength ||
        sizeof header + size_t(header.m_ServiceLength) + header.m_UserLength + header.m_PasswordLength != size)
        return false;
    char const* at = data + sizeof header;
    service.assign(at, header.m_ServiceLength);
    at += header.m_ServiceLength;
    user = at;
    userLength = header.m_UserLength;
    password = at + header.m_UserLength;
    passwordLength = header.m_PasswordLength;
    return true;
}

inline void EncodeReply(bool accepted, int errorCode, unsigned failDelayMicroseconds, char const* text,
                        std::vector<char>& out)
{
    size_t const length = text != nullptr ? std::min<size_t>(std::strlen(text), MaxTextLength) : 0;
    ReplyHeader const header {accepted ? 1 : 0, errorCode, failDelayMicroseconds, static_cast<uint32_t>(length)};
    out.resize(sizeof header + length);
    std::memcpy(out.data(), &header, sizeof header);
    if (length > 0)
        std::memcpy(out.data() + sizeof header, text, length);
}

// False when the reply's text length does not match its size.
inline bool DecodeReply(char const* data, size_t size, ReplyHeader& header, std::string& text)
{
    if (size < sizeof header)
        return false;
    std::memcpy(&header, data, sizeof header);
    if (header.m_TextLength > MaxTextLength || sizeof header + size_t(header.m_TextLength) != size)
        return false;
    text.assign(data + sizeof header, header.m_TextLength);
    return true;
}

} // namespace zvpamhelper
