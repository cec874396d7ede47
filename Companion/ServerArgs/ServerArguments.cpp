/*
 * Turns the command line of the server program into values that the server reads by ServerArgument
 * id. Parse looks each option up in kOptions, checks its value by Kind and stores it, either in
 * m_Values under its id or in a member of its own. The getters work on m_Values and fall back to
 * the caller's default, so Parse has to run first. Files named by options are opened while
 * parsing, so an unusable one ends the parse with an error text. The pass phrase is marked as
 * secret, which keeps it out of the plain text getter and the log.
 */
#include "ServerArguments.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "OutputLog.h"
#include "ZVCommandArguments.h"
#include "ZVRegularFile.h"

namespace {

// Decides whether an option takes a value, how the value is checked and where it is stored. Port
// and ListenPort accept the same numbers, but the first goes to m_ServerPort and the second to
// m_Values. A new kind needs a case in Parse and, where they apply, an entry in IsNumbered and
// TakesNumber.
enum class Kind {
    Flag,
    Integer,
    Text,
    PassPhraseFile,
    CertificateFile,
    Port,
    ListenPort,
    PortNumber,
    ServerLogLevel,
    DriverLogLevel,
    Folder,
    Defaults,
    PamFolder,
    PamService,
    Help
};

struct Option {
    char const* m_Name;
    Kind m_Kind;
    ServerArgument m_Id;
    // Starts with the placeholder of the value, such as "N"; a flag starts with blanks instead.
    // The usage text prints it right after the option's name.
    char const* m_Help;
    // The values an Integer option takes: what the setting it feeds can hold,
    // so that no value is cut or clamped without a word.
    int64_t m_Low = 0;
    // Rows that give no bounds take any number from 0 up to the largest 64-bit one.
    int64_t m_High = std::numeric_limits<int64_t>::max();
};

// These are 4294967295 and 2147483647. The help texts spell the same numbers out, so a changed
// bound needs a changed text.
constexpr int64_t kLargestUnsigned32 = std::numeric_limits<uint32_t>::max();
constexpr int64_t kLargestSigned32 = std::numeric_limits<int32_t>::max();

// The id matters only for the numbered kinds (IsNumbered).
constexpr Option kOptions[] = {
    {"folder", Kind::Folder, ServerArgument::PassPhrase, "ROOT  root folder of every server folder"},
    {"port", Kind::Port, ServerArgument::PassPhrase, "N  native server port, 1-65535 (20295; 0: the system picks)"},
    {"loglevel", Kind::ServerLogLevel, ServerArgument::PassPhrase, "N  log level of the client links (2)"},
    {"driverloglevel", Kind::DriverLogLevel, ServerArgument::PassPhrase,
     "N  driver log level (8; above 7 events are also written to the server log)"},
    {"logsize", Kind::Integer, ServerArgument::ServerLogSize, "BYTES  total size of the server log files (2097152)"},
    {"eventlimit", Kind::Integer, ServerArgument::EventLogRecordLimit,
     "N  record limit of the event log, 1-4294967295 (5000)", 1, kLargestUnsigned32},
    {"sqllimit", Kind::Integer, ServerArgument::SqlCommandLimit, "N  SQL command limit (26214400)"},
    {"location", Kind::Text, ServerArgument::Location, "TEXT  the server's location"},
    {"guest", Kind::Flag, ServerArgument::ForceGuestLogon, "  always allow guest logon"},
    {"recordfailedpassword", Kind::Flag, ServerArgument::RecordFailedLoginPassword,
     "  record failed logons with a password field (always shown as ********)"},
    {"allow-cleartext-logon", Kind::Flag, ServerArgument::AllowCleartextLogon,
     "  accept user names and passwords on links without TLS (old clients)"},
    {"newinstall", Kind::Flag, ServerArgument::NewInstallDefault,
     "  without a configuration, start from the new-installation default"},
    {"opcua", Kind::Flag, ServerArgument::OpcUaServer, "  run the OPC UA server"},
    {"opcuaport", Kind::ListenPort, ServerArgument::OpcUaPort,
     "N  OPC UA server port, 1-65535 (20296; 0: the system picks)"},
    {"opcuaweak", Kind::Flag, ServerArgument::OpcUaWeakSecurity, "  allow the OPC UA server's weak security"},
    {"opcualoglevel", Kind::Integer, ServerArgument::OpcUaLogLevel, "N  OPC UA server log level, 0-100 (2)", 0,
     CServerArguments::MaxLogLevel},
    // OPC UA client certificates
    {"opcuaautoaccept", Kind::Flag, ServerArgument::OpcUaAutoAccept,
     "  trust OPC UA client certificates not seen before (each logged as a warning)"},
    // Links that have not logged on
    {"logon-bound", Kind::Integer, ServerArgument::LogonBoundSeconds,
     "SECONDS  close a link that has not logged on this long after connecting, 0-2147483647 (60; 0: never)", 0,
     kLargestSigned32},
    {"links-before-logon", Kind::Integer, ServerArgument::LinksBeforeLogon,
     "N  links not logged on, per server: when N are open, each new connection closes the oldest of "
     "the address with the most of them, one whose logon is under way or whose address logged on lately last; "
     "a link whose password is being checked is spared, and a newcomer is refused only when every such link is "
     "one, 0-4294967295 (1000; 0: no limit)",
     0, kLargestUnsigned32},
    {"links-before-logon-per-address", Kind::Integer, ServerArgument::LinksBeforeLogonPerAddress,
     "N  refuse connections from an address while N links from it have not logged on, 0-4294967295 (64; 0: no "
     "limit)",
     0, kLargestUnsigned32},
    // SQL statements that native links keep
    {"sql-statements-per-link", Kind::Integer, ServerArgument::SqlStatementsPerLink,
     "N  SQL statements one native link keeps prepared (until SQL Drop or the link closes); a Prepare past them "
     "is refused, 1-4294967295 (1000)",
     1, kLargestUnsigned32},
    {"sql-statements", Kind::Integer, ServerArgument::SqlStatements,
     "N  SQL statements all native links keep prepared together; a Prepare past them is refused, 1-4294967295 "
     "(20000)",
     1, kLargestUnsigned32},
    {"partner", Kind::Text, ServerArgument::PartnerServer, "HOST  redundancy partner server"},
    {"partnerport", Kind::PortNumber, ServerArgument::PartnerPort, "PORT  redundancy partner port, 1-65535 (20295)"},
    {"passphrase-file", Kind::PassPhraseFile, ServerArgument::PassPhrase,
     "FILE  fail-over pass phrase, read from a file of mode 0600"},
    // Redundancy partner certificate
    {"partner-certificate", Kind::CertificateFile, ServerArgument::PartnerCertificate,
     "FILE  the partner server's certificate (PEM); the partner link trusts only it"},
    {"defaults", Kind::Defaults, ServerArgument::PassPhrase, "DIR  installation defaults folder (ROOT/Defaults), read by -newinstall"},
    {"pamfolder", Kind::PamFolder, ServerArgument::PassPhrase,
     "DIR  folder the PAM service file is written to (/etc/pam.d)"},
    {"pamservice", Kind::PamService, ServerArgument::PassPhrase,
     "NAME  PAM service that checks passwords (velmarck-scada; no '/')"},
    {"pamhelpers", Kind::Integer, ServerArgument::PamHelpers,
     "N  password checks side by side, each in a PAM helper process of its own, 1-8 (8)", 1,
     CServerArguments::MaxPamHelpers},
    {"help", Kind::Help, ServerArgument::PassPhrase, "  show this text"},
};

// True for the kinds whose value is kept in m_Values under the row's id. The other rows carry
// PassPhrase as a filler id. Without this test LogArguments, which keeps the last match, would
// print the pass phrase entry under the name "help".
bool IsNumbered(Kind kind)
{
    return kind == Kind::Flag || kind == Kind::Integer || kind == Kind::Text || kind == Kind::PassPhraseFile ||
           kind == Kind::CertificateFile ||
           kind == Kind::ListenPort || kind == Kind::PortNumber;
}

// Tells Parse for which options an argument such as "-5" is a negative number and not the next
// option.
bool TakesNumber(Kind kind)
{
    return kind == Kind::Integer || kind == Kind::Port || kind == Kind::ListenPort || kind == Kind::PortNumber ||
           kind == Kind::ServerLogLevel || kind == Kind::DriverLogLevel;
}

// Finds the row by its exact name, upper and lower case distinct, without the leading dash. The
// result points into the constant table, so nobody frees it; null means an unknown option.
Option const* FindOption(std::string const& name)
{
    for (Option const& option : kOptions)
        if (name == option.m_Name)
            return &option;
    return nullptr;
}

// A whole decimal number in [low, high].
bool ParseInteger(std::string const& text, int64_t low, int64_t high, int64_t& value)
{
    // strtoll reads an empty text as 0 and reports no error, so it has to be caught first.
    if (text.empty())
        return false;
    // strtoll sets errno on overflow but does not reset it on success; an old error would make a
    // good number fail.
    errno = 0;
    char* end = nullptr;
    long long const parsed = std::strtoll(text.c_str(), &end, 10);
    // The check of end refuses trailing text, such as "12x", and errno catches numbers beyond 64
    // bits. On failure the caller's value is left untouched.
    if (errno != 0 || end == nullptr || *end != '\0' || parsed < low || parsed > high)
        return false;
    value = parsed;
    return true;
}

// Has a fixed length, so the log does not show how long the secret is.
constexpr char kSecretText[] = "********";

}  // namespace

