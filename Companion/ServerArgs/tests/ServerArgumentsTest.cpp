#include "ServerArguments.h"
#include "ServerFoldersAndSettings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "OutputLog.h"
#include "ZVCommandArguments.h"
#include "ZVTestTempDir.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

// A certificate as -partner-certificate names one (PEM).
constexpr char kPartnerCertificatePem[] =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBfDCCASGgAwIBAgIUalmtfbVzhecPSJn7h7UwZZZJr+YwCgYIKoZIzj0EAwIw\n"
    "EjEQMA4GA1UEAwwHcGFydG5lcjAgFw0yNjEyMTgwODA2NTBaGA8yMTI2MTEyNDA4\n"
    "MDY1MFowEjEQMA4GA1UEAwwHcGFydG5lcjBZMBMGByqGSM49AgEGCCqGSM49AwEH\n"
    "A0IABGQ5dRrvnXspOXq0rn4JPilNIEVNDXNvKkU6eXFSyXL3r5OamESxz1h9xc3/\n"
    "hfDcFta4/38svxl8ZcioBCzGxlyjUzBRMB0GA1UdDgQWBBTTeRX3TATRM80SLOe2\n"
    "mMQ+PCpnnjAfBgNVHSMEGDAWgBTTeRX3TATRM80SLOe2mMQ+PCpnnjAPBgNVHRMB\n"
    "Af8EBTADAQH/MAoGCCqGSM49BAMCA0kAMEYCIQDW8oZHr9HSYGszovECL71Szsqp\n"
    "TAGpV5siz5meoVZoDwIhAP/k5v1CcM2/zSEP8k4uKT81dKgRbyiWQdoK7vlYAxKN\n"
    "-----END CERTIFICATE-----\n";

bool ParseLine(std::vector<std::string> words, CServerArguments& arguments, std::string& error)
{
    std::vector<char*> argv {const_cast<char*>("scada-host")};
    for (std::string& word : words)
        argv.push_back(word.data());
    CZVCommandArguments command;
    if (!command.ReadArguments(static_cast<int>(argv.size()), argv.data())) {
        error = "invalid";
        return false;
    }
    return arguments.Parse(command, error);
}

TEST(ServerArguments, DefaultsWhenAbsent)
{
    CServerArguments arguments;
    std::string error;
    ASSERT_TRUE(ParseLine({}, arguments, error)) << error;
    EXPECT_EQ(arguments.GetServerPortNumber(), 20295);
    EXPECT_EQ(arguments.GetDriverLogLevel(), 8);
    EXPECT_FALSE(arguments.IsFlagSet(ServerArgument::ForceGuestLogon));
    EXPECT_EQ(arguments.GetServerArgumentIntegerValue(ServerArgument::ServerLogSize, 2097152), 2097152);
    std::string partnerPort;
    arguments.GetServerArgumentValue(ServerArgument::PartnerPort, partnerPort, "20295");
    EXPECT_EQ(partnerPort, "20295");
}

TEST(ServerArguments, ValuesOfEveryKind)
{
    ZVTestTempDir dir;
    std::string const partnerPem = dir.File("partner.pem");
    std::ofstream(partnerPem) << kPartnerCertificatePem;
    CServerArguments arguments;
    std::string error;
    ASSERT_TRUE(ParseLine({"-port", "0", "-loglevel", "5", "-driverloglevel", "9", "-logsize", "65536", "-guest",
                           "-newinstall", "-partner", "standby.local", "-folder", "/srv/x", "-defaults", "/srv/d",
                           "-partner-certificate", partnerPem},
                          arguments, error))
        << error;
    EXPECT_EQ(arguments.GetServerPortNumber(), 0);
    EXPECT_EQ(arguments.GetServerLogLevel(), 5);
    EXPECT_EQ(arguments.GetDriverLogLevel(), 9);
    EXPECT_EQ(arguments.GetServerArgumentIntegerValue(ServerArgument::ServerLogSize, 1), 65536);
    EXPECT_TRUE(arguments.IsFlagSet(ServerArgument::ForceGuestLogon));
    EXPECT_TRUE(arguments.IsFlagSet(ServerArgument::NewInstallDefault));
    EXPECT_FALSE(arguments.IsFlagSet(ServerArgument::OpcUaServer));
    std::string partner;
    arguments.GetServerArgumentValue(ServerArgument::PartnerServer, partner, "");
    EXPECT_EQ(partner, "standby.local");
    std::string certificate;
    arguments.GetServerArgumentValue(ServerArgument::PartnerCertificate, certificate, "");
    EXPECT_EQ(certificate, partnerPem);
    EXPECT_EQ(arguments.GetRootFolder(), "/srv/x");
    EXPECT_EQ(arguments.GetDefaultsFolder(), "/srv/d");
}

