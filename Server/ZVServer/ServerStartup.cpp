// The server object's lifecycle: arguments, log, start, configuration
// files, TCP servers, start-up summary, security changes and stop.
#include "Server.h"
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <limits>
#include <system_error>
#include <vector>
#include <string>

#include "BinaryOutputBuffer.h"
#include "CertificateAndKey.h"
#include "ClientRequestFactory.h"
#include "ConfigurationLock.h"
#include "DamagedFilePath.h"
#include "Database.h"
#include "DriverManager.h"
#include "EventLogStore.h"
#include "EventThread.h"
#include "HistoricDataIndex.h"
#include "OpenSSLContext.h"
#include "OpcUAServer.h"
#include "OpenSSLBase.h"
#include "OutputLogToFile.h"
#include "PasswordMasterKey.h"
#include "RenameJournal.h"
#include "ServerModule.h"
#include "ServerStateManager.h"
#include "StoredFileCheck.h"
#include "TagDatabaseSummary.h"
#include "TagManager.h"
#include "TcpServer.h"
#include "TextOutputFile.h"
#include "ZVFilePath.h"
#include "ZVFileSystem.h"
#include "ZVLockedRootFolder.h"
#include "ZVRegularFile.h"
#include "ZVVersionInfo.h"

namespace {

constexpr uint16_t kServiceEventSeverity = 500;
constexpr uint8_t kServiceEventCategory = 16;
constexpr uint32_t kServiceStarted = 920;
constexpr uint32_t kServiceStopped = 921;

std::string InFolder(std::string const& folder, char const* name)
{
    CZVFilePath path(folder);
    path.AppendFileName(name);
    return path.GetPath();
}

constexpr char kNewInstallDefaultFile[] = "DefaultForNewInstall.zvsbak";

// Where a new installation's default configuration may be, in the order
// they are tried: the installation defaults folder (-defaults, else
// ROOT/Defaults), then the file installed with the program: beside it, and
// in the Defaults folder of the prefix it is installed in (the program's
// folder's parent; the build tree has the same layout).
std::vector<std::string> NewInstallDefaultCandidates(std::string const& defaultsFolder)
{
    namespace fs = std::filesystem;
    std::vector<std::string> candidates{InFolder(defaultsFolder, kNewInstallDefaultFile)};
    std::error_code error;
    fs::path const program = fs::read_symlink("/proc/self/exe", error);
    if (!error && program.has_parent_path()) {
        fs::path const folder = program.parent_path();
        candidates.push_back((folder / kNewInstallDefaultFile).string());
        candidates.push_back((folder.parent_path() / "Defaults" / kNewInstallDefaultFile).string());
    }
    return candidates;
}

// What the start says of a configuration whose tags need plug-ins that are
// not loaded, after the file's name.
std::string MissingTagTypesText(CDatabase const& database)
{
    std::string types;
    for (std::string const& type : database.GetMissingTagTypes())
        types += (types.empty() ? "" : ", ") + type;
    return "holds tags of types that no loaded driver plug-in registers: " + types +
           ". The server does not start without their plug-ins, so that these tags are not lost (scada-host -help "
           "shows where plug-ins are looked for)";
}

std::string const NotARegularFile = ZVRegularFile::ErrorText(ZVRegularFile::NotARegularFile);

// Why the file cannot be read; empty when it is missing or reads. Anything
// but a regular file there (a folder, a FIFO, a device) cannot be read as the
// file: opened without waiting (a FIFO would hold the start until a writer
// came) and refused.
std::string ReadErrorOfFile(std::string const& path)
{
    int const fd = ZVRegularFile::Open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return errno == ENOENT ? std::string() : ZVRegularFile::ErrorText(errno);
    char byte = 0;
    ssize_t const n = ::read(fd, &byte, 1);
    int const error = errno;
    ::close(fd);
    return n < 0 ? ZVRegularFile::ErrorText(error) : std::string();
}

// The first line of the file of known logon addresses; then a line for each
// address: the address (an IPv4 address, or an IPv6 /64 as "2001:db8::/64"),
// a tab, the time its last password was accepted (seconds since 1970, UTC),
// a tab and the account whose password that was (AccountKey; bytes below 33,
// 127 and '%' written as %XX; empty when not known). A check value ends the
// file. Files of the first version, written before accounts were kept, have
// no account on their lines.
constexpr char const* KnownAddressesHeading = "Velmarck SCADA known logon addresses 2";
constexpr char const* KnownAddressesHeadingWithoutAccounts = "Velmarck SCADA known logon addresses 1";

// How far past this machine's clock the time of a known address may be: a
// clock put back a little (a time zone mended, a step of the time service)
// keeps the addresses known since; a time further ahead is no time the server
// wrote with a clock that was right, and would keep an address known long
// after it may be.
constexpr long long KnownAddressesAheadSeconds = 24 * 60 * 60;

// What the file's content is (see ParseKnownAddresses).
enum class KnownAddressesContent { Read, NotParsed, TimeAhead };

// An address as the logon checks count clients by.
bool IsClientKey(std::string const& key)
{
    in_addr v4 {};
    if (inet_pton(AF_INET, key.c_str(), &v4) == 1)
        return true;
    in6_addr v6 {};
    return key.size() > 3 && key.compare(key.size() - 3, 3, "/64") == 0 &&
           inet_pton(AF_INET6, key.substr(0, key.size() - 3).c_str(), &v6) == 1;
}

// An account as a field of the file, and back (false: not one the server
// writes).
std::string KnownAccountField(std::string const& account)
{
    std::string field;
    for (char const c : account) {
        auto const byte = static_cast<unsigned char>(c);
        if (byte <= ' ' || byte == 127 || c == '%') {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            field += escaped;
        } else {
            field += c;
        }
    }
    return field;
}

bool ParseKnownAccountField(std::string const& field, std::string& account)
{
    account.clear();
    auto const hex = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    for (size_t i = 0; i < field.size(); ++i) {
        auto const byte = static_cast<unsigned char>(field[i]);
        if (byte <= ' ' || byte == 127)
            return false;
        if (field[i] != '%') {
            account += field[i];
            continue;
        }
        if (i + 2 >= field.size() || hex(field[i + 1]) < 0 || hex(field[i + 2]) < 0)
            return false;
        account += static_cast<char>(hex(field[i + 1]) * 16 + hex(field[i + 2]));
        i += 2;
    }
    return true;
}

// The addresses of the file's content (without its check value), judged
// against this machine's clock (nowSeconds, since 1970): NotParsed when a
// line is not one the server writes, TimeAhead when a time is more than
// KnownAddressesAheadSeconds past the clock.
KnownAddressesContent ParseKnownAddresses(std::string const& content, long long nowSeconds,
                                          CLogonCheckPool::KnownAddresses& known)
{
    std::istringstream lines(content);
    std::string line;
    if (!std::getline(lines, line) || (line != KnownAddressesHeading && line != KnownAddressesHeadingWithoutAccounts))
        return KnownAddressesContent::NotParsed;
    bool const withAccounts = line == KnownAddressesHeading;
    while (std::getline(lines, line)) {
        size_t const tab = line.find('\t');
        if (tab == std::string::npos || !IsClientKey(line.substr(0, tab)))
            return KnownAddressesContent::NotParsed;
        size_t const accountTab = withAccounts ? line.find('\t', tab + 1) : std::string::npos;
        if (withAccounts && accountTab == std::string::npos)
            return KnownAddressesContent::NotParsed;
        std::string const seconds = line.substr(tab + 1, withAccounts ? accountTab - tab - 1 : std::string::npos);
        if (seconds.empty() || seconds.size() > 18 ||
            !std::all_of(seconds.begin(), seconds.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return KnownAddressesContent::NotParsed;
        // At most 18 digits: the sum cannot overflow.
        long long const value = std::stoll(seconds);
        if (value > nowSeconds + KnownAddressesAheadSeconds)
            return KnownAddressesContent::TimeAhead;
        std::string account;
        if (withAccounts && !ParseKnownAccountField(line.substr(accountTab + 1), account))
            return KnownAddressesContent::NotParsed;
        known.push_back(CLogonCheckPool::KnownAddress {
            line.substr(0, tab), std::chrono::system_clock::time_point(std::chrono::seconds(value)), account});
    }
    // Every line ends with its line feed.
    return content.empty() || content.back() == '\n' ? KnownAddressesContent::Read : KnownAddressesContent::NotParsed;
}

}  // namespace

std::string CServer::KnownLogonAddressesPath() const
{
    return GetSecurityFolder().empty() ? std::string() : InFolder(GetSecurityFolder(), KnownLogonAddressesFileName);
}

void CServer::LoadKnownLogonAddresses()
{
    std::string const path = KnownLogonAddressesPath();
    if (path.empty())
        return;
    // What the server writes is far smaller (at most KnownAddressesKept
    // lines): a larger file is not read whole, and counts as damaged.
    constexpr size_t MaxBytes = 16 << 20;
    std::string bytes;
    int error = 0;
    bool const read = ZVRegularFile::ReadWhole(path.c_str(), bytes, error, MaxBytes);
    if (!read && error == ENOENT) {
        // Missing: none known yet (one there but unreadable ended the start
        // before, CheckRootFilesReadable).
        return;
    }
    if (!read) {
        PrintLog("*** The known logon addresses file '%s' cannot be read; the server starts without known addresses "
                 "and does not write over it",
                 path.c_str());
        std::lock_guard<std::mutex> lock(m_KnownAddressesFileLock);
        m_bKnownAddressesFileBlocked = true;
        m_KnownAddressesSaveFailure = "not written: the file there could not be read";
        return;
    }
    size_t contentLength = 0;
    StoredFileCheck::Result const check =
        StoredFileCheck::Check(reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size(), contentLength);
    CLogonCheckPool::KnownAddresses known;
    bool const tooLarge = bytes.size() > MaxBytes;
    long long const nowSeconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    KnownAddressesContent const content = !tooLarge && check == StoredFileCheck::Result::Valid
                                              ? ParseKnownAddresses(bytes.substr(0, contentLength), nowSeconds, known)
                                              : KnownAddressesContent::NotParsed;
    if (!tooLarge && check == StoredFileCheck::Result::Valid && content == KnownAddressesContent::Read) {
        m_LogonQueue.RestoreKnownAddresses(known);
        std::lock_guard<std::mutex> lock(m_KnownAddressesFileLock);
        m_nKnownAddressesSaved = m_LogonQueue.KnownAddressesChanges();
        return;
    }
    // Damaged: what it held is kept aside, never written over.
    CZVFilePath file(path);
    CZVFilePath aside;
    char const* const why = tooLarge ? "larger than the server writes it"
                            : check == StoredFileCheck::Result::Valid
                                ? content == KnownAddressesContent::TimeAhead
                                      ? "a time more than a day past this machine's clock"
                                      : "a line that does not parse"
                            : check == StoredFileCheck::Result::Damaged ? "its check value does not match"
                                                                        : "no check value";
    if (MoveDamagedFileAside(file, aside)) {
        if (m_pLogFile != nullptr)
            m_pLogFile->PrintWarning("The known logon addresses file '%s' is damaged (%s); it is kept as '%s' and the "
                                     "server starts without known addresses",
                                     path.c_str(), why, aside.GetPathCStr());
        return;
    }
    char reason[256];
    if (m_pLogFile != nullptr)
        m_pLogFile->PrintError("*** The known logon addresses file '%s' is damaged (%s) and cannot be kept as '%s': "
                               "%s; the server starts without known addresses and does not write over it",
                               path.c_str(), why, aside.GetPathCStr(), file.GetLastErrorString(reason, sizeof reason));
    std::lock_guard<std::mutex> lock(m_KnownAddressesFileLock);
    m_bKnownAddressesFileBlocked = true;
    m_KnownAddressesSaveFailure = "not written: the damaged file there could not be kept aside";
}

void CServer::SaveKnownLogonAddresses()
{
    std::string const path = KnownLogonAddressesPath();
    if (path.empty())
        return;
    std::lock_guard<std::mutex> lock(m_KnownAddressesFileLock);
    unsigned long long const changes = m_LogonQueue.KnownAddressesChanges();
    if (m_bKnownAddressesFileBlocked || (changes == m_nKnownAddressesSaved && m_KnownAddressesSaveFailure.empty()))
        return;
    std::string content = std::string(KnownAddressesHeading) + "\n";
    for (auto const& [address, at, account] : m_LogonQueue.GetKnownAddresses())
        content += address + "\t" +
                   std::to_string(std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count()) +
                   "\t" + KnownAccountField(account) + "\n";
    BinaryOutputBuffer record(BinaryStringLengthNotAllowed);
    record.Write(content.data(), static_cast<unsigned>(content.size()));
    StoredFileCheck::Append(record);
    std::unique_ptr<unsigned char[]> const bytes(record.ToByteArray());
    int error = 0;
    if (OpenSSLBase::SaveFileAtomically(CZVFilePath(path), bytes.get(), record.GetTotalDataSize(), 0600, error) ==
        OpenSSLBase::SaveFileOK) {
        if (!m_KnownAddressesSaveFailure.empty())
            PrintLog("The known logon addresses are saved to '%s' again", path.c_str());
        m_KnownAddressesSaveFailure.clear();
        m_nKnownAddressesSaved = changes;
        return;
    }
    std::string const reason = ZVRegularFile::ErrorText(error);
    // Said once for each reason; the next save tries again.
    if (reason != m_KnownAddressesSaveFailure && m_pLogFile != nullptr)
        m_pLogFile->PrintError("*** Could not save the known logon addresses to '%s': %s", path.c_str(),
                               reason.c_str());
    m_KnownAddressesSaveFailure = reason;
}

CServer::ServerConfigFile const CServer::ServerConfigFiles[4] = {
    {"Server.zvdbc", "Active Configuration", "LastGoodServer.zvdbc", false},
    {"LastGoodServer.zvdbc", "Last Good Configuration", "Server.zvdbc", false},
    {"Server.zvcfg", "Legacy Active Configuration", "Server.zvdbc", true},
    {"LastGoodServer.zvcfg", "Legacy Last Good Configuration", "Server.zvdbc", true},
};

bool CServer::ApplyCommandArguments(CServerArguments const& arguments, COutputLog& log)
{
    if (!InitFoldersAndSettings(arguments, log))
        return false;
    m_pStateManager->ApplyServerConfiguration(arguments, log);
    if (!arguments.GetPamConfigurationFolder().empty())
        m_UserAuthentication.SetPamConfigurationFolder(arguments.GetPamConfigurationFolder().c_str());
    if (!arguments.GetPamServiceName().empty() &&
        !m_UserAuthentication.SetServiceName(arguments.GetPamServiceName().c_str())) {
        log.PrintError("*** -pamservice '%s': a PAM service name is not empty and has no '/'",
                       arguments.GetPamServiceName().c_str());
        return false;
    }
    // The command line refuses what the pool cannot run; arguments built
    // otherwise are checked here.
    static_assert(static_cast<unsigned>(CServerArguments::MaxPamHelpers) == CLogonCheckPool::ThreadCount);
    int64_t const helpers = arguments.GetServerArgumentIntegerValue(ServerArgument::PamHelpers, 8);
    if (helpers < 1 || helpers > CLogonCheckPool::ThreadCount) {
        log.PrintError("*** -pamhelpers %lld: from 1 to %u password checks run side by side",
                       static_cast<long long>(helpers), CLogonCheckPool::ThreadCount);
        return false;
    }
    ZVUserAuthentication::PamHelperLimits limits;
    limits.m_Helpers = static_cast<unsigned>(helpers);
    m_UserAuthentication.SetPamHelperLimits(limits);
    m_bUseNewInstallDefault = arguments.IsFlagSet(ServerArgument::NewInstallDefault);
    m_bForceGuestLogon = arguments.IsFlagSet(ServerArgument::ForceGuestLogon);
    m_bRecordFailedLoginPassword = arguments.IsFlagSet(ServerArgument::RecordFailedLoginPassword);
    m_bAllowCleartextLogon = arguments.IsFlagSet(ServerArgument::AllowCleartextLogon);
    m_ServerLogTotalSize = arguments.GetServerArgumentIntegerValue(ServerArgument::ServerLogSize, 2097152);
    m_EventLogRecordLimit = arguments.GetServerArgumentIntegerValue(ServerArgument::EventLogRecordLimit, 5000);
    m_DatabaseParameters.m_SqlCommandLimit =
        arguments.GetServerArgumentIntegerValue(ServerArgument::SqlCommandLimit, 26214400);
    PreparedStatementLimits statements;
    statements.m_PerLink = static_cast<uint32_t>(
        arguments.GetServerArgumentIntegerValue(ServerArgument::SqlStatementsPerLink, statements.m_PerLink));
    statements.m_All =
        static_cast<uint32_t>(arguments.GetServerArgumentIntegerValue(ServerArgument::SqlStatements, statements.m_All));
    SetPreparedStatementLimits(statements);
    m_DatabaseParameters.m_WorkingFolder = GetDatabaseWorkingFolder();
    m_DatabaseParameters.m_HistoricDataFolder = GetHistoricDataFolder();
    m_DatabaseParameters.m_DriverLogFolder = GetDriverLogFolder();
    m_DriverLogLevel = arguments.GetDriverLogLevel();
    m_DatabaseParameters.m_DriverLogLevel = static_cast<unsigned>(m_DriverLogLevel);
    return true;
}

bool CServer::OpenServerLogFile()
{
    if (GetServerLogFolder().empty() || m_pServerLogFile != nullptr)
        return false;
    auto* log = new COutputLogToFile(m_ServerLogTotalSize);
    if (!log->OpenAtLocation(CZVFilePath(GetServerLogFolder()), "ZVServer")) {
        // The file that did not open, and why (a FIFO in its place is
        // refused, never waited on).
        m_StartError = log->GetOpenFailure();
        delete log;
        return false;
    }
    m_pServerLogFile = log;
    SetServerLog(log);
    m_Arguments.LogArguments(log);
    return true;
}

void CServer::CloseServerLogFile()
{
    if (m_pServerLogFile == nullptr)
        return;
    if (m_pLogFile == m_pServerLogFile)
        SetServerLog(nullptr);
    m_pServerLogFile->CloseFile();
    delete m_pServerLogFile;
    m_pServerLogFile = nullptr;
}

bool CServer::StartServer()
{
    CClientRequestFactory::CheckRequestFactoryTable();
    PrintLog("StartServer");
    // A new installation's default text that does not load ends the start
    // before anything is made in the root (the server log aside).
    if (m_bUseNewInstallDefault && !CheckNewInstallDefault())
        return false;
    TouchServerStartTimestamp();
    bool const authentication = StartUserAuthentication();
    PrintLog("Initialize OpenSSL...");
    OpenSSLContext::InitializeOpenSSL();
    m_HostInformation.ReadAll(m_pLogFile);
    {
        CZVScopedLock lock(m_SecurityLock);
        m_SecuritySettings.InitialiseSecuritySettings(CZVFilePath(GetSecurityFolder()), true, !authentication,
                                                      m_pLogFile);
    }
    EnableGuestLoginFromSecuritySettings();
    m_pDriverManager->BuildAlarmIndex();
    m_pEventLogStore = std::make_unique<CEventLogStore>(ZVFileSystem::GetInstance());
    m_pEventLogStore->InitialiseEventLogDataStore(CZVFilePath(GetEventLogFolder()),
                                                  static_cast<uint32_t>(m_EventLogRecordLimit), m_pLogFile);
    m_pEventThread = new CEventThread(*m_pLogFile, this, m_pDriverManager, m_pEventLogStore.get());
    if (!m_pEventThread->StartThread(m_pLogFile)) {
        delete m_pEventThread;
        m_pEventThread = nullptr;
        return false;
    }
    LogSimpleEvent(kServiceEventSeverity, kServiceEventCategory, g_ServerModule, kServiceStarted);
    // A configuration that is there but does not load ends the start; any
    // other outcome starts with the default or a blank database.
    if (!CheckRootFilesReadable())
        return false;
    if (!LoadServerConfiguration(m_bUseNewInstallDefault) && !m_StartError.empty())
        return false;
    if (!m_WorkQueue.StartThread(m_pLogFile))
        return false;
    LoadKnownLogonAddresses();
    {
        CZVScopedLock lock(m_LogonQueueLock);
        m_bLogonQueueStopped = false;
    }
    if (!StartTCPServers())
        return false;
    if (!m_pStateManager->StartServerStateManager())
        return false;
    GenerateServerSummaryFile();
    return true;
}

bool CServer::StartUserAuthentication()
{
    bool const authentication = m_TestAuthenticationAvailable >= 0
                                    ? m_TestAuthenticationAvailable == 1
                                    : m_UserAuthentication.InitialiseUserAuthentication(m_pLogFile);
    // Password checks run side by side as the PAM helpers take them.
    m_LogonQueue.SetChecksAtOnce(m_TestAuthenticationAvailable >= 0 ? 1 : m_UserAuthentication.ChecksSideBySide());
    m_bLogonChecksFollowHelpers = m_TestAuthenticationAvailable < 0;
    if (authentication) {
        m_ServerAuthMethods = static_cast<uint8_t>(AuthUserNameAndPassword | (m_bForceGuestLogon ? AuthGuest : 0));
    } else {
        PrintLog("Enabling Guest Account...");
        m_ServerAuthMethods = AuthGuest;
    }
    return authentication;
}

std::unique_ptr<CDatabase> CServer::NewDatabase()
{
    auto database = std::make_unique<CDatabase>(*m_pDriverManager, &m_HostInformation, m_ServerDataFormatSettings,
                                                m_DatabaseParameters, m_pLogFile);
    database->SetEventLogStore(m_pEventLogStore.get());
    // The password master key lives beside the security settings.
    if (!GetSecurityFolder().empty()) {
        unsigned const key = database->GetTagManager().InitialisePasswordMasterKey(CZVFilePath(GetSecurityFolder()));
        if ((key & (PasswordMasterKey::KeyLoaded | PasswordMasterKey::KeyFileWritten)) == 0)
            PrintLog("Password master key not stored (result 0x%02x)", key);
    }
    return database;
}

std::unique_ptr<CDatabase> CServer::TryServerConfigFile(ServerConfigFile const& row, uint16_t& state,
                                                        std::string& reason)
{
    std::unique_ptr<CDatabase> database = NewDatabase();
    bool const loaded = database->InitialiseDatabaseInstance(
        row.m_Description, CZVFilePath(InFolder(GetConfigurationFolder(), row.m_FileName)), true);
    state = database->GetState();
    if (state == CDatabase::StateFileUnreadable) {
        reason = database->GetConfigurationReadError();
    } else if (state == CDatabase::StateTagTypesMissing) {
        reason = MissingTagTypesText(*database);
    }
    if (!loaded)
        database.reset();
    return database;
}

bool CServer::SaveConfigurationAs(char const* fileName, CDatabase& database)
{
    // Saved through a temporary file committed over the target, so that a
    // crash while writing never damages the copy already there.
    CZVFilePath const saveAs(InFolder(GetConfigurationFolder(), fileName));
    PrintLog("Save loaded configuration to '%s'", saveAs.GetPath().c_str());
    std::string reason;
    if (database.SaveDatabaseConfigToFile(saveAs, reason))
        return true;
    PrintLog("*** Could not save the loaded configuration to '%s': %s", saveAs.GetPath().c_str(), reason.c_str());
    return false;
}

void CServer::SaveLoadedConfiguration(ServerConfigFile const& row, CDatabase& database)
{
    std::string const& folder = GetConfigurationFolder();
    // The legacy files go only once the binary copy is safely in place.
    if (SaveConfigurationAs(row.m_SaveAs, database) && row.m_DeleteLegacyFiles) {
        PrintLog("Delete legacy files...");
        CZVFilePath(InFolder(folder, "Server.zvcfg")).EraseFile();
        CZVFilePath(InFolder(folder, "LastGoodServer.zvcfg")).EraseFile();
        return;
    }
    // A file of an older build may hold passwords in the clear; they were
    // encrypted as it loaded, and the file itself is saved again at once
    // (the periodic save skips a configuration that did not change).
    if (!row.m_DeleteLegacyFiles && database.GetPasswordsEncryptedFromClearText() > 0) {
        if (m_pLogFile != nullptr)
            m_pLogFile->PrintWarning("'%s' held %u password(s) in the clear; it is saved with them encrypted",
                                     InFolder(folder, row.m_FileName).c_str(),
                                     database.GetPasswordsEncryptedFromClearText());
        SaveConfigurationAs(row.m_FileName, database);
    }
}

bool CServer::KeepInvalidConfigurationFile(std::string const& path)
{
    CZVFilePath file(path);
    CZVFilePath kept;
    if (!file.KeepAsCorrupt(kept)) {
        char reason[256];
        m_StartError = "The configuration file '" + path + "' is not valid and cannot be kept as '" + kept.GetPath() +
                       "': " + file.GetLastErrorString(reason, sizeof reason);
        if (m_pLogFile != nullptr)
            m_pLogFile->PrintError("%s", m_StartError.c_str());
        return false;
    }
    if (m_pLogFile != nullptr)
        m_pLogFile->PrintWarning("The configuration file '%s' is not valid; it is kept as '%s'", path.c_str(),
                                 kept.GetPathCStr());
    return true;
}

bool CServer::CheckRootFilesReadable()
{
    // Every configuration file, not only the one that loads: the start
    // saves the loaded configuration over another of them, which must not
    // be a file that is there but was never read.
    std::vector<std::string> files;
    for (ServerConfigFile const& row : ServerConfigFiles)
        files.push_back(InFolder(GetConfigurationFolder(), row.m_FileName));
    // The renames made since the last save, made again as the configuration
    // loads.
    files.push_back(InFolder(m_DatabaseParameters.m_WorkingFolder, RenameJournal::FileName));
    files.push_back(InFolder(m_DatabaseParameters.m_WorkingFolder, "Data.zvdat"));
    files.push_back(InFolder(m_DatabaseParameters.m_WorkingFolder, "ReceivedData.zvdat"));
    files.push_back(InFolder(m_DatabaseParameters.m_HistoricDataFolder, CHistoricDataIndex::IndexFileName));
    if (!KnownLogonAddressesPath().empty())
        files.push_back(KnownLogonAddressesPath());
    for (std::string const& file : files) {
        std::string const reason = ReadErrorOfFile(file);
        if (reason.empty())
            continue;
        m_StartError = "The file '" + file + "' cannot be read: " + reason +
                       ". The server does not start without it, so that what it holds is not lost";
        if (m_pLogFile != nullptr)
            m_pLogFile->PrintError("%s", m_StartError.c_str());
        return false;
    }
    return true;
}

bool CServer::CheckPasswordMasterKey()
{
    if (GetSecurityFolder().empty())
        return true;
    std::string const file = InFolder(GetSecurityFolder(), PasswordMasterKey::KeyFileName);
    // A FIFO or a device in the key's place would hold the start or be read
    // as a key: it cannot be read, as the other stored files.
    if (ReadErrorOfFile(file) == NotARegularFile) {
        m_StartError = "The password key file '" + file + "' cannot be read: " + NotARegularFile +
                       ". The server does not start, so that the passwords stored under that key are not lost";
        if (m_pLogFile != nullptr)
            m_pLogFile->PrintError("%s", m_StartError.c_str());
        return false;
    }
    PasswordMasterKey key;
    PasswordMasterKey::KeyFileReport report;
    unsigned const bits = key.InitialiseKeyInFolder(CZVFilePath(GetSecurityFolder()), &report);
    if (bits & PasswordMasterKey::KeyLoaded)
        return true;
    std::string const reason = ZVRegularFile::ErrorText(report.error);
    if (bits & PasswordMasterKey::KeyFileWritten) {
        if (m_pLogFile == nullptr)
            return true;
        if (bits & PasswordMasterKey::KeyFileMovedAside)
            m_pLogFile->PrintWarning("The password key file '%s' does not hold a key this server can read; it is kept "
                                     "as '%s' and a new key is stored. Passwords stored under the old key cannot be "
                                     "decrypted (see the operating guide on .bad- key files)",
                                     file.c_str(), report.aside.c_str());
        else if (CZVFilePath(InFolder(GetConfigurationFolder(), "Server.zvdbc")).FileExists() ||
                 CZVFilePath(InFolder(GetConfigurationFolder(), "LastGoodServer.zvdbc")).FileExists())
            m_pLogFile->PrintWarning("There was no password key file '%s'; a new key is stored there. Passwords the "
                                     "configuration holds from before cannot be decrypted: restore the key file from "
                                     "a backup (see the operating guide)",
                                     file.c_str());
        else
            m_pLogFile->Print("New password key stored in '%s'", file.c_str());
        return true;
    }
    if (bits & PasswordMasterKey::KeyFileUnreadable)
        m_StartError = "The password key file '" + file + "' cannot be read: " + reason +
                       ". The server does not start, so that the passwords stored under that key are not lost; "
                       "give the server's user read and write access to the file";
    else if ((bits & PasswordMasterKey::KeyFileDamaged) && !(bits & PasswordMasterKey::KeyFileMovedAside))
        m_StartError = "The password key file '" + file + "' does not hold a key this server can read and cannot " +
                       "be kept as '" + report.aside + "': " + reason +
                       ". The server does not start, so that the file is not overwritten";
    else if (bits & PasswordMasterKey::KeyGenerated)
        m_StartError = "The password key file '" + file + "' cannot be written: " + reason +
                       ". The server does not start, as passwords encrypted under a key that is not stored would "
                       "be lost";
    else
        m_StartError = "No password key can be made for '" + file + "'";
    if (m_pLogFile != nullptr)
        m_pLogFile->PrintError("%s", m_StartError.c_str());
    return false;
}

bool CServer::LoadServerConfiguration(bool useNewInstallDefault)
{
    m_StartError.clear();
    // Every configuration is loaded under the key: it must be there first.
    if (!CheckPasswordMasterKey())
        return false;
    std::string const& folder = GetConfigurationFolder();
    std::vector<std::string> invalid;
    for (ServerConfigFile const& row : ServerConfigFiles) {
        uint16_t state = 0;
        std::string reason;
        std::unique_ptr<CDatabase> database = TryServerConfigFile(row, state, reason);
        std::string const path = InFolder(folder, row.m_FileName);
        if (database == nullptr) {
            if (state == CDatabase::StateFileUnreadable)
                m_StartError = "The configuration file '" + path + "' cannot be read: " + reason;
            else if (state == CDatabase::StateTagTypesMissing)
                m_StartError = "The configuration file '" + path + "' " + reason;
            else if (state == CDatabase::StateFileNotValid)
                invalid.push_back(path);
            if (!m_StartError.empty()) {
                if (m_pLogFile != nullptr)
                    m_pLogFile->PrintError("%s", m_StartError.c_str());
                return false;
            }
            continue;
        }
        // The files that did not load are kept under other names before
        // anything is saved over them.
        for (std::string const& file : invalid)
            if (!KeepInvalidConfigurationFile(file))
                return false;
        SaveLoadedConfiguration(row, *database);
        m_pOwnedDatabase = std::move(database);
        m_pDatabase = m_pOwnedDatabase.get();
        return true;
    }
    if (!invalid.empty()) {
        std::string files;
        for (std::string const& file : invalid)
            files += (files.empty() ? "'" : ", '") + file + "'";
        m_StartError = "No configuration file loads: " + files +
                       (invalid.size() == 1 ? " is" : " are") +
                       " not a valid configuration and no other configuration file is there; the files are "
                       "left as they are";
        if (m_pLogFile != nullptr)
            m_pLogFile->PrintError("%s", m_StartError.c_str());
        return false;
    }
    std::unique_ptr<CDatabase> database = NewDatabase();
    bool loaded = false;
    if (useNewInstallDefault) {
        bool found = false;
        std::string const file = FindNewInstallDefault(found, true);
        loaded = database->InitialiseDatabaseInstance("Default Configuration for new installations",
                                                      CZVFilePath(file), true);
        if (!SetNewInstallDefaultStartError(file, found && loaded, *database))
            return false;
    }
    if (!loaded)
        database->InitialiseBlankDatabase();
    database->SetConfigurationModifiedButNotSaved(true);
    // A new installation is on the disk before a client is answered: its
    // tags' files (a table's rows, a program) were written as it loaded,
    // and a crash before the first periodic save would otherwise start
    // blank and set them aside as files no configuration claims.
    if (loaded && !database->SaveDatabaseConfiguration()) {
        std::string const path = database->GetConfigurationFilePath();
        auto const failed = database->GetFailedSaves();
        auto const reason = failed.find(path);
        m_StartError = "The new installation's configuration cannot be saved to '" + path +
                       "': " + (reason != failed.end() ? reason->second : std::string("not written")) +
                       ". The server does not start, as a crash would lose the installation";
        if (m_pLogFile != nullptr)
            m_pLogFile->PrintError("%s", m_StartError.c_str());
        return false;
    }
    m_pOwnedDatabase = std::move(database);
    m_pDatabase = m_pOwnedDatabase.get();
    return m_pDatabase->GetState() == CDatabase::StateStopped;
}

std::string CServer::FindNewInstallDefault(bool& found, bool log)
{
    // A folder named by -defaults is the operator's choice: the file there
    // or none, never the installed demo in its place.
    std::vector<std::string> candidates = NewInstallDefaultCandidates(GetInstallationDefaultsFolder());
    if (!m_Arguments.GetDefaultsFolder().empty())
        candidates.resize(1);
    std::string file = candidates.front();
    found = false;
    for (std::string const& candidate : candidates) {
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error)) {
            file = std::filesystem::weakly_canonical(candidate, error).string();
            if (error)
                file = candidate;
            found = true;
            break;
        }
    }
    if (!log)
        return file;
    if (found) {
        PrintLog("Default configuration for new installations: '%s'", file.c_str());
    } else {
        std::string looked;
        for (std::string const& candidate : candidates)
            looked += (looked.empty() ? "'" : ", '") + candidate + "'";
        PrintLog("Default configuration for new installations not found in %s", looked.c_str());
    }
    return file;
}

