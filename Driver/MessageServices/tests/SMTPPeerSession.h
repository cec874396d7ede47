#pragma once

// The connector's and router's tests against an SMTP server on 127.0.0.1:
// a scripted one (fixtures/peers/smtp_script.py, stdlib only) or aiosmtpd
// (fixtures/peers/smtp_server.py) or the npm package smtp-server
// (fixtures/peers/smtp_node_server.js), read line by line, and a plug-in bench
// that loads this plug-in with the Core driver.
#include "ClientAccessContext.h"
#include "DriverCore.h"
#include "ErrorLog.h"
#include "PasswordMasterKey.h"
#include "PasswordValue.h"
#include "SecuritySettingsAccessRights.h"
#include "TagManager.h"
#include "TextOutputString.h"
#include "ZVFilePath.h"
#include "ZVSecureWString.h"
#include "ZVTestCertificates.h"
#include "ZVTestNodePackage.h"
#include "ZVTestPluginBench.h"
#include "ZVTestProcess.h"
#include "ZVTestPythonPeer.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace smtp_test {

// A scripted SMTP server: its reports ("CONNECT", "CMD <line>", "TLS",
// "MESSAGE <hex>", "CLOSED") are kept in order as they are read.
class ScriptedSMTPServer {
public:
    explicit ScriptedSMTPServer(std::string const& scriptJson)
        : m_Peer(std::string(ZV_TEST_FIXTURES) + "/peers/smtp_script.py", {scriptJson}, 120)
    {
    }

    bool Started() const { return m_Peer.Started(); }
    std::string const& Error() const { return m_Peer.Error(); }
    std::string Port() const { return m_Peer.FirstLine(); }

    // Reads reports until one after the last one found starts with prefix
    // (true), or none came within ms.
    bool WaitFor(std::string const& prefix, int ms = 30000)
    {
        for (size_t i = m_Checked; i < m_Lines.size(); ++i)
            if (m_Lines[i].rfind(prefix, 0) == 0) {
                m_Checked = i + 1;
                return true;
            }
        std::string line;
        while (m_Peer.ReadLine(line, ms)) {
            m_Lines.push_back(line);
            if (line.rfind(prefix, 0) == 0) {
                m_Checked = m_Lines.size();
                return true;
            }
        }
        return false;
    }

    // The commands the server received, in order ("EHLO VelmarckSCADA").
    std::vector<std::string> Commands() const
    {
        std::vector<std::string> commands;
        for (std::string const& line : m_Lines)
            if (line.rfind("CMD ", 0) == 0)
                commands.push_back(line.substr(4));
        return commands;
    }
    std::vector<std::string> const& Lines() const { return m_Lines; }
    std::string Describe() const
    {
        std::string text;
        for (std::string const& line : m_Lines)
            text += "\n  " + line.substr(0, 120);
        return text;
    }

private:
    ZVTestPythonPeer m_Peer;
    std::vector<std::string> m_Lines;
    size_t m_Checked = 0;
};

// aiosmtpd (fixtures/peers/smtp_server.py): STARTTLS required, on a
// certificate for "localhost" and 127.0.0.1 of a test authority made in a
// folder of its own, then AUTH PLAIN or CRAM-MD5 for User and Password.
class AiosmtpdServer {
public:
    static constexpr char const* User = "tim";
    static constexpr char const* Password = "tanstaaftanstaaf";

    // Why the server cannot run here (a test skips), else empty.
    static std::string Missing()
    {
        if (!ZVTestPythonPeer::HasModules({"aiosmtpd"}))
            return "python3-aiosmtpd is not installed";
        if (!ZVTestCertificates::Available())
            return "openssl is not installed";
        return {};
    }

    // Makes the certificates and starts the server; false with the reason.
    bool Start(std::string& error)
    {
        if (!m_Certificates.Make(m_Folder.Path(), "localhost", error))
            return false;
        m_pPeer = std::make_unique<ZVTestPythonPeer>(
            std::string(ZV_TEST_FIXTURES) + "/peers/smtp_server.py",
            std::vector<std::string>{m_Certificates.Server(), m_Certificates.ServerKey(), User, Password}, 120);
        if (m_pPeer->Started())
            return true;
        error = m_pPeer->Error();
        return false;
    }

    ZVTestCertificates const& Certificates() const { return m_Certificates; }
    ZVTestPythonPeer& Peer() { return *m_pPeer; }
    std::string Port() const { return m_pPeer->FirstLine(); }

private:
    ZVTestTempDir m_Folder;
    ZVTestCertificates m_Certificates;
    std::unique_ptr<ZVTestPythonPeer> m_pPeer;
};