// Takes the arguments in order and stops at the first error, with its text in error; what was
// stored before it stays. An option that is given twice keeps the later value.
bool CServerArguments::Parse(CZVCommandArguments const& arguments, std::string& error)
{
    while (CZVCommandArguments::CommandArgument const* argument = arguments.GetNextArgument()) {
        if (!argument->m_IsOption) {
            error = "Unexpected argument '" + argument->m_Text + "'";
            return false;
        }
        Option const* option = FindOption(argument->m_Text);
        if (option == nullptr) {
            error = "Unknown option '-" + argument->m_Text + "'";
            return false;
        }
        // Help ends the parse with success at once, so arguments after it are not checked. An
        // error before it is still reported.
        if (option->m_Kind == Kind::Help) {
            m_bHelp = true;
            return true;
        }
        if (option->m_Kind == Kind::Flag) {
            // The entry itself is the flag: its text stays empty, and IsFlagSet just looks whether
            // it exists.
            m_Values[option->m_Id] = Value {};
            continue;
        }
        CZVCommandArguments::CommandArgument const* value = arguments.GetNextArgument();
        // A value may not look like an option: "-port -guest" is a missing
        // value; "-port -5" is a negative number, refused as a bad value.
        bool const negative = value != nullptr && value->m_IsOption && TakesNumber(option->m_Kind) &&
                              !value->m_Text.empty() && value->m_Text[0] >= '0' && value->m_Text[0] <= '9';
        if (value == nullptr || (value->m_IsOption && !negative)) {
            error = std::string("Option '-") + option->m_Name + "' needs a value";
            return false;
        }
        int64_t number = 0;
        // The dash was split off as an option mark, so it is put back. "-port -5" arrives as
        // option "5", becomes "-5" again and fails the range check, and the message shows what the
        // user typed.
        std::string const text = negative ? "-" + value->m_Text : value->m_Text;
        std::string const badValue = std::string("Bad value '") + text + "' for option '-" + option->m_Name + "'";
        switch (option->m_Kind) {
        case Kind::Integer:
            if (!ParseInteger(text, option->m_Low, option->m_High, number)) {
                error = badValue + ": a whole number from " + std::to_string(option->m_Low) + " to " +
                        std::to_string(option->m_High);
                return false;
            }
            // Stores the number as written back from its parsed form, so "007" is kept as "7".
            // GetServerArgumentIntegerValue parses this text again.
            m_Values[option->m_Id].m_Text = std::to_string(number);
            break;
        case Kind::Text:
            m_Values[option->m_Id].m_Text = text;
            break;
        case Kind::PassPhraseFile:
            // Stores the phrase itself, because it belongs in the secure string and not in m_Text;
            // error is already set when it fails.
            if (!ReadPassPhraseFile(text, error))
                return false;
            break;
        case Kind::CertificateFile:
            // A certificate file that cannot be read, or holds none (the key
            // file named in its place), would leave the server running
            // without ever accepting its partner: the start ends here.
            if (!CertificateFileHoldsCertificate(text, error)) {
                error += " (option '-" + std::string(option->m_Name) + "')";
                return false;
            }
            // Keeps the path; the certificate that was decoded for the check is not stored.
            m_Values[option->m_Id].m_Text = text;
            break;
        case Kind::Port:
            if (!ParseInteger(text, 0, 65535, number)) {
                error = badValue + ": a port number 1-65535, or 0 for one the system picks";
                return false;
            }
            // The range check above makes the cast to int lossless.
            m_ServerPort = static_cast<int>(number);
            break;
        case Kind::ListenPort:
        case Kind::PortNumber:
            // 0 makes sense for a port the server opens itself, where the system can pick one. The
            // partner's port must be a real number, so its range starts at 1.
            if (option->m_Kind == Kind::ListenPort ? !ParseInteger(text, 0, 65535, number)
                                                   : !ParseInteger(text, 1, 65535, number)) {
                error = badValue + (option->m_Kind == Kind::ListenPort
                                        ? ": a port number 1-65535, or 0 for one the system picks"
                                        : ": a port number 1-65535");
                return false;
            }
            m_Values[option->m_Id].m_Text = std::to_string(number);
            break;
        case Kind::ServerLogLevel:
        case Kind::DriverLogLevel:
            if (!ParseInteger(text, 0, MaxLogLevel, number)) {
                error = badValue + ": a whole number from 0 to " + std::to_string(MaxLogLevel);
                return false;
            }
            (option->m_Kind == Kind::ServerLogLevel ? m_ServerLogLevel : m_DriverLogLevel) = static_cast<int>(number);
            break;
        case Kind::Folder:
            // Folder names are taken as given and not looked up here; an empty one is logged as
            // the default.
            m_RootFolder = text;
            break;
        case Kind::Defaults:
            m_DefaultsFolder = text;
            break;
        case Kind::PamFolder:
            m_PamFolder = text;
            break;
        case Kind::PamService:
            // The name selects a file in the PAM folder.
            if (text.empty() || text.find('/') != std::string::npos) {
                // A name such as "../x" would lead to a file outside that folder.
                error = badValue + ": a PAM service name, not empty and without '/'";
                return false;
            }
            m_PamService = text;
            break;
        // Both were dealt with before the switch. Naming them here, with no default case, lets the
        // compiler warn when a new kind is not handled.
        case Kind::Flag:
        case Kind::Help:
            break;
        }
    }
    return true;
}