bool CServer::SetNewInstallDefaultStartError(std::string const& file, bool loaded, CDatabase const& database)
{
    // A default that cannot be read whole ends the start as a saved
    // configuration does: a blank or partial configuration saved now would
    // be what every later start reads.
    uint16_t const state = database.GetState();
    if (state == CDatabase::StateFileUnreadable)
        m_StartError = "The default configuration '" + file +
                       "' cannot be read: " + database.GetConfigurationReadError();
    else if (state == CDatabase::StateFileNotValid)
        m_StartError = "The default configuration '" + file +
                       "' is not a valid configuration: " + database.GetConfigurationReadError();
    else if (state == CDatabase::StateTagTypesMissing)
        m_StartError = "The default configuration '" + file + "' " + MissingTagTypesText(database);
    else if (loaded && database.WasTextConfigurationEmpty())
        // An empty default is a file cut to nothing, not a configuration.
        m_StartError = "The default configuration '" + file + "' is empty: it holds no TagDatabase block";
    else
        return true;
    if (m_pLogFile != nullptr)
        m_pLogFile->PrintError("%s", m_StartError.c_str());
    return false;
}

bool CServer::CheckNewInstallDefault()
{
    // The default is used only where no configuration file is there.
    for (ServerConfigFile const& row : ServerConfigFiles) {
        struct stat info {};
        if (::lstat(InFolder(GetConfigurationFolder(), row.m_FileName).c_str(), &info) == 0)
            return true;
    }
    bool found = false;
    std::string const file = FindNewInstallDefault(found, false);
    if (!found && !m_Arguments.GetDefaultsFolder().empty()) {
        // A mistyped -defaults would otherwise start an installation from
        // the shipped demo, which every later start then keeps.
        std::string reason = ReadErrorOfFile(file);
        if (reason.empty()) {
            struct stat info {};
            reason = ::stat(file.c_str(), &info) != 0 ? std::strerror(errno)
                     : S_ISDIR(info.st_mode)            ? std::strerror(EISDIR)
                                                        : "it is not a file";
        }
        m_StartError = "The default configuration '" + file + "' (in the folder -defaults names) cannot be read: " +
                       reason + ". The server does not start, so that no other configuration is installed in its place";
        if (m_pLogFile != nullptr)
            m_pLogFile->PrintError("%s", m_StartError.c_str());
        return false;
    }
    if (!found)
        return true;
    // Read into a scratch database whose folders are a temporary folder
    // outside the root (the files a text holds are written as it is read),
    // removed afterwards.
    std::error_code tempError;
    std::string scratchName = std::filesystem::temp_directory_path(tempError).string();
    if (tempError)
        scratchName = "/tmp";
    scratchName += "/scada-host-default-XXXXXX";
    std::vector<char> scratchPath(scratchName.begin(), scratchName.end());
    scratchPath.push_back('\0');
    char* const scratchFolder = ::mkdtemp(scratchPath.data());
    if (scratchFolder == nullptr)
        return true;  // the load itself says what is wrong
    DatabaseParameters parameters = m_DatabaseParameters;
    parameters.m_WorkingFolder = scratchFolder;
    parameters.m_HistoricDataFolder = std::string(scratchFolder) + "/HistoricData";
    parameters.m_DriverLogFolder = std::string(scratchFolder) + "/DriverLogs";
    bool ok = true;
    {
        CDatabase scratch(*m_pDriverManager, &m_HostInformation, m_ServerDataFormatSettings, parameters, m_pLogFile);
        CZVFilePath const path(file);
        unsigned result = 0;
        {
            CConfigurationWriteLock lock(scratch.GetTagManager().GetConfigurationLock());
            result = path.IsFileOfType("zvdbc") ? scratch.LoadConfigurationFromBinaryFile(path)
                                                : scratch.LoadConfigurationFromTextFile(path);
        }
        ok = SetNewInstallDefaultStartError(file, result == 2, scratch);
    }
    std::error_code error;
    std::filesystem::remove_all(scratchFolder, error);
    return ok;
}