TEST(ServerArguments, BadCommandLinesAreRefused)
{
    struct Case {
        std::vector<std::string> words;
        char const* errorPart;
    };
    Case const cases[] = {
        {{"-nosuch"}, "Unknown option '-nosuch'"},
        {{"stray"}, "Unexpected argument 'stray'"},
        {{"-port"}, "needs a value"},
        {{"-port", "-guest"}, "needs a value"},
        {{"-port", "65536"}, "Bad value '65536'"},
        {{"-port", "12ab"}, "Bad value '12ab'"},
        {{"-logsize", "-1"}, "Bad value '-1' for option '-logsize'"},
        {{"-port", "-5"}, "Bad value '-5' for option '-port'"},
        {{"-opcuaport", "113832"}, "Bad value '113832' for option '-opcuaport'"},
        {{"-opcuaport", "65536"}, "Bad value '65536' for option '-opcuaport'"},
        {{"-partnerport", "abc"}, "Bad value 'abc' for option '-partnerport'"},
        {{"-partnerport", "0"}, "Bad value '0' for option '-partnerport'"},
        {{"-logsize", "99999999999999999999"}, "Bad value"},
        {{"-eventlimit", ""}, "Bad value"},
        // Each integer option takes what its setting holds.
        {{"-eventlimit", "4294967296"},
         "Bad value '4294967296' for option '-eventlimit': a whole number from 1 to 4294967295"},
        {{"-pamhelpers", "0"}, "Bad value '0' for option '-pamhelpers': a whole number from 1 to 8"},
        {{"-pamhelpers", "9"}, "Bad value '9' for option '-pamhelpers'"},
        {{"-pamservice", "a/b"}, "Bad value 'a/b' for option '-pamservice'"},
        {{"-pamservice", ""}, "Bad value '' for option '-pamservice'"},
        {{"-opcualoglevel", "101"}, "Bad value '101' for option '-opcualoglevel'"},
        {{"-logon-bound", "2147483648"}, "Bad value '2147483648' for option '-logon-bound'"},
        {{"-links-before-logon", "4294967296"}, "Bad value '4294967296' for option '-links-before-logon'"},
        {{"-links-before-logon-per-address", "4294967296"}, "Bad value '4294967296'"},
        {{"-sql-statements-per-link", "0"},
         "Bad value '0' for option '-sql-statements-per-link': a whole number from 1 to 4294967295"},
        {{"-sql-statements", "4294967296"}, "Bad value '4294967296' for option '-sql-statements'"},
        {{"-driverloglevel", "101"}, "Bad value '101' for option '-driverloglevel'"},
        // The pass phrase is taken from a file only.
        {{"-passphrase", "secret"}, "Unknown option '-passphrase'"},
        // A partner certificate that cannot be read, or a file without one
        // (the server's key named in its place), would leave the server
        // running without ever accepting its partner.
        {{"-partner-certificate", "/nonexistent/partner.cer"},
         "Cannot read the certificate file '/nonexistent/partner.cer': No such file or directory (option "
         "'-partner-certificate')"},
        {{"-partner-certificate", "/"}, "Is a directory (option '-partner-certificate')"},
        {{"-partner-certificate", "@KEY"}, "holds no certificate (PEM, \"BEGIN CERTIFICATE\"): it holds a private key"},
        {{"-partner-certificate", "@EMPTY"}, "holds no certificate"},
    };
    ZVTestTempDir dir;
    std::ofstream(dir.File("partner.key")) << "-----BEGIN PRIVATE KEY-----\n"
                                              "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQg\n"
                                              "-----END PRIVATE KEY-----\n";
    std::ofstream(dir.File("empty.cer")) << "";
    for (Case c : cases) {
        for (std::string& word : c.words)
            word = word == "@KEY" ? dir.File("partner.key") : word == "@EMPTY" ? dir.File("empty.cer") : word;
        CServerArguments arguments;
        std::string error;
        EXPECT_FALSE(ParseLine(c.words, arguments, error)) << c.words[0];
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << c.words[0] << ": " << error;
    }
}