// Reads the file into memory and tries to decode one PEM certificate from it. This proves that a
// certificate is there, and says nothing about its dates, its name or who issued it. Blocks of
// other types before it are skipped, so a file with a key and a certificate passes.
bool CServerArguments::CertificateFileHoldsCertificate(std::string const& path, std::string& error)
{
    int const fd = ZVRegularFile::Open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        error = "Cannot read the certificate file '" + path + "': " + ZVRegularFile::ErrorText(errno);
        return false;
    }
    std::string text;
    char buffer[4096];
    // Holds the result of the last read: 0 at the end of the file, negative on an error, positive
    // when the size limit ended the loop. Just the negative case skips the decoding below; a
    // larger file is judged by its first megabyte or so.
    ssize_t n = 0;
    // A certificate is a few kilobytes; a file far larger is not one.
    while (text.size() < 1024 * 1024 && (n = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    close(fd);
    // The BIO reads straight from text without a copy, so text must stay unchanged until BIO_free.
    // The size limit in the loop keeps the length well within int.
    BIO* bio = n >= 0 ? BIO_new_mem_buf(text.data(), static_cast<int>(text.size())) : nullptr;
    X509* certificate = bio != nullptr ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
    bool const holds = certificate != nullptr;
    // Both free functions accept null, so the failure paths need no branch of their own.
    X509_free(certificate);
    BIO_free(bio);
    // A failed decode leaves entries in this thread's OpenSSL error queue, where a later TLS call
    // could take them for its own.
    ERR_clear_error();
    // Naming the key file by mistake is easy, so the message says when the text has a private key
    // in it. The search also matches "RSA PRIVATE KEY" and "ENCRYPTED PRIVATE KEY" headers.
    if (!holds)
        error = "The file '" + path + "' holds no certificate (PEM, \"BEGIN CERTIFICATE\")" +
                (text.find("PRIVATE KEY") != std::string::npos ? ": it holds a private key" : "");
    return holds;
}

// Takes the first line of the file as the pass phrase and stores it in m_Values. The entry is
// written after all checks have passed, so a failure leaves an earlier one as it was.
bool CServerArguments::ReadPassPhraseFile(std::string const& path, std::string& error)
{
    // O_NOFOLLOW and fstat on the opened file: the mode checked is the mode
    // of the file read, not of whatever a link or a later rename points at.
    int const fd = ZVRegularFile::Open(path.c_str(), O_RDONLY | O_NOFOLLOW);
    if (fd < 0) {
        error = "Cannot open the pass-phrase file '" + path + "': " + ZVRegularFile::ErrorText(errno);
        return false;
    }
    struct stat info {};
    // The mask 07777 includes the set-id and sticky bits, so the mode must be exactly 0600; even
    // the stricter 0400 is refused. The owner is compared with the effective user, the one whose
    // rights the process uses to open files.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & 07777) != 0600 ||
        info.st_uid != geteuid()) {
        close(fd);
        error = "The pass-phrase file '" + path + "' must be a regular file of this user with mode 0600";
        return false;
    }
    CZVSecureWString secret;
    char byte = 0;
    ssize_t n = 0;
    // Reads byte by byte straight into the secure string, so the phrase does not pass through a
    // plain buffer. Either line end stops it, so "abc" with a Windows line end gives "abc"; blanks
    // are kept. An empty first line gives an empty phrase, which is stored as such.
    while ((n = read(fd, &byte, 1)) == 1 && byte != '\n' && byte != '\r')
        secret.Append(byte);
    // When the file ends without a line end, byte still holds the last character of the phrase.
    byte = 0;
    close(fd);
    // n is the result of the last read: 1 at a line end, 0 at the end of the file, negative on an
    // error. After an error the part read so far is dropped.
    if (n < 0) {
        error = "Cannot read the pass-phrase file '" + path + "'";
        return false;
    }
    Value& value = m_Values[ServerArgument::PassPhrase];
    // The mark steers the readers: the plain text getter returns its default for such an entry,
    // and the log prints the fixed mask.
    value.m_IsSecret = true;
    value.m_Secret = secret;
    return true;
}