void CServer::SetCertificateStartError(TcpServerWithCertificateAndKey const& server)
{
    if (server.GetCertificateError().empty())
        return;
    m_StartError = server.GetCertificateError() +
                   ". The server does not start, so that its identity is not replaced by a new key and certificate "
                   "(a key file that is not there is made anew)";
}

namespace {

// The limits of links that have not logged on, which each TCP server keeps
// on its own.
CZVTcpServer::LogonLimits LogonLimitsFromArguments(CServerArguments const& arguments)
{
    constexpr int64_t DefaultLogonBoundSeconds = 60;
    constexpr int64_t DefaultLinksBeforeLogon = 1000;
    constexpr int64_t DefaultLinksBeforeLogonPerAddress = 64;
    constexpr int64_t MaxCount = std::numeric_limits<unsigned int>::max();
    constexpr int64_t MaxSeconds = std::numeric_limits<int32_t>::max();
    CZVTcpServer::LogonLimits limits;
    limits.m_nBoundMs = 1000 * std::min(MaxSeconds, arguments.GetServerArgumentIntegerValue(
                                                        ServerArgument::LogonBoundSeconds, DefaultLogonBoundSeconds));
    limits.m_nMaxLinks = static_cast<unsigned int>(std::min(
        MaxCount, arguments.GetServerArgumentIntegerValue(ServerArgument::LinksBeforeLogon, DefaultLinksBeforeLogon)));
    limits.m_nMaxLinksPerAddress = static_cast<unsigned int>(
        std::min(MaxCount, arguments.GetServerArgumentIntegerValue(ServerArgument::LinksBeforeLogonPerAddress,
                                                                   DefaultLinksBeforeLogonPerAddress)));
    return limits;
}

} // namespace