// The ends of each integer option's range are taken as given.
TEST(ServerArguments, TheEndsOfEachRangeAreTaken)
{
    struct Case {
        char const* option;
        ServerArgument id;
        int64_t value;
    };
    Case const cases[] = {
        {"-eventlimit", ServerArgument::EventLogRecordLimit, 1},
        {"-eventlimit", ServerArgument::EventLogRecordLimit, 4294967295},
        {"-pamhelpers", ServerArgument::PamHelpers, 1},
        {"-pamhelpers", ServerArgument::PamHelpers, 8},
        {"-logon-bound", ServerArgument::LogonBoundSeconds, 0},
        {"-logon-bound", ServerArgument::LogonBoundSeconds, 2147483647},
        {"-links-before-logon", ServerArgument::LinksBeforeLogon, 4294967295},
        {"-links-before-logon-per-address", ServerArgument::LinksBeforeLogonPerAddress, 4294967295},
        {"-sql-statements-per-link", ServerArgument::SqlStatementsPerLink, 1},
        {"-sql-statements", ServerArgument::SqlStatements, 4294967295},
        {"-opcualoglevel", ServerArgument::OpcUaLogLevel, 100},
        {"-logsize", ServerArgument::ServerLogSize, INT64_MAX},
    };
    for (Case const& c : cases) {
        CServerArguments arguments;
        std::string error;
        ASSERT_TRUE(ParseLine({c.option, std::to_string(c.value)}, arguments, error)) << c.option << ": " << error;
        EXPECT_EQ(arguments.GetServerArgumentIntegerValue(c.id, -1), c.value) << c.option;
    }
}

TEST(ServerArguments, HelpStopsReadingAndListsOptions)
{
    CServerArguments arguments;
    std::string error;
    ASSERT_TRUE(ParseLine({"-help", "-nosuch"}, arguments, error));
    EXPECT_TRUE(arguments.IsHelpRequested());
    std::string const usage = CServerArguments::GetUsageText();
    for (char const* part : {"-passphrase-file", "-folder", "-port", "Configuration/", "Logs/"})
        EXPECT_NE(usage.find(part), std::string::npos) << part;
}

// The layout in -help names the files the server reads and writes: the
// text rights file (the binary one is read once, to convert it), the
// OPC UA trust folders, and the installation defaults, which the operator
// provides.
TEST(ServerArguments, HelpNamesTheFilesTheServerUses)
{
    std::string const usage = CServerArguments::GetUsageText();
    for (char const* part : {"user-rights.conf", "OpcUATrusted/", "OpcUARejected/", "DefaultForNewInstall.zvsbak",
                             "velmarck-scada", "ZVServer.cer", "OpcUAServer.cer", "SecureFieldKey.zvdat"})
        EXPECT_NE(usage.find(part), std::string::npos) << part << "\n" << usage;
    EXPECT_EQ(usage.find("Rights.zvusr)"), std::string::npos) << usage;
}