// Lists the options from kOptions in table order, so a new row shows up by itself. The part on
// folders is fixed text and has to be kept in step with the server by hand.
std::string CServerArguments::GetUsageText()
{
    std::string text = "Usage: scada-host [options]\nOptions:\n";
    for (Option const& option : kOptions)
        text += std::string("  -") + option.m_Name + " " + option.m_Help + "\n";
    text +=
        "Below ROOT (default: $HOME/.velmarckscadaserver; its parent must exist), made by the server when missing:\n"
        "  Configuration/   configuration (Server.zvdbc, LastGoodServer.zvdbc), run-time data (Data.zvdat),\n"
        "                   tag files; Certificates/ (made by the operator): what drivers' TLS links trust\n"
        "    HistoricData/  historic data\n"
        "    DriverLogs/    driver log files\n"
        "  Security/        rights file (user-rights.conf, written with the defaults when missing; an older\n"
        "                   Rights.zvusr is converted once), password key (SecureFieldKey.zvdat)\n"
        "    Certificates/  OpcUATrusted/ and OpcUARejected/: OPC UA client certificates (with -opcua)\n"
        "  EventLog/        event log store\n"
        "  Logs/            server log files (ZVServer_NNN.log) and ServerStartSummary.log\n"
        "  Server/          Certificates/: the server's own certificates (ZVServer.cer, with -opcua\n"
        "                   OpcUAServer.cer) and keys\n"
        "  scada-host.lock  held while a server runs on ROOT\n"
        "Folders are the owner's alone (0700). Only Logs/, EventLog/, Configuration/HistoricData/ and\n"
        "Configuration/DriverLogs/ may be symbolic links (owned by root or the server's user) to a folder\n"
        "elsewhere; a link in place of another folder below ROOT ends the start. A folder the server writes\n"
        "into that is replaced while it runs (by a link or another folder) is never written into, and the\n"
        "stop names it (exit code 3).\n"
        "Made by the operator, never by the server:\n"
        "  Defaults/        (or -defaults DIR) DefaultForNewInstall.zvsbak, the configuration text a\n"
        "                   -newinstall start without a configuration loads (else the installed one;\n"
        "                   a -defaults DIR without it ends the start)\n"
        "Outside ROOT: the PAM service file velmarck-scada (or -pamservice) in /etc/pam.d (or -pamfolder),\n"
        "written at start when missing; without it password logons are refused and only the guest may\n"
        "log on.\n";
    return text;
}