bool CServer::StartTCPServers()
{
    CZVTcpServer::LogonLimits const logonLimits = LogonLimitsFromArguments(m_Arguments);
    auto* server =
        new CTcpServer(m_pLogFile, static_cast<uint16_t>(m_Arguments.GetServerPortNumber()), this);
    server->SetLogLevel(static_cast<TcpServerLinkLogging>(m_Arguments.GetServerLogLevel()));
    server->SetLogonLimits(logonLimits);
    m_pNativeServer = server;
    m_pTcpServer = server;
    if (!server->InitialiseServer(CZVFilePath(GetServerFolder()))) {
        SetCertificateStartError(*server);
        return false;
    }
    if (!server->StartTcpServer()) {
        m_StartError = "The native server cannot listen on port " + std::to_string(m_Arguments.GetServerPortNumber()) +
                       ": " + std::strerror(server->GetListenError());
        return false;
    }
    // The partner of a pair proves itself by this certificate's key.
    if (CertificateAndKey const* pair = server->GetCertificateAndKey())
        m_pStateManager->SetOwnPrivateKey(pair->GetPrivateKey());
    if (!m_Arguments.IsFlagSet(ServerArgument::OpcUaServer))
        return true;
    auto const port = static_cast<unsigned short>(
        m_Arguments.GetServerArgumentIntegerValue(ServerArgument::OpcUaPort, OpcUAServer::DefaultPort));
    m_pOpcUAServer = new OpcUAServer(m_pLogFile, port, m_Arguments.IsFlagSet(ServerArgument::OpcUaWeakSecurity), this);
    if (!m_pOpcUAServer->InitialiseOpcUAServer(CZVFilePath(GetServerFolder()))) {
        SetCertificateStartError(*m_pOpcUAServer);
        return false;
    }
    // Client certificates are trusted from the security folder's certificates.
    auto trust = std::make_unique<OpcUACertificateTrust>(GetCertificatesFolder(),
                                                         m_Arguments.IsFlagSet(ServerArgument::OpcUaAutoAccept));
    if (!trust->MakeFolders())
        PrintLog("*** The OPC UA certificate folders '%s' and '%s' cannot be made", trust->GetTrustedFolder().c_str(),
                 trust->GetRejectedFolder().c_str());
    // A new client's certificate is written there as the server runs: never
    // into a folder put in their place later.
    for (std::string const& folder : {trust->GetTrustedFolder(), trust->GetRejectedFolder()})
        if (!ZVLockedRootFolder::GuardFolder(folder))
            PrintLog("*** The OPC UA certificate folder '%s' cannot be examined: %s", folder.c_str(),
                     std::strerror(errno));
    m_pOpcUAServer->SetCertificateTrust(std::move(trust));
    m_pOpcUAServer->SetLogLevel(
        static_cast<TcpServerLinkLogging>(m_Arguments.GetServerArgumentIntegerValue(ServerArgument::OpcUaLogLevel, 2)));
    m_pOpcUAServer->SetLogonLimits(logonLimits);
    // A port that cannot be bound fails the start, as the native server's does.
    if (!m_pOpcUAServer->StartTcpServer()) {
        m_StartError = "The OPC UA server cannot listen on port " + std::to_string(port) + ": " +
                       std::strerror(m_pOpcUAServer->GetListenError());
        return false;
    }
    return true;
}

