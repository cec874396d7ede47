#pragma once

// An npm package that a test runs under Node.js (a peer device, a reference
// implementation): installed with npm into the build tree the first time,
// and taken from there afterwards.
#include "ZVTestProcess.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

// Where the packages go: node-packages/ at the top of the build tree (the
// folder that holds CMakeCache.txt), so that the test executables and
// benchmarks that run one package share one install; beside the executable
// when it is not in a build tree.
inline std::filesystem::path ZVTestNodePackagesFolder()
{
    namespace fs = std::filesystem;
    fs::path const program = fs::read_symlink("/proc/self/exe").parent_path();
    std::error_code ec;
    for (fs::path folder = program; folder.has_relative_path(); folder = folder.parent_path())
        if (fs::exists(folder / "CMakeCache.txt", ec))
            return folder / "node-packages";
    return program;
}

// The folder of package `name` in <packages folder>/<folder>/node_modules,
// installed from `spec` (such as "jsonata@2") when it is not there yet.
// Empty when it cannot be had, with the reason in why, which ends in ": " +
// skipped when the cause is this machine (no node, no npm, no registry).
inline std::string ZVTestNodePackage(std::string const& folderName, std::string const& name,
                                     std::string const& spec, std::string const& skipped, std::string& why)
{
    namespace fs = std::filesystem;
    fs::path const folder = ZVTestNodePackagesFolder() / folderName;
    fs::path const package = folder / "node_modules" / name;
    std::string out;
    if (ZVTestProcess::Run({"node", "--version"}, out) != 0) {
        why = "node is not installed (Debian packages nodejs and npm): " + skipped;
        return {};
    }
    if (fs::exists(package / "package.json"))
        return package.string();
    // Test shards that start together install the package once: the first
    // holds the lock while it installs, the others wait and then find it.
    std::error_code made;
    fs::create_directories(folder.parent_path(), made);
    struct InstallLock {
        int fd;
        explicit InstallLock(std::string const& path) : fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
        {
            if (fd >= 0)
                flock(fd, LOCK_EX);
        }
        ~InstallLock()
        {
            if (fd >= 0)
                close(fd);
        }
    } const lock(folder.string() + ".lock");
    if (fs::exists(package / "package.json"))
        return package.string();
    if (ZVTestProcess::Run({"npm", "--version"}, out) != 0) {
        why = "npm is not installed (Debian package npm): " + skipped;
        return {};
    }
    // Installed into a folder of its own and then renamed, so that an
    // interrupted install is never taken for a complete one. The folder and
    // the package reach the shell as arguments, never as part of its text.
    fs::path const staging = folder.string() + ".tmp" + std::to_string(getpid());
    std::error_code ec;
    fs::remove_all(staging, ec);
    fs::create_directories(staging, ec);
    std::vector<std::string> const install {
        "sh", "-c", "cd \"$0\" && exec timeout 240 npm install --prefix \"$0\" \"$1\" --no-audit --no-fund --silent",
        staging.string(), spec};
    if (ZVTestProcess::Run(install, out, 250000) != 0) {
        fs::remove_all(staging, ec);
        why = "npm could not install " + spec + " (is the npm registry reachable?): " + skipped;
        return {};
    }
    fs::rename(staging, folder, ec);
    if (ec) // another test run installed it first
        fs::remove_all(staging, ec);
    if (!fs::exists(package / "package.json")) {
        why = "the " + name + " package is missing after npm install";
        return {};
    }
    return package.string();
}