// Tests whether the option was given at all, so it also returns true for an option that carries a
// value.
bool CServerArguments::IsFlagSet(ServerArgument id) const { return m_Values.count(id) != 0; }

// Returns the default when the option was not given, and also when its text is not a number from 0
// up. That covers flags and the secret, whose text is empty. An explicit 0 is returned as 0.
int64_t CServerArguments::GetServerArgumentIntegerValue(ServerArgument id, int64_t defaultValue) const
{
    auto const found = m_Values.find(id);
    int64_t value = 0;
    if (found == m_Values.end() || !ParseInteger(found->second.m_Text, 0, std::numeric_limits<int64_t>::max(), value))
        return defaultValue;
    return value;
}

// An option that was given wins even with an empty text; the default is for a missing one. For the
// pass phrase this overload returns the default without any sign that one was set.
void CServerArguments::GetServerArgumentValue(ServerArgument id, std::string& value,
                                              std::string const& defaultValue) const
{
    auto const found = m_Values.find(id);
    // A secret is never handed out as plain text.
    value = found == m_Values.end() || found->second.m_IsSecret ? defaultValue : found->second.m_Text;
}

// The overload that hands out the pass phrase, which needs a secure string to receive it. A plain
// text option is converted, so the caller need not know how the value was stored.
void CServerArguments::GetServerArgumentValue(ServerArgument id, CZVSecureWString& value,
                                              CZVSecureWString const& defaultValue) const
{
    auto const found = m_Values.find(id);
    if (found == m_Values.end())
        value = defaultValue;
    else if (found->second.m_IsSecret)
        value = found->second.m_Secret;
    else
        value = found->second.m_Text;
}