bool CServer::StartTagDatabase()
{
    if (m_pDatabase == nullptr)
        return false;
    return m_pDatabase->StartDatabaseInstance(m_ServerLogTotalSize);
}

void CServer::StopTagDatabase()
{
    if (m_pDatabase != nullptr && m_pDatabase->GetState() == CDatabase::StateRunning)
        m_pDatabase->ShutdownDatabaseInstance();
}

void CServer::StopAndDeleteServer()
{
    // First no new connection: a client that connects during the stop is
    // refused at once instead of waiting in the listening queue.
    if (m_pOpcUAServer != nullptr)
        m_pOpcUAServer->StopListening();
    if (m_pNativeServer != nullptr)
        m_pNativeServer->StopListening();
    PrintLog("Stopping the work queue thread...");
    m_WorkQueue.StopThreadAndWait();
    StopLogonQueue();
    PrintLog("...Work queue thread stopped.");
    // No password is accepted from now on: the known addresses as they are.
    SaveKnownLogonAddresses();
    // A main server's standby gets what it was not sent yet while the
    // partner links still stand.
    m_pStateManager->HandOverToStandby();
    if (m_pOpcUAServer != nullptr)
        m_pOpcUAServer->BeginSocketServerShutdown();
    if (m_pNativeServer != nullptr)
        m_pNativeServer->BeginSocketServerShutdown();
    bool opcUaRunning = m_pOpcUAServer != nullptr;
    bool nativeRunning = m_pNativeServer != nullptr;
    bool const anyServer = opcUaRunning || nativeRunning;
    while (opcUaRunning || nativeRunning) {
        WaitForServerShutdown("WaitForOpcUAServerShutdown...", m_pOpcUAServer, opcUaRunning);
        WaitForServerShutdown("WaitForZVServerShutdown...", m_pNativeServer, nativeRunning);
        if (opcUaRunning || nativeRunning)
            PrintLog("... Server still running ...");
    }
    if (anyServer)
        PrintLog("... Server thread stopped");
    // The servers' links are closed, but the drivers still run the requests
    // the links queued, and a completion may come at any time: the stop of
    // the tag database (by the state manager, which then saves) stops the
    // drivers' tasks first. The servers stay until after it, so that nothing
    // that can fail comes before that last save, and a completion that
    // comes meanwhile finds no link. They go with their handles cut off
    // first: a completion that comes even later (a failure report still
    // queued) is dropped before it reaches them.
    m_pStateManager->StopServerStateManager();
    DeleteStoppedServer(m_pOpcUAServer);
    DeleteStoppedServer(m_pNativeServer);
    if (m_pOwnedDatabase != nullptr) {
        // The saves of the stop are done: what did not reach the disk.
        m_FailedSavesAtStop = m_pOwnedDatabase->GetFailedSaves();
        m_pOwnedDatabase->DeleteDatabaseInstance();
        if (m_pDatabase == m_pOwnedDatabase.get())
            m_pDatabase = nullptr;
        m_pOwnedDatabase.reset();
    }
    {
        std::lock_guard<std::mutex> lock(m_KnownAddressesFileLock);
        if (!m_KnownAddressesSaveFailure.empty())
            m_FailedSavesAtStop[KnownLogonAddressesPath()] = m_KnownAddressesSaveFailure;
    }
    LogSimpleEvent(kServiceEventSeverity, kServiceEventCategory, g_ServerModule, kServiceStopped);
    if (m_pEventThread != nullptr) {
        PrintLog("Stopping the event thread...");
        m_pEventThread->StopThreadAndWait();
        PrintLog("...event thread has stopped");
        delete m_pEventThread;
        m_pEventThread = nullptr;
    }
    if (m_pEventLogStore != nullptr) {
        // The event thread's last flush is done: events it could not write
        // make the stop's save fail as history records do.
        size_t const unwritten = m_pEventLogStore->CountUnwrittenEvents();
        if (unwritten != 0)
            m_FailedSavesAtStop[GetEventLogFolder()] =
                std::to_string(unwritten) + " events not written (the log names the files)";
        m_pEventLogStore->FreeTimestampDataStorage();
        m_pEventLogStore.reset();
    }
}

