#pragma once

// The node-opcua release that every test and benchmark runs against (as a
// peer server or client, or as the reference for encodings): one pin for
// all of them. Each release is installed into a folder of its own in the
// build tree, so a build tree that still holds an older release installs
// this one instead of taking the old one.
#include "ZVTestNodePackage.h"

#include <string>

inline constexpr char ZVTestNodeOpcUaVersion[] = "2.187.26";

// The folder of the pinned node-opcua package, installed the first time;
// empty with the reason in why as ZVTestNodePackage says.
inline std::string ZVTestNodeOpcUa(std::string const& skipped, std::string& why)
{
    return ZVTestNodePackage(std::string("opcua_node-") + ZVTestNodeOpcUaVersion, "node-opcua",
                             std::string("node-opcua@") + ZVTestNodeOpcUaVersion, skipped, why);
}
