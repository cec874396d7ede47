// The files that hold the host's secrets, as an operator meets them: the
// password key (Security/SecureFieldKey.zvdat) under which the configuration
// keeps its passwords, and the servers' private keys and certificates
// (Server/Certificates). A file that is there but cannot be read ends the
// start naming it and is never replaced; a key made anew or set aside is
// said at start; a password found in the clear leaves no file at once.
#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HostProcessHelpers.h"
#include "StoredFileCheck.h"
#include "ZVTestFileText.h"
#include "ZVTestProcess.h"
#include "ZVTestServerLog.h"
#include "ZVTestTempDir.h"

namespace ZV_TEST_FILE_ID {

namespace fs = std::filesystem;
using namespace host_process;

constexpr char kPassword[] = "hunter2-broker";

// A host with the MQTT plug-in and a root it made on its first start (with
// -opcua): a configuration whose broker connection has a password, the
// password key and both servers' keys and certificates.
struct PreparedRoot {
    ZVTestTempDir dir;
    std::string program;
    std::string prepared = dir.File("prepared");

    PreparedRoot()
    {
        program = HostWith(dir, {"driver_base", "drv_mqtt"});
        fs::create_directories(dir.File("defaults"));
        ZVTestWriteFile(dir.File("defaults/DefaultForNewInstall.zvsbak"),
                        std::string("TagDatabase Version:=378;\n"
                                    "MQTTConnection \"Broker\" HostName:='127.0.0.1' PortNumber:='1' Password:='") +
                            kPassword + "';\nEnd_TagDatabase\n");
        RunningHost host;
        EXPECT_TRUE(host.Start(Line(prepared, {"-newinstall", "-defaults", dir.File("defaults")}))) << host.error;
        EXPECT_EQ(host.Stop(), 0);
    }

    std::vector<std::string> Line(std::string const& root, std::vector<std::string> const& extra = {}) const
    {
        std::vector<std::string> more {"-opcua", "-opcuaport", "0"};
        more.insert(more.end(), extra.begin(), extra.end());
        return HostLine(program, dir, root, more);
    }

