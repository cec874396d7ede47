// The server's PAM helper: started by the server (ZVPamHelperPool) with its
// end of a socket pair as descriptor 3, it says it is ready once it has
// loaded PAM, then answers one check at a time, each one PAM transaction,
// until the server closes the socket or ends it. One transaction at a time
// in a single-threaded process: the PAM modules of the
// system's stacks, which use the C library's non-reentrant user and group
// look-ups, never run beside each other here. The password is never written
// anywhere: every buffer that held it is wiped after the check.
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ZVSecureWString.h"
#include "ZVUserAuthentication.h"
#include "ZVPamHelperProtocol.h"

namespace {

bool IsServerSocket(int fd)
{
    int type = 0;
    socklen_t length = sizeof type;
    return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_SEQPACKET;
}

bool SendReply(bool accepted, int errorCode, unsigned failDelay, char const* text)
{
    std::vector<char> reply;
    zvpamhelper::EncodeReply(accepted, errorCode, failDelay, text, reply);
    ssize_t sent = -1;
    do
        sent = send(zvpamhelper::SocketDescriptor, reply.data(), reply.size(), MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(reply.size());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || std::strcmp(argv[1], zvpamhelper::ServeArgument) != 0 ||
        !IsServerSocket(zvpamhelper::SocketDescriptor)) {
        std::fprintf(stderr, "%s: checks passwords for the SCADA server, which starts it; not to be run by hand\n",
                     argc > 0 ? argv[0] : "scada-pam-helper");
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);

    ZVUserAuthentication auth;
    char loadError[256] = "";
    bool const pam = auth.LoadOSLibrary("pam", 0, loadError, sizeof loadError) && auth.FindPamFunctions(nullptr);
    std::string const noPam = std::string("PAM is not available: ") + loadError;
    ssize_t ready = -1;
    do
        ready = send(zvpamhelper::SocketDescriptor, zvpamhelper::ReadyMessage, sizeof zvpamhelper::ReadyMessage,
                     MSG_NOSIGNAL);
    while (ready < 0 && errno == EINTR);
    if (ready != static_cast<ssize_t>(sizeof zvpamhelper::ReadyMessage))
        return 1;

    std::vector<char> request(zvpamhelper::MaxRequestSize + 1);
    for (;;) {
        ssize_t received = -1;
        do
            received = recv(zvpamhelper::SocketDescriptor, request.data(), request.size(), 0);
        while (received < 0 && errno == EINTR);
        if (received == 0)
            return 0;
        if (received < 0)
            return 1;

        std::string service;
        char const* user = nullptr;
        char const* password = nullptr;
        uint32_t userLength = 0;
        uint32_t passwordLength = 0;
        bool const decoded = zvpamhelper::DecodeRequest(request.data(), size_t(received), service, user, userLength,
                                                        password, passwordLength);
        CZVSecureWString userText;
        CZVSecureWString passwordText;
        if (decoded) {
            userText.Set(user, userLength);
            passwordText.Set(password, passwordLength);
        }
        explicit_bzero(request.data(), size_t(received));

        bool sent = false;
        if (!decoded) {
            sent = SendReply(false, -1, 0, "Malformed request to the PAM helper");
        } else if (!pam) {
            sent = SendReply(false, -1, 0, noPam.c_str());
        } else if (!auth.SetServiceName(service.c_str())) {
            sent = SendReply(false, -1, 0, "Invalid PAM service name");
        } else {
            int errorCode = 0;
            char errorText[zvpamhelper::MaxTextLength + 1] = "";
            unsigned failDelay = 0;
            bool const accepted =
                auth.RunPamTransaction(userText, passwordText, errorCode, errorText, sizeof errorText, failDelay, 0);
            userText.Clear();
            passwordText.Clear();
            sent = SendReply(accepted, errorCode, failDelay, errorText);
        }
        if (!sent)
            return 1;
    }
}