void CServer::WaitForServerShutdown(char const* text, CZVTcpServer* server, bool& running)
{
    PrintLog("%s", text);
    if (server == nullptr || !running) {
        PrintLog("... not running");
        running = false;
        return;
    }
    if (!server->WaitForSocketServerShutdown(1000)) {
        PrintLog("... still running");
        return;
    }
    PrintLog("... stopped");
    running = false;
}

template <class TcpServerType>
void CServer::DeleteStoppedServer(TcpServerType*& server)
{
    if (server == nullptr)
        return;
    server->GetHandle()->CutOff();
    RemoveLinkServer(server);
    server->DeleteStoppedSocketServer();
    if (m_pTcpServer == server)
        m_pTcpServer = nullptr;
    delete server;
    server = nullptr;
}

void CServer::GenerateServerSummaryFile()
{
    std::string const path = GetServerLogFilePath("ServerStartSummary.log");
    PrintLog("Writing startup summary to '%s'...", path.c_str());
    CTextOutputFile out;
    out.SetEncoding(TextEncodingUtf8);
    out.SetLineTermination(TextLineTerminationLF);
    // The owner's alone, as every log of the server (it lists the arguments
    // and the host).
    out.MakeFilesOwnerOnly();
    CZVFilePath const file(path);
    if (!out.OpenTextFileForWrite(file)) {
        PrintLog("*** The start-up summary '%s' cannot be written: %s", path.c_str(),
                 ZVRegularFile::ErrorText(errno).c_str());
        return;
    }
    COutputLogToTextOutput log(out);
    log.Print("Velmarck SCADA Server V3.78.7088");
    log.Print("3rd Party Software:");
    for (int i = 0; i < g_VersionInfoCount; ++i)
        log.Print("\t%s", g_VersionInfo[i].m_szText);
    log.Print("%s", "");
    m_Arguments.LogArguments(&log);
    log.Print("%s", "");
    m_HostInformation.PrintHostInformation(out);
    log.Print("%s", "");
    char start[24] = {};
    m_ServerStartTimestamp.ToText(start, ' ');
    log.Print("Server Start Time: %s", start);
    out.CloseFile();
}

