#pragma once

// A server object on a temporary root folder, its arguments applied; with
// the Core driver type registered and PAM left alone (authentication taken
// as unavailable unless the test says otherwise). The destructor stops what
// was started.
#include <memory>
#include <string>
#include <vector>

#include "DriverCore.h"
#include "DriverManager.h"
#include "NativeTestSupport.h"
#include "Server.h"
#include "ServerArguments.h"
#include "ZVServerArgumentWords.h"
#include "ZVTestTempDir.h"

namespace zvsvrtest {

struct ServerOnFolder {
    ZVTestTempDir dir;
    LockedLog log;
    CDriverManager drivers;
    std::unique_ptr<CServer> server;

    // logFiles: the server's own rotating log instead of the test log.
    explicit ServerOnFolder(std::vector<std::string> extra = {}, bool logFiles = false)
    {
        drivers.RegisterDriverType(ZVGetDriverType());
        std::vector<std::string> words {"scada-host", "-folder", dir.File("root"), "-port", "0"};
        words.insert(words.end(), extra.begin(), extra.end());
        CServerArguments arguments;
        std::string error;
        EXPECT_TRUE(ZVParseServerArgumentWords(words, arguments, error)) << error;
        server = std::make_unique<CServer>(&drivers);
        EXPECT_TRUE(server->ApplyCommandArguments(arguments, log));
        if (logFiles)
            EXPECT_TRUE(server->OpenServerLogFile());
        else
            server->SetServerLog(&log);
        server->SetUserAuthenticationAvailableForTest(false);
    }
    ~ServerOnFolder()
    {
        server->StopAndDeleteServer();
        server->CloseServerLogFile();
        server.reset();
    }
};

}  // namespace zvsvrtest