    // A copy of the prepared root to change and start on.
    std::string Copy(std::string const& name) const
    {
        std::string const root = dir.File(name);
        fs::copy(prepared, root, fs::copy_options::recursive);
        return root;
    }
};

// Every file below the folders of root, with its content.
std::map<std::string, std::string> FilesBelow(std::string const& root, std::vector<std::string> const& folders)
{
    std::map<std::string, std::string> files;
    for (std::string const& folder : folders)
        for (auto const& entry : fs::recursive_directory_iterator(root + "/" + folder))
            if (entry.is_regular_file())
                files[entry.path().string()] = Read(entry.path().string());
    return files;
}

// Text as the configuration file holds it: UTF-16, low byte first.
std::string Utf16(std::string const& ascii)
{
    std::string text;
    for (char c : ascii)
        text += std::string {c, '\0'};
    return text;
}

// Bytes of the UTF-16 text at at that may be part of a password value's
// text form: Base64 and the comma after its IV.
size_t PasswordValueLength(std::string const& file, size_t at)
{
    size_t end = at + 2;
    while (end + 1 < file.size() && file[end + 1] == '\0' &&
           (std::isalnum(static_cast<unsigned char>(file[end])) || std::strchr("+/=,", file[end]) != nullptr))
        end += 2;
    return end - at;
}

// Where the file holds a password value with its own IV ("#<IV>,<cipher
// text>"); npos when it holds none.
size_t PasswordValueAt(std::string const& file)
{
    for (size_t at = file.find(Utf16("#")); at != std::string::npos; at = file.find(Utf16("#"), at + 2))
        if (std::string text = file.substr(at, PasswordValueLength(file, at));
            text.size() > 8 && text.find(Utf16(",")) != std::string::npos)
            return at;
    return std::string::npos;
}

// A key or certificate file that is there but cannot be used ends the start
// with exit code 1 and a message naming it, and nothing is saved over it:
// not the password key (every stored password would be encrypted under a
// key that is lost), not the configuration, not a server's key or
// certificate (clients and a partner that know the server would lock it
// out). Run as a user the file modes keep out.
TEST(HostSecretFiles, AKeyFileThatCannotBeReadEndsTheStartAndNothingIsReplaced)
{
    PreparedRoot prepared;
    std::string const key = "/Security/SecureFieldKey.zvdat";
    std::string const certificates = "/Server/Certificates/";
    struct Case {
        char const* name;
        std::function<void(std::string const& root)> change;
        bool unprivileged;
        std::vector<std::string> kept;  // folders whose files stay as they are
        std::string message;            // after the root's path
    };
    auto const mode = [](std::string const& file, fs::perms perms) {
        return [=](std::string const& root) { fs::permissions(root + file, perms); };
    };
    auto const damage = [](std::string const& file, std::string const& text) {
        return [=](std::string const& root) { ZVTestWriteFile(root + file, text); };
    };
    auto const folder = [](std::string const& file) {
        return [=](std::string const& root) {
            fs::remove(root + file);
            fs::create_directory(root + file);
        };
    };
    auto const readOnlySecurity = [&](std::function<void(std::string const&)> first) {
        return [=](std::string const& root) {
            first(root);
            fs::permissions(root + "/Security", fs::perms::owner_read | fs::perms::owner_exec);
        };
    };
    Case const cases[] = {
        {"password key without read permission", mode(key, fs::perms::none), true, {"Configuration", "Security"},
         key + "' cannot be read: Permission denied"},
        {"password key missing, its folder read-only",
         readOnlySecurity([&](std::string const& root) { fs::remove(root + key); }), true,
         {"Configuration", "Security"}, key + "' cannot be written: Permission denied"},
        {"password key damaged, its folder read-only", readOnlySecurity(damage(key, "damaged")), true,
         {"Configuration", "Security"},
         key + "' does not hold a key this server can read and cannot be kept as '"},
        {"native server key without read permission", mode(certificates + "ZVServer.key", fs::perms::none), true,
         {"Server"}, certificates + "ZVServer.key' is there but cannot be read: Permission denied"},
        {"native server certificate without read permission", mode(certificates + "ZVServer.cer", fs::perms::none),
         true, {"Server"}, certificates + "ZVServer.cer' is there but cannot be read: Permission denied"},
        {"OPC UA server key without read permission", mode(certificates + "OpcUAServer.key", fs::perms::none), true,
         {"Server"}, certificates + "OpcUAServer.key' is there but cannot be read: Permission denied"},
        {"password key replaced by a folder", folder(key), false, {"Configuration", "Security"},
         key + "' cannot be read: Is a directory"},
        {"native server certificate replaced by a folder", folder(certificates + "ZVServer.cer"), false, {"Server"},
         certificates + "ZVServer.cer' is there but cannot be read: Is a directory"},
        {"OPC UA server key replaced by a folder", folder(certificates + "OpcUAServer.key"), false, {"Server"},
         certificates + "OpcUAServer.key' is there but cannot be read: Is a directory"},
        {"native server key damaged",
         damage(certificates + "ZVServer.key", "-----BEGIN PRIVATE KEY-----\ndamaged\n-----END PRIVATE KEY-----\n"),
         false, {"Server"}, certificates + "ZVServer.key' does not hold a private key that can be read"},
    };
    int n = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string const root = prepared.Copy("case" + std::to_string(++n));
        c.change(root);
        std::vector<std::string> argv = prepared.Line(root);
        std::string why;
        if (c.unprivileged && !RunUnprivileged(prepared.dir, prepared.program, argv, why)) {
            std::cout << "skipped '" << c.name << "': " << why << "\n";
            continue;
        }
        std::map<std::string, std::string> const before = FilesBelow(root, c.kept);
        std::string out;
        EXPECT_EQ(RunBoth(argv, out), 1) << out;
        EXPECT_NE(out.find(root + c.message), std::string::npos) << c.message << "\n" << out;
        EXPECT_EQ(FilesBelow(root, c.kept), before);
    }
}

// The password key is made anew when it is missing, and a damaged one is
// kept as "SecureFieldKey.zvdat.bad-<time>" first: the start says which, as
// the passwords stored under the old key no longer decrypt. A key with one
// changed bit still parses; its check value finds it damaged all the same.
TEST(HostSecretFiles, APasswordKeyMadeAnewOrSetAsideIsSaidAtStart)
{
    PreparedRoot prepared;
    struct Case {
        char const* name;
        std::function<std::string(std::string const& key)> damage;  // the damaged file; null: removed
        std::string said;
    };
    std::string const setAside =
        "The password key file '%s' does not hold a key this server can read; it is kept as '%s.bad-";
    Case const cases[] = {
        {"removed", nullptr, "There was no password key file '%s'; a new key is stored there"},
        {"not a key", [](std::string const&) { return std::string("damaged"); }, setAside},
        {"one bit of the key changed",
         [](std::string const& key) {
             std::string file = key;
             file[2 + 2 + 11 + 4 + 7] ^= 0x10;  // after version, cipher name and key length
             return file;
         },
         setAside},
    };
    int n = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string const root = prepared.Copy("case" + std::to_string(++n));
        std::string const key = root + "/Security/SecureFieldKey.zvdat";
        std::string damaged;
        if (c.damage) {
            damaged = c.damage(Read(key));
            ZVTestWriteFile(key, damaged);
        } else {
            fs::remove(key);
        }
        RunningHost host;
        ASSERT_TRUE(host.Start(prepared.Line(root))) << host.error;
        EXPECT_EQ(host.Stop(), 0);
        std::string const said = std::regex_replace(c.said, std::regex("%s"), key);
        EXPECT_NE(ZVTestServerLog(root).find(said), std::string::npos) << said << "\n" << ZVTestServerLog(root);
        std::vector<std::string> const aside = FilesStartingWith(root + "/Security", "SecureFieldKey.zvdat.bad-");
        ASSERT_EQ(aside.size(), c.damage ? 1u : 0u);
        if (c.damage)
            EXPECT_EQ(Read(aside[0]), damaged);
    }
}

