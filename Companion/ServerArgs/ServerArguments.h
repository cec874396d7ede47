#pragma once

// The server's parsed command line. Options take the form "-name value"
// (flags have no value); each numbered ServerArgument has one option, and a
// few options hold settings of their own (folder, ports, log levels,
// defaults folder). The pass phrase is never taken from the command line: it
// is read from the file "-passphrase-file" names, which must be a regular
// file of mode 0600, so that it shows neither in the process list nor in a
// shell history.
#include <cstdint>
#include <map>
#include <string>

#include "ServerArgsExport.h"
#include "ServerArgument.h"
#include "ZVSecureWString.h"

class COutputLog;
class CZVCommandArguments;

class SERVER_ARGS_API CServerArguments {
public:
    static constexpr int DefaultServerPort = 20295;
    static constexpr int DefaultServerLogLevel = 2;
    static constexpr int DefaultDriverLogLevel = 8;
    // The largest log level an option takes.
    static constexpr int MaxLogLevel = 100;
    // Password checks side by side (-pamhelpers): the logon check pool's
    // threads.
    static constexpr int MaxPamHelpers = 8;

    CServerArguments() = default;

    // Reads every argument. False with a message in error at the first
    // unknown option, missing or malformed value, value its setting cannot
    // hold, or unreadable pass-phrase file; "-help" sets the help flag and stops reading.
    bool Parse(CZVCommandArguments const& arguments, std::string& error);
    bool IsHelpRequested() const { return m_bHelp; }
    // The options and the folder layout, for "-help" and usage errors.
    static std::string GetUsageText();

    bool IsFlagSet(ServerArgument id) const;
    // The value, or the default when the argument is absent.
    int64_t GetServerArgumentIntegerValue(ServerArgument id, int64_t defaultValue) const;
    void GetServerArgumentValue(ServerArgument id, std::string& value, std::string const& defaultValue) const;
    void GetServerArgumentValue(ServerArgument id, CZVSecureWString& value,
                                CZVSecureWString const& defaultValue) const;
    // 0 lets the system pick the port.
    int GetServerPortNumber() const { return m_ServerPort; }
    int GetServerLogLevel() const { return m_ServerLogLevel; }
    int GetDriverLogLevel() const { return m_DriverLogLevel; }
    // "-folder": empty when not given.
    std::string const& GetRootFolder() const { return m_RootFolder; }
    // "-defaults": empty when not given.
    std::string const& GetDefaultsFolder() const { return m_DefaultsFolder; }
    // "-pamfolder": empty when not given (the system's PAM folder).
    std::string const& GetPamConfigurationFolder() const { return m_PamFolder; }
    // "-pamservice": empty when not given (velmarck-scada).
    std::string const& GetPamServiceName() const { return m_PamService; }

    // One line per argument given and per setting; secrets as "********".
    void LogArguments(COutputLog* log) const;

private:
    struct Value {
        std::string m_Text;
        CZVSecureWString m_Secret;
        bool m_IsSecret = false;
    };

    bool ReadPassPhraseFile(std::string const& path, std::string& error);
    // True when the file can be read and holds a PEM certificate; else
    // false with the reason, naming the file, in error.
    static bool CertificateFileHoldsCertificate(std::string const& path, std::string& error);

    std::map<ServerArgument, Value> m_Values;
    int m_ServerPort = DefaultServerPort;
    int m_ServerLogLevel = DefaultServerLogLevel;
    int m_DriverLogLevel = DefaultDriverLogLevel;
    std::string m_RootFolder;
    std::string m_DefaultsFolder;
    std::string m_PamFolder;
    std::string m_PamService;
    bool m_bHelp = false;
};