void CServer::OnFileChange() { ProcessChangeInSecuritySettings(); }

void CServer::ProcessChangeInSecuritySettings()
{
    PrintLog("Process security rights change...");
    bool changed = false;
    {
        CZVScopedLock lock(m_SecurityLock);
        m_SecuritySettings.LoadTextFile(CZVFilePath(InFolder(GetSecurityFolder(), CSecuritySettings::FileName)),
                                        changed, m_pLogFile);
    }
    if (!changed)
        return;
    EnableGuestLoginFromSecuritySettings();
    if (m_pNativeServer != nullptr)
        m_pNativeServer->PostSecurityChangeEventToAllLinks();
    if (m_pOpcUAServer != nullptr)
        m_pOpcUAServer->PostSecurityChangeEventToAllLinks();
}

void CServer::EnableGuestLoginFromSecuritySettings()
{
    bool guestConfigured = false;
    {
        CZVScopedLock lock(m_SecurityLock);
        guestConfigured = m_SecuritySettings.IsGuestAccountConfigured();
    }
    if (guestConfigured || m_bForceGuestLogon)
        m_ServerAuthMethods |= AuthGuest;
    else if ((m_ServerAuthMethods & AuthUserNameAndPassword) != 0)
        m_ServerAuthMethods &= static_cast<uint8_t>(~AuthGuest);
}

void CServer::GetServerSummary(TagDatabaseSummary& summary)
{
    if (m_pNativeServer != nullptr)
        m_pNativeServer->GetTagDatabaseSummary(summary);
    if (m_pOpcUAServer != nullptr)
        m_pOpcUAServer->GetTagDatabaseSummary(summary);
    else
        summary.AddComment("OPC UA Server", "Not running");
    summary.AddCounterValue("Login Fails", static_cast<unsigned>(m_LogonFailCount.GetValue()));
}

void CServer::GetAccessRightsForUser(CZVUserAccessToken* token, CSecuritySettingsAccessRights& rights)
{
    CZVScopedLock lock(m_SecurityLock);
    m_SecuritySettings.GetAccessRightsForUser(token, rights);
}
