#pragma once

// The host program run as an operator runs it, for the host's own tests: a
// copy with the chosen plug-ins beside it, its command line on a root
// folder, a run to its end and a host that listens until it is stopped.
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "BinaryInput.h"
#include "DataSubscriptionClient.h"
#include "ServerReqTagCommand.h"
#include "ServerReqTagFileRead.h"
#include "TagFileContent.h"
#include "TextOutputString.h"
#include "ZVTestFileText.h"
#include "ZVTestListeningHost.h"
#include "ZVTestNativeClient.h"
#include "ZVTestProcess.h"
#include "ZVTestTempDir.h"

namespace host_process {

namespace fs = std::filesystem;

// The tag files below a root's TagFiles folder (paths relative to it), the
// temporaries of interrupted writes left out.
inline std::set<std::string> TagFilesOf(std::string const& root)
{
    std::set<std::string> files;
    fs::path const top = root + "/Configuration/TagFiles";
    std::error_code error;
    for (fs::recursive_directory_iterator at(top, error), end; !error && at != end; at.increment(error))
        if (at->is_regular_file() && at->path().filename().string().find("~Temp") == std::string::npos)
            files.insert(fs::relative(at->path(), top).string());
    return files;
}

constexpr int kWaitMs = 60000;

inline std::string PluginPath(std::string const& name)
{
    std::istringstream list(GUIDE_PLUGIN_PATHS);
    for (std::string path; std::getline(list, path, '|');)
        if (fs::path(path).filename() == "lib" + name + ".so")
            return path;
    ADD_FAILURE() << "no plug-in " << name;
    return "";
}

// A copy of the host program in a folder of its own with only the given
// plug-ins beside it, as an installation that lacks the others.
inline std::string HostWith(ZVTestTempDir const& dir, std::vector<std::string> const& plugins)
{
    fs::create_directories(dir.File("bin"));
    fs::copy_file(SCADA_HOST_PATH, dir.File("bin/scada-host"), fs::copy_options::overwrite_existing);
    for (std::string const& plugin : plugins) {
        std::string const path = PluginPath(plugin);
        fs::create_symlink(path, fs::path(dir.File("bin")) / fs::path(path).filename());
    }
    return dir.File("bin/scada-host");
}

// The host's arguments on root, with the system's choice of port.
inline std::vector<std::string> HostLine(std::string const& program, ZVTestTempDir const& dir,
                                         std::string const& root, std::vector<std::string> const& extra = {})
{
    std::vector<std::string> argv {program, "-folder", root, "-port", "0", "-pamfolder", dir.File("pam")};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return argv;
}

// Runs argv to its end; its standard output and error in out.
inline int RunBoth(std::vector<std::string> const& argv, std::string& out)
{
    std::string line = "exec";
    for (std::string const& word : argv)
        line += " " + ZVTestProcess::ShellQuoted(word);
    return ZVTestProcess::Run({"/bin/sh", "-c", line + " 2>&1"}, out, kWaitMs);
}

// A host that listens until Stop.
struct RunningHost {
    ZVTestProcess process;
    int port = 0;
    std::string error;
    bool Start(std::vector<std::string> const& argv)
    {
        port = ZVTestStartListeningHost(process, argv, error, kWaitMs);
        return port != 0;
    }
    int Stop()
    {
        process.Signal(SIGTERM);
        return process.Wait(kWaitMs);
    }
};

// A host on root as RunningHost::Start starts it from a shell that has a
// write past a file size limit fail rather than end the process: its
// standard error with its output, environment (assignments) before it.
inline bool StartPastFileLimits(RunningHost& host, std::vector<std::string> const& argv,
                                std::string const& environment = "")
{
    std::string line = "trap '' XFSZ; " + environment + " exec";
    for (std::string const& word : argv)
        line += " " + ZVTestProcess::ShellQuoted(word);
    return host.Start({"/bin/sh", "-c", line + " 2>&1"});
}

// Copies the contents of the folder from into the folder to (made when
// missing), as a root made once is copied by each test that runs it.
inline void CopyFolderContents(std::string const& from, std::string const& to)
{
    fs::create_directories(to);
    for (auto const& entry : fs::directory_iterator(from))
        fs::copy(entry.path(), fs::path(to) / entry.path().filename(), fs::copy_options::recursive);
}

inline std::string Read(std::string const& path) { return ZVTestReadFile(path); }

// A guest writes value to Plant.Level of the host on root at port.
inline void GuestWritesLevel(std::string const& root, int port, double value)
{
    ZVTestNativeClient client;
    ASSERT_TRUE(client.ConnectAsGuest(root, port)) << client.Log();
    CValue const argument(value);
    ServerReqTagCommand write("Plant.Level", "WriteValue", 1, &argument);
    ASSERT_TRUE(client.Link().ProcessRequestUntilComplete(&write)) << client.Log();
    EXPECT_TRUE(write.RequestSucceeded()) << write.GetErrorText();
}

// Plant.Level as a guest reads it from the host on root at port (-1 when
// it reads none).
inline double GuestReadsLevel(std::string const& root, int port)
{
    ZVTestNativeClient client;
    EXPECT_TRUE(client.ConnectAsGuest(root, port)) << client.Log();
    CDataSubscriptionClient subscription(1);
    unsigned const id = subscription.AddAbsoluteProperty("Plant.Level", nullptr, 0);
    auto values = ZVTestPollSubscription(client.Link(), subscription);
    return values.count(id) != 0 ? values[id].m_Value.GetLREAL() : -1.0;
}

// Files of the folder whose name starts with prefix.
inline std::vector<std::string> FilesStartingWith(std::string const& folder, std::string const& prefix)
{
    std::vector<std::string> files;
    for (auto const& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            files.push_back(entry.path().string());
    return files;
}

// Makes argv run as a user that file modes keep out (root reads any file):
// the test's own user when it is not root, else nobody, with dir made
// nobody's. False, with the reason in why, where that cannot be done: no
// setpriv, or nobody cannot run the build tree's host (a clone in a private
// folder keeps its libraries out of reach). Whether nobody can run the host
// is a matter of the build tree's folders, the same for every copy of the
// program this test process makes: it is found out once, by running the
// first program's -help as nobody, and the answer kept.
inline bool RunUnprivileged(ZVTestTempDir const& dir, std::string const& program, std::vector<std::string>& argv,
                            std::string& why)
{
    if (geteuid() != 0)
        return true;
    if (!ZVTestProcess::FindProgram("setpriv")) {
        why = "no setpriv";
        return false;
    }
    if (!ZVTestProcess::ShellSucceeds("chown -R nobody:nogroup " + ZVTestProcess::ShellQuoted(dir.Path()))) {
        why = "chown to nobody failed";
        return false;
    }
    fs::permissions(dir.Path(), fs::perms::owner_all);
    std::vector<std::string> const asNobody {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"};
    // Empty when nobody can run the host, else why not.
    static std::string const cannotRun = [&] {
        std::vector<std::string> help = asNobody;
        help.insert(help.end(), {program, "-help"});
        std::string out;
        return RunBoth(help, out) == 0 ? std::string() : "nobody cannot run the host of this build tree: " + out;
    }();
    if (!cannotRun.empty()) {
        why = cannotRun;
        return false;
    }
    argv.insert(argv.begin(), asNobody.begin(), asNobody.end());
    return true;
}

// Waits until done holds (bounded); false when the bound passed.
inline bool WaitUntil(std::function<bool()> const& done, int seconds = 90)
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// A request as a guest client sends it to the host at root/port: empty when
// the host answered success, else "refused: " and its messages, or "no
// connection: " / "no answer: " and the client's log.
template <typename Request> std::string GuestRefusal(std::string const& root, int port, Request& request)
{
    ZVTestNativeClient client;
    if (!client.ConnectAsGuest(root, port))
        return "no connection: " + client.Log();
    if (!client.Link().ProcessRequestUntilComplete(&request))
        return "no answer: " + client.Log();
    std::string messages;
    request.GetErrorText(messages);
    return request.GetSuccess() ? std::string() : "refused: " + messages;
}

// A tag's file as a guest client reads it from the host at root/port:
// "(none)" when the tag has none, "(no connection) ..." or "(no answer) ..."
// with the client's log when the read failed.
inline std::string ReadTagFile(std::string const& root, int port, std::string const& tag, std::string const& file)
{
    ZVTestNativeClient client;
    if (!client.ConnectAsGuest(root, port))
        return "(no connection) " + client.Log();
    ServerReqTagFileRead read(0, tag, file);
    if (!client.Link().ProcessRequestUntilComplete(&read))
        return "(no answer) " + client.Log();
    if (!read.GetFileExists())
        return "(none)";
    std::unique_ptr<CBinaryInput> in(read.GetContent().GetBinaryInput(BinaryStringLengthNotAllowed));
    std::string text(read.GetContent().GetFileContentLength(), '\0');
    if (in != nullptr)
        in->Read(text.data(), static_cast<unsigned>(text.size()));
    return text;
}

// A tag's LREAL value as a guest client reads it from the host at
// root/port; -1 when it reads none or its quality is below minQuality.
inline double ReadLrealValue(std::string const& root, int port, std::string const& tag, int minQuality = 0)
{
    ZVTestNativeClient client;
    if (!client.ConnectAsGuest(root, port))
        return -1.0;
    CDataSubscriptionClient subscription(1);
    unsigned const id = subscription.AddAbsoluteProperty(tag.c_str(), nullptr, 0);
    auto values = ZVTestPollSubscription(client.Link(), subscription);
    return values.count(id) != 0 && values[id].m_Value.GetType() == ET_LREAL && values[id].m_Quality >= minQuality
               ? values[id].m_Value.GetLREAL()
               : -1.0;
}

// A tag file's content in the configuration text's form.
inline std::string TagFileText(std::string const& content)
{
    TagFileContent entry;
    entry.SetNewContent(content.c_str(), static_cast<unsigned>(content.size()));
    CTextOutputString out;
    entry.ExportFileContent(out);
    return out.GetString();
}

// A tag file's property in the configuration text's form (File:=content).
inline std::string TagFileEntry(std::string const& file, std::string const& content)
{
    return file + ":=" + TagFileText(content);
}

// A small file system of its own (tmpfs of the given size, e.g. "8m")
// mounted on path for a test to fill while a host writes there, unmounted
// at the end. Where none can be mounted (not root) mounted is false and
// standard output says so: the test then fails the host's writes by its
// file size limit instead.
struct SmallDisk {
    std::string path;
    bool mounted = false;
    SmallDisk(std::string const& at, std::string const& size)
        : path(at), mounted(mount("tmpfs", at.c_str(), "tmpfs", 0, ("size=" + size + ",mode=0700").c_str()) == 0)
    {
        if (!mounted)
            std::cout << "no tmpfs (" << std::strerror(errno) << "): the host's file size limit fills its disk\n";
    }
    SmallDisk(SmallDisk const&) = delete;
    SmallDisk& operator=(SmallDisk const&) = delete;
    // Writes file until the disk has no room left, not even for one more
    // byte: blocks of 64 KiB, then ever smaller ones. A few free bytes would
    // let the host's small files save in a test that wants every save to
    // fail.
    static bool Fill(std::string const& file)
    {
        int const fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        std::vector<char> const block(64 * 1024, 'x');
        for (size_t size = block.size(); size > 0; size /= 2)
            while (write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
            }
        close(fd);
        return true;
    }
    ~SmallDisk()
    {
        if (mounted)
            umount2(path.c_str(), MNT_DETACH);
    }
};

// FS_IOC_SETFLAGS with the immutable flag set or cleared on the file at
// path (not on what a link there leads to); false where the file system
// has no such flag.
inline bool SetImmutable(std::string const& path, bool on)
{
    int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

// The arguments of a first start of root as a new installation of the
// configuration text, with what that start reads laid out: the text as
// dir's defaults/DefaultForNewInstall.zvsbak and a guest holding every
// right.
inline std::vector<std::string> NewInstallLine(std::string const& program, ZVTestTempDir const& dir,
                                               std::string const& root, std::string const& text)
{
    fs::create_directories(dir.File("defaults"));
    ZVTestWriteFile(dir.File("defaults/DefaultForNewInstall.zvsbak"), text);
    fs::create_directories(root + "/Security");
    ZVTestWriteFile(root + "/Security/user-rights.conf", "Guest: World=Full;\n");
    return HostLine(program, dir, root, {"-newinstall", "-defaults", dir.File("defaults"), "-guest"});
}

}  // namespace host_process