// The pass phrase file: only a regular file of mode 0600 is read, never
// through a link, and only its first line is the phrase.
TEST(ServerArguments, PassPhraseFileMustBePrivate)
{
    ZVTestTempDir dir;
    std::string const file = dir.File("phrase");
    std::ofstream(file) << "open sesame\nsecond line\n";
    ASSERT_EQ(symlink(file.c_str(), dir.File("link").c_str()), 0);
    struct Case {
        mode_t mode;
        std::string path;
        bool accepted;
    };
    Case const cases[] = {
        {0600, file, true},
        {0644, file, false},
        {0640, file, false},
        {0400, file, false},
        {0600, dir.File("link"), false},
        {0600, dir.Path(), false},
        {0600, dir.File("missing"), false},
    };
    for (Case const& c : cases) {
        ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
        CServerArguments arguments;
        std::string error;
        bool const parsed = ParseLine({"-passphrase-file", c.path}, arguments, error);
        EXPECT_EQ(parsed, c.accepted) << c.path << " " << std::oct << c.mode << ": " << error;
        if (!parsed)
            continue;
        CZVSecureWString phrase;
        arguments.GetServerArgumentValue(ServerArgument::PassPhrase, phrase, CZVSecureWString());
        EXPECT_STREQ(phrase.Get(), "open sesame");
        // Never handed out as plain text.
        std::string plain = "unset";
        arguments.GetServerArgumentValue(ServerArgument::PassPhrase, plain, "");
        EXPECT_EQ(plain, "");
    }
}

TEST(ServerArguments, LogArgumentsHidesTheSecret)
{
    ZVTestTempDir dir;
    std::string const file = dir.File("phrase");
    std::ofstream(file) << "open sesame";
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    CServerArguments arguments;
    std::string error;
    ASSERT_TRUE(ParseLine({"-passphrase-file", file, "-partner", "standby", "-guest"}, arguments, error)) << error;
    COutputLogToString log;
    arguments.LogArguments(&log);
    std::string const& text = log.GetOutputLog();
    EXPECT_EQ(text.find("open sesame"), std::string::npos) << text;
    EXPECT_NE(text.find("[26] -passphrase-file ********"), std::string::npos) << text;
    EXPECT_NE(text.find("[24] -partner standby"), std::string::npos) << text;
    EXPECT_NE(text.find("[4] -guest"), std::string::npos) << text;
    EXPECT_NE(text.find("-port 20295"), std::string::npos) << text;
}

TEST(ServerFoldersAndSettings, CreatesTheLayoutBelowTheRoot)
{
    ZVTestTempDir dir;
    std::string const root = dir.File("root");
    CServerArguments arguments;
    std::string error;
    ASSERT_TRUE(ParseLine({"-folder", root}, arguments, error)) << error;
    ServerFoldersAndSettings folders;
    COutputLogToString log;
    ASSERT_TRUE(folders.InitFoldersAndSettings(arguments, log)) << log.GetOutputLog();
    EXPECT_EQ(folders.GetConfigurationFolder(), root + "/Configuration");
    EXPECT_EQ(folders.GetDatabaseWorkingFolder(), folders.GetConfigurationFolder());
    EXPECT_EQ(folders.GetRightsFilePath(), root + "/Security/user-rights.conf");
    EXPECT_EQ(folders.GetServerLogFilePath("ServerStartSummary.log"), root + "/Logs/ServerStartSummary.log");
    EXPECT_EQ(folders.GetInstallationDefaultsFolder(), root + "/Defaults");
    for (std::string const& folder :
         {folders.GetConfigurationFolder(), folders.GetHistoricDataFolder(), folders.GetDriverLogFolder(),
          folders.GetCertificatesFolder(), folders.GetEventLogFolder(), folders.GetServerLogFolder(),
          folders.GetServerFolder()}) {
        struct stat info {};
        EXPECT_TRUE(stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) << folder;
    }
}

TEST(ServerFoldersAndSettings, AFolderThatCannotBeMadeFails)
{
    ZVTestTempDir dir;
    // A file where the root's parent folder should be.
    std::ofstream(dir.File("file")) << "x";
    CServerArguments arguments;
    std::string error;
    ASSERT_TRUE(ParseLine({"-folder", dir.File("file") + "/root"}, arguments, error));
    ServerFoldersAndSettings folders;
    COutputLogToString log;
    EXPECT_FALSE(folders.InitFoldersAndSettings(arguments, log));
    EXPECT_NE(log.GetOutputLog().find("Cannot create the folder"), std::string::npos) << log.GetOutputLog();
}

}  // namespace ZV_TEST_FILE_ID