// A configuration file of an older build holds a password in the clear: it
// is encrypted as the file loads, and both configuration files hold it
// encrypted (mode 0600) once the host serves, even when it is killed then.
TEST(HostSecretFiles, APasswordFoundInTheClearIsEncryptedInEveryFileAtOnce)
{
    PreparedRoot prepared;
    std::string const root = prepared.Copy("older");
    std::string const configuration = root + "/Configuration/";
    // The stored password value becomes a clear text of its length, in a
    // file without the check value, as older builds wrote it.
    std::string file = Read(configuration + "Server.zvdbc");
    ASSERT_GT(file.size(), StoredFileCheck::TrailerBytes);
    file.resize(file.size() - StoredFileCheck::TrailerBytes);
    size_t const at = PasswordValueAt(file);
    ASSERT_NE(at, std::string::npos) << file;
    std::string clear = kPassword;
    clear.resize(PasswordValueLength(file, at) / 2, '-');
    file.replace(at, clear.size() * 2, Utf16(clear));
    for (char const* name : {"Server.zvdbc", "LastGoodServer.zvdbc"}) {
        ZVTestWriteFile(configuration + name, file);
        fs::permissions(configuration + name, fs::perms::owner_read | fs::perms::owner_write |
                                                   fs::perms::group_read | fs::perms::others_read);
    }

    RunningHost host;
    ASSERT_TRUE(host.Start(prepared.Line(root))) << host.error;
    host.process.Kill();
    host.process.Wait(kWaitMs);
    for (char const* name : {"Server.zvdbc", "LastGoodServer.zvdbc"}) {
        SCOPED_TRACE(name);
        std::string const saved = Read(configuration + name);
        EXPECT_EQ(saved.find(Utf16(kPassword)), std::string::npos);
        EXPECT_NE(PasswordValueAt(saved), std::string::npos);
        struct stat status {};
        ASSERT_EQ(stat((configuration + name).c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u);
    }
}

// The mode of path's file or folder.
unsigned ModeOf(std::string const& path)
{
    struct stat status {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// Secrets stay the owner's alone: a password key or a server's key left
// readable by others (restored from a backup, copied by hand) is made mode
// 0600 at start; a damaged key set aside is kept mode 0600 whatever mode it
// had; and the folders the host makes are the owner's alone, also under a
// umask that would let the group write.
TEST(HostSecretFiles, KeysAndTheirCopiesAreTheOwnersAloneWhateverModeTheyHad)
{
    PreparedRoot prepared;
    std::string const key = "/Security/SecureFieldKey.zvdat";
    std::vector<std::string> const serverKeys = {"/Server/Certificates/ZVServer.key",
                                                 "/Server/Certificates/OpcUAServer.key"};
    {
        SCOPED_TRACE("keys readable by everyone");
        std::string const root = prepared.Copy("loose");
        for (std::string const& file : {key, serverKeys[0], serverKeys[1]})
            fs::permissions(root + file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                             fs::perms::others_read);
        RunningHost host;
        ASSERT_TRUE(host.Start(prepared.Line(root))) << host.error;
        EXPECT_EQ(host.Stop(), 0);
        for (std::string const& file : {key, serverKeys[0], serverKeys[1]})
            EXPECT_EQ(ModeOf(root + file), 0600u) << file;
    }
    {
        SCOPED_TRACE("a damaged key readable by everyone");
        std::string const root = prepared.Copy("damaged");
        ZVTestWriteFile(root + key, "damaged");
        fs::permissions(root + key, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                        fs::perms::others_read);
        RunningHost host;
        ASSERT_TRUE(host.Start(prepared.Line(root))) << host.error;
        EXPECT_EQ(host.Stop(), 0);
        std::vector<std::string> const aside = FilesStartingWith(root + "/Security", "SecureFieldKey.zvdat.bad-");
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(ModeOf(aside[0]), 0600u);
    }
    {
        SCOPED_TRACE("a new root under umask 002");
        std::string const root = prepared.dir.File("umask");
        std::string line = "umask 002; exec";
        for (std::string const& word : prepared.Line(root))
            line += " " + ZVTestProcess::ShellQuoted(word);
        RunningHost host;
        ASSERT_TRUE(host.Start({"/bin/sh", "-c", line})) << host.error;
        EXPECT_EQ(host.Stop(), 0);
        EXPECT_EQ(ModeOf(root) & 077, 0u);
        int folders = 0;
        for (auto const& entry : fs::recursive_directory_iterator(root)) {
            if (!entry.is_directory() || entry.is_symlink())
                continue;
            ++folders;
            EXPECT_EQ(ModeOf(entry.path().string()) & 077, 0u) << entry.path();
        }
        EXPECT_GT(folders, 3);
    }
}

}  // namespace ZV_TEST_FILE_ID