// The npm package smtp-server (fixtures/peers/smtp_node_server.js, the
// package installed into the build tree the first time): STARTTLS on the
// certificate given, then AUTH with the methods given for User and
// Password; no reverse look-up of the client.
class NodeSMTPServer {
public:
    static constexpr char const* User = "tim";
    static constexpr char const* Password = "tanstaaftanstaaf";

    // The package's folder; empty with the reason (the test skips) when it
    // cannot be had here.
    static std::string Package(std::string& why)
    {
        return ZVTestNodePackage("smtp_node", "smtp-server", "smtp-server@3.21.7",
                                 "the connector is not tried against smtp-server", why);
    }

    // methods: "PLAIN,CRAM-MD5" and the like; options: "" or
    // "refuse-second-rcpt". False with the reason.
    bool Start(std::string const& package, std::string const& certificate, std::string const& key,
               std::string const& methods, std::string const& options, std::string& error)
    {
        if (!m_Process.Start({"node", std::string(ZV_TEST_FIXTURES) + "/peers/smtp_node_server.js", package,
                              certificate, key, User, Password, methods, options},
                             error, true))
            return false;
        if (m_Process.ReadLine(m_Port, 30000) && !m_Port.empty() && m_Port.find_first_not_of("0123456789") ==
                                                                        std::string::npos)
            return true;
        error = "smtp-server printed no port but '" + m_Port + "'";
        return false;
    }

    std::string const& Port() const { return m_Port; }

    // The reports up to and including "CLOSED" (the session's end), or up
    // to the last one within ms.
    std::vector<std::string> LinesUntilClosed(int ms = 30000)
    {
        std::vector<std::string> lines;
        std::string line;
        while (m_Process.ReadLine(line, ms)) {
            lines.push_back(line);
            if (line == "CLOSED")
                break;
        }
        return lines;
    }

private:
    ZVTestProcess m_Process;
    std::string m_Port;
};

// The verbs of the commands, the AUTH mechanism kept ("AUTH CRAM-MD5"); an
// answer to a challenge shows as "(response)".
inline std::vector<std::string> Verbs(std::vector<std::string> const& commands)
{
    std::vector<std::string> verbs;
    for (std::string const& command : commands) {
        if (command.rfind("AUTH ", 0) == 0)
            verbs.push_back(command.substr(0, command.find(' ', 5)));
        else if (command.find(' ') == std::string::npos && command != "DATA" && command != "QUIT" &&
                 command != "STARTTLS")
            verbs.push_back("(response)");
        else
            verbs.push_back(command.substr(0, command.find_first_of(" :")));
    }
    return verbs;
}

// A bench with the Core driver and this plug-in registered.
inline testing::AssertionResult StartBench(zv_plugin_bench::ZVTestPluginBench& bench, std::string const& tags)
{
    bench.GetDrivers().RegisterDriverType(const_cast<CDriverCore*>(GetDriverCore()));
    testing::AssertionResult loaded = bench.LoadPlugin("drv_messaging");
    if (!loaded)
        return loaded;
    return bench.Start(tags);
}

// Lets the bench's servers trust the test authority ("Certificates" below
// the working folder).
inline void TrustAuthority(zv_plugin_bench::ZVTestPluginBench& bench, std::string const& caFile)
{
    std::string const folder = bench.GetFolder() + "/Certificates";
    std::filesystem::create_directories(folder);
    std::ifstream in(caFile, std::ios::binary);
    std::ofstream(folder + "/ca.cer", std::ios::binary) << in.rdbuf();
}

// Gives the bench's tag manager a password master key (as the server does
// at start-up) and stores the tag's password under it.
// setting: the configuration text before the stored password's value (the
// other settings the tag keeps, then the password property's name).
inline testing::AssertionResult SetPassword(zv_plugin_bench::ZVTestPluginBench& bench, std::string const& tag,
                                            std::string const& password, std::string const& setting = "Password")
{
    std::string const folder = bench.GetFolder() + "/Security";
    std::filesystem::create_directories(folder);
    CTagManager& tags = bench.GetDatabase()->GetTagManager();
    tags.InitialisePasswordMasterKey(CZVFilePath(folder));
    // Clients store a password as its value encrypted under the key, in
    // Base64.
    PasswordValue value;
    if (tags.GetPasswordMasterKey() == nullptr ||
        !value.SetPassword(*tags.GetPasswordMasterKey(), true, CZVSecureWString(password.c_str())))
        return testing::AssertionFailure() << "no password master key";
    CTextOutputString stored;
    value.ToBase64String(stored);
    CClientAccessContext const admin("admin", CSecuritySettingsAccessRights::Full);
    CErrorLogToString errors;
    if (bench.GetDatabase()->SetTagConfiguration(admin, tag, setting + ":='" + stored.GetString() + "'", errors))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << errors.GetErrorLog();
}

inline std::string FromHex(std::string const& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

} // namespace smtp_test
