#pragma once

// The node-opcua release that every test and benchmark runs against (as a
// peer server or client, or as the reference for encodings): one pin for
// all of them. Each release is installed into a folder of its own in the
// build tree, so a build tree that still holds an older release installs
// this one instead of taking the old one.
#include "ZVTestFileText.h"
#include "ZVTestNodePackage.h"

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

inline constexpr char ZVTestNodeOpcUaVersion[] = "2.187.26";

// node-opcua as the tests load it: a module beside the package in its
// node_modules folder, so that a script's require(<it>) gets node-opcua and
// path.dirname(<it>) still holds node-opcua's own packages. On Node.js 20,
// node-opcua checks as it loads whether RSA PKCS#1 v1.5 decryption still
// works, only to print a warning if not, with a new 4096-bit RSA key: 0.5 to
// 3 s of CPU in every process that loads it, most of a peer's start. The
// loader lets that check make a 2048-bit key instead, which answers the
// same; other keys are made as asked, and after the load every key is.
inline constexpr char ZVTestNodeOpcUaLoader[] = R"(// Written by the tests (TestSupport/ZVTestNodeOpcUa.h).
"use strict";
const { subtle } = require("node:crypto");
const generateKey = subtle.generateKey;
subtle.generateKey = function (algorithm, ...rest) {
    if (algorithm && algorithm.name === "RSA-OAEP" && algorithm.modulusLength === 4096)
        algorithm = { ...algorithm, modulusLength: 2048 };
    return generateKey.call(this, algorithm, ...rest);
};
try {
    module.exports = require("./node-opcua");
} finally {
    delete subtle.generateKey;
}
)";

// The pinned node-opcua package, installed the first time, as the path of
// its loader above (written when missing or different); empty with the
// reason in why as ZVTestNodePackage says.
inline std::string ZVTestNodeOpcUa(std::string const& skipped, std::string& why)
{
    namespace fs = std::filesystem;
    std::string const package = ZVTestNodePackage(std::string("opcua_node-") + ZVTestNodeOpcUaVersion, "node-opcua",
                                                  std::string("node-opcua@") + ZVTestNodeOpcUaVersion, skipped, why);
    if (package.empty())
        return {};
    fs::path const loader = fs::path(package).parent_path() / "zv-node-opcua.js";
    if (ZVTestReadFile(loader.string()) == ZVTestNodeOpcUaLoader)
        return loader.string();
    // Written beside and renamed: test runs that start together never see
    // half a loader.
    std::string const written = loader.string() + ".tmp" + std::to_string(getpid());
    ZVTestWriteFile(written, ZVTestNodeOpcUaLoader);
    std::error_code ec;
    fs::rename(written, loader, ec);
    if (ec) {
        fs::remove(written, ec);
        why = "could not write " + loader.string();
        return {};
    }
    return loader.string();
}