// Writes the settings in use to the log, or does nothing without one. The folder, the port and
// both log levels are printed even when they were not given, so their defaults are on record; the
// rest appears just when set.
void CServerArguments::LogArguments(COutputLog* log) const
{
    if (log == nullptr)
        return;
    log->Print("Server arguments:");
    log->Print("    -folder %s", m_RootFolder.empty() ? "(default)" : m_RootFolder.c_str());
    log->Print("    -port %d", m_ServerPort);
    log->Print("    -loglevel %d", m_ServerLogLevel);
    log->Print("    -driverloglevel %d", m_DriverLogLevel);
    if (!m_DefaultsFolder.empty())
        log->Print("    -defaults %s", m_DefaultsFolder.c_str());
    if (!m_PamFolder.empty())
        log->Print("    -pamfolder %s", m_PamFolder.c_str());
    if (!m_PamService.empty())
        log->Print("    -pamservice %s", m_PamService.c_str());
    for (auto const& [id, value] : m_Values) {
        // Stays "?" for an id that has no numbered row in the table, so the entry is still logged
        // with its number.
        char const* name = "?";
        for (Option const& option : kOptions)
            if (option.m_Id == id && IsNumbered(option.m_Kind))
                name = option.m_Name;
        // Goes by the mark on the entry and not by the id, so another secret option would be
        // masked with no change here. A flag prints its name and an empty value.
        if (value.m_IsSecret)
            log->Print("    [%d] -%s %s", static_cast<int>(id), name, kSecretText);
        else
            log->Print("    [%d] -%s %s", static_cast<int>(id), name, value.m_Text.c_str());
    }
}
