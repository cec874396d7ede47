#pragma once

// A host process started for a guest that holds every right, and that
// guest's client logged on to it.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HostProcessSupport.h"
#include "ZVTestFileText.h"
#include "ZVTestNativeClient.h"

namespace zvsvrtest {

// Starts (or starts again) program on the host's root with -guest and the
// arguments given, the guest holding every right; the first start makes the
// root with -newinstall from the configuration text. client is then a new
// client logged on as the guest. launcher: as HostProcess::Start's.
inline testing::AssertionResult StartForGuest(HostProcess& host, std::unique_ptr<ZVTestNativeClient>& client,
                                              std::string const& program, bool first,
                                              std::string const& configuration,
                                              std::vector<std::string> const& extra = {},
                                              std::vector<std::string> const& launcher = {})
{
    std::vector<std::string> arguments {"-guest"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    if (first) {
        std::filesystem::create_directories(host.dir.File("defaults"));
        std::filesystem::create_directories(host.Root() + "/Security");
        ZVTestWriteFile(host.dir.File("defaults/DefaultForNewInstall.zvsbak"), configuration);
        ZVTestWriteFile(host.Root() + "/Security/user-rights.conf", "Guest: World=Full;\n");
        arguments.insert(arguments.end(), {"-newinstall", "-defaults", host.dir.File("defaults")});
    }
    client.reset();
    if (!host.Start(program, arguments, launcher))
        return testing::AssertionFailure() << host.process.Diagnosis();
    client = std::make_unique<ZVTestNativeClient>();
    return client->ConnectAsGuest(host.Root(), static_cast<int>(host.port)) << client->Log();
}

}  // namespace zvsvrtest
