#include "CertificateAndKeyInFilePath.h"

#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "OpenSSLTestSupport.h"
#include "OutputLog.h"
#include "ZVNetworkInfo.h"
#include "ZVTestTempDir.h"
#include "ZVTimestamp.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

ZVNetworkInfo MakeHost(std::string const& canonical, std::vector<std::string> const& names)
{
    ZVNetworkInfo host;
    host.SetCanonicalHostName(canonical);
    for (std::string const& name : names)
        host.AddHostName(name);
    return host;
}

ZVNetworkInfo TestHost()
{
    return MakeHost("testhost.example", {"testhost.example", "testhost"});
}

std::string ReadFile(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

unsigned FileMode(std::string const& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0xFFFFFFFF;
}

std::set<std::string> FolderEntries(std::string const& path)
{
    std::set<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(path))
        names.insert(entry.path().filename().string());
    return names;
}

// `openssl x509 -text` of a certificate file.
std::string CertificateText(std::string const& path)
{
    std::string text;
    EXPECT_EQ(zvtest::RunCommand("openssl x509 -noout -text -in '" + path + "'", text), 0) << text;
    return text;
}

// The text of the line that follows the line holding heading.
std::string LineAfter(std::string const& text, std::string const& heading)
{
    size_t at = text.find(heading);
    if (at == std::string::npos)
        return "<" + heading + " missing>";
    size_t start = text.find('\n', at);
    if (start == std::string::npos)
        return "";
    size_t end = text.find('\n', start + 1);
    std::string line = text.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
    size_t first = line.find_first_not_of(" \t");
    return first == std::string::npos ? "" : line.substr(first);
}

struct Fixture {
    ZVTestTempDir dir;
    COutputLogToString log;

    std::string Folder() const { return dir.File("Certificates"); }
    std::string KeyPath() const { return dir.File("Certificates/server.key"); }
    std::string CertificatePath() const { return dir.File("Certificates/server.cer"); }

    bool Init(ZVNetworkInfo const& host)
    {
        CertificateAndKeyInFilePath pair("server", dir.Path());
        return pair.InitCertificateAndKey(CertificateAndKey::SelfSigned, nullptr, "Velmarck", "SCADA",
                                          "urn:testhost:server", host, &log);
    }

    CertificateReadResult Reread(ZVNetworkInfo const& host)
    {
        COutputLogNull quiet;
        CertificateAndKeyInFilePath pair("server", dir.Path());
        return pair.ReadCertificateAndKey(nullptr, host, &quiet);
    }
};

} // namespace

TEST(CertificateAndKey, WithoutFilesMakesKeyAndSelfSignedCertificate)
{
    ZVTestTempDir dir;
    COutputLogToString log;
    ZVNetworkInfo host = TestHost();
    {
        // An extension in the name is replaced by those of the files.
        CertificateAndKeyInFilePath pair("server.old", dir.Path());
        ASSERT_TRUE(pair.InitCertificateAndKey(CertificateAndKey::SelfSigned, nullptr, "Velmarck", "SCADA",
                                               "urn:testhost:server", host, &log))
            << log.GetOutputLog();
        EXPECT_EQ(pair.GetReadResult(), CertificateReadKeyFailed);
        EXPECT_EQ(pair.GetPublicCertificate().GetValidationStatus(), CertificateValid);
        ASSERT_NE(pair.GetPrivateKey(), nullptr);
        EXPECT_EQ(EVP_PKEY_bits(pair.GetPrivateKey()), 2048);

        // Valid from 00:00 UTC today for two years.
        X509* certificate = pair.GetPublicCertificate().GetX509();
        ASSERT_NE(certificate, nullptr);
        std::tm notBefore{};
        std::tm notAfter{};
        ASSERT_EQ(ASN1_TIME_to_tm(X509_get0_notBefore(certificate), &notBefore), 1);
        ASSERT_EQ(ASN1_TIME_to_tm(X509_get0_notAfter(certificate), &notAfter), 1);
        std::time_t now = std::time(nullptr);
        std::tm today{};
        gmtime_r(&now, &today);
        EXPECT_EQ(notBefore.tm_year, today.tm_year);
        EXPECT_EQ(notBefore.tm_yday, today.tm_yday);
        EXPECT_EQ(notBefore.tm_hour + notBefore.tm_min + notBefore.tm_sec, 0);
        EXPECT_EQ(notAfter.tm_year, today.tm_year + 2);
        EXPECT_EQ(notAfter.tm_mon, notBefore.tm_mon);
        EXPECT_EQ(notAfter.tm_hour + notAfter.tm_min + notAfter.tm_sec, 0);
    }

    std::string folder = dir.File("Certificates");
    EXPECT_EQ(FileMode(folder), 0700u);
    EXPECT_EQ(FolderEntries(folder), (std::set<std::string>{"server.cer", "server.key"}));
    EXPECT_EQ(FileMode(folder + "/server.key"), 0600u);
    std::string key = ReadFile(folder + "/server.key");
    EXPECT_EQ(key.rfind("-----BEGIN PRIVATE KEY-----\n", 0), 0u) << "not an unencrypted PKCS#8 key";

    std::string text = CertificateText(folder + "/server.cer");
    EXPECT_NE(text.find("Version: 3 (0x2)"), std::string::npos) << text;
    EXPECT_NE(text.find("Signature Algorithm: sha256WithRSAEncryption"), std::string::npos) << text;
    EXPECT_NE(text.find("Public-Key: (2048 bit)"), std::string::npos) << text;
    EXPECT_NE(text.find("Exponent: 65537"), std::string::npos) << text;
    EXPECT_NE(text.find("Subject: O = Velmarck, OU = SCADA, CN = testhost.example"), std::string::npos) << text;
    EXPECT_NE(text.find("Issuer: O = Velmarck, OU = SCADA, CN = testhost.example"), std::string::npos) << text;
    EXPECT_EQ(LineAfter(text, "X509v3 Key Usage:"),
              "Digital Signature, Non Repudiation, Key Encipherment, Data Encipherment, Certificate Sign");
    EXPECT_EQ(LineAfter(text, "X509v3 Extended Key Usage:"),
              "TLS Web Server Authentication, TLS Web Client Authentication");
    EXPECT_EQ(LineAfter(text, "X509v3 Basic Constraints:"), "CA:FALSE");
    EXPECT_EQ(LineAfter(text, "X509v3 Subject Alternative Name:"),
              "URI:urn:testhost:server, DNS:testhost, DNS:testhost.example");
    EXPECT_NE(text.find("X509v3 Subject Key Identifier:"), std::string::npos) << text;

    // The stored pair is read back as valid and left as it is.
    std::string certificate = ReadFile(folder + "/server.cer");
    COutputLogToString second;
    CertificateAndKeyInFilePath again("server", dir.Path());
    ASSERT_TRUE(again.InitCertificateAndKey(CertificateAndKey::SelfSigned, nullptr, "Velmarck", "SCADA",
                                            "urn:testhost:server", host, &second));
    EXPECT_EQ(again.GetReadResult(), CertificateReadValid);
    EXPECT_EQ(second.GetOutputLog().find("Create new"), std::string::npos) << second.GetOutputLog();
    EXPECT_EQ(ReadFile(folder + "/server.cer"), certificate);
    EXPECT_EQ(ReadFile(folder + "/server.key"), key);
}

// Stored pairs that must not be used: each is refused with its message and
// replaced; the key is kept unless the refusal concerns the key itself. What
// is replaced is kept aside (owner only), and the log says why, with this
// machine's clock (a clock set ahead makes a pair expire that is not).
TEST(CertificateAndKey, UnacceptableStoredPairIsRefusedAndRemade)
{
    struct Case {
        char const* name;
        std::function<void(Fixture&)> store;
        char const* message;
        bool keyKept;
        // Why the log says the stored certificate is replaced.
        char const* because = "";
    };
    auto storeByHand = [](Fixture& f, CZVTimestamp notBefore, CZVTimestamp notAfter, char const* commonName) {
        CertificateAndKeyInFilePath pair("server", f.dir.Path());
        ASSERT_TRUE(pair.CreateCertificatesFolder(&f.log));
        ASSERT_TRUE(pair.CreateNewKeyIfRequired(&f.log));
        X509Certificate& certificate = pair.GetPublicCertificate();
        ASSERT_TRUE(certificate.BeginNewCertificate(notBefore, notAfter, pair.GetPrivateKey(), &f.log));
        ASSERT_TRUE(certificate.SetupSelfSignedCertificate("Velmarck", "SCADA", commonName, &f.log));
        ASSERT_TRUE(certificate.AddSubjectAlternativeName(nullptr, TestHost(), &f.log));
        ASSERT_TRUE(certificate.SignNewCertificate(pair.GetPrivateKey(), &f.log));
        ASSERT_TRUE(pair.SaveCertificateAndKey(&f.log)) << f.log.GetOutputLog();
    };
    CZVTimestamp longAgo;
    longAgo.SetDate(2000, 1, 1);
    CZVTimestamp stillLongAgo;
    stillLongAgo.SetDate(2001, 1, 1);
    CZVTimestamp today = CZVTimestamp::UTCNow();
    CZVTimestamp later = today;
    later.AddYears(1);

    Case const cases[] = {
        {"1024-bit key",
         [](Fixture& f) {
             std::filesystem::create_directory(f.Folder());
             std::string out;
             ASSERT_EQ(zvtest::RunCommand("openssl req -x509 -newkey rsa:1024 -nodes -keyout '" + f.KeyPath() +
                                              "' -out '" + f.CertificatePath() +
                                              "' -subj /CN=testhost.example -days 30"
                                              " -addext subjectAltName=DNS:testhost,DNS:testhost.example",
                                          out),
                       0)
                 << out;
         },
         "Public key is too weak", false},
        {"expired", [&](Fixture& f) { storeByHand(f, longAgo, stillLongAgo, "testhost.example"); },
         "Public key has expired", false,
         "(valid from 2000-01-01 00:00:00 UTC to 2001-01-01 00:00:00 UTC) is replaced: its end of validity has "
         "passed by this machine's clock"},
        {"other host", [&](Fixture& f) { storeByHand(f, today, later, "otherhost.example"); },
         "Certificate subject does not match the host", true, "is replaced: its subject does not match this host"},
        {"key of another pair",
         [&](Fixture& f) {
             storeByHand(f, today, later, "testhost.example");
             ZVTestTempDir other;
             COutputLogNull quiet;
             CertificateAndKeyInFilePath pair("server", other.Path());
             ASSERT_TRUE(pair.CreateCertificatesFolder(&quiet));
             ASSERT_TRUE(pair.CreateNewKeyIfRequired(&quiet));
             ASSERT_TRUE(pair.SavePrivateKey(&quiet));
             std::filesystem::copy_file(other.File("Certificates/server.key"), f.KeyPath(),
                                        std::filesystem::copy_options::overwrite_existing);
         },
         "Not a valid key pair", true},
        {"damaged certificate",
         [&](Fixture& f) {
             storeByHand(f, today, later, "testhost.example");
             std::string text = ReadFile(f.CertificatePath());
             std::ofstream(f.CertificatePath(), std::ios::trunc) << text.substr(0, text.size() / 2);
         },
         "...Error in certificate file", true},
        {"missing key",
         [&](Fixture& f) {
             storeByHand(f, today, later, "testhost.example");
             std::filesystem::remove(f.KeyPath());
         },
         "...Private key not found", false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        c.store(f);
        if (HasFatalFailure())
            return;
        std::string oldKey = ReadFile(f.KeyPath());
        std::string oldCertificate = ReadFile(f.CertificatePath());
        f.log.Clear();

        ASSERT_TRUE(f.Init(TestHost())) << f.log.GetOutputLog();
        std::string const& log = f.log.GetOutputLog();
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
        EXPECT_EQ(log.find("Create new private key...") == std::string::npos, c.keyKept) << log;
        EXPECT_EQ(ReadFile(f.KeyPath()) == oldKey, c.keyKept);
        EXPECT_NE(ReadFile(f.CertificatePath()), oldCertificate);
        EXPECT_EQ(FileMode(f.KeyPath()), 0600u);
        EXPECT_EQ(f.Reread(TestHost()), CertificateReadValid);
        // The replaced files, each under a name of its own.
        std::set<std::string> kept;
        for (auto const& entry : std::filesystem::directory_iterator(f.Folder())) {
            std::string const name = entry.path().filename().string();
            if (name.rfind("server-replaced-", 0) != 0)
                continue;
            kept.insert(ReadFile(entry.path().string()));
            EXPECT_EQ(FileMode(entry.path().string()), 0600u) << name;
        }
        EXPECT_EQ(kept.count(oldCertificate), 1u) << log;
        EXPECT_EQ(kept.count(oldKey), c.keyKept || oldKey.empty() ? 0u : 1u) << log;
        EXPECT_NE(log.find("is replaced: "), std::string::npos) << log;
        EXPECT_NE(log.find(c.because), std::string::npos) << log;
        EXPECT_NE(log.find("This machine's clock reads "), std::string::npos) << log;
    }
}

// A stored file that is there but cannot be opened (a link to itself, which
// not even root opens), or a key file that holds no key, is the pair's
// identity all the same: it is refused with the file named, and nothing is
// made or stored over it. Only a missing file is made anew.
TEST(CertificateAndKey, StoredFileThatCannotBeReadIsNeverReplaced)
{
    struct Case {
        char const* name;
        std::function<void(Fixture&)> spoil;
        std::string message;  // after the file's path
    };
    Case const cases[] = {
        {"key cannot be opened",
         [](Fixture& f) {
             std::filesystem::remove(f.KeyPath());
             std::filesystem::create_symlink("server.key", f.KeyPath());
         },
         "' is there but cannot be read: "},
        {"certificate cannot be opened",
         [](Fixture& f) {
             std::filesystem::remove(f.CertificatePath());
             std::filesystem::create_symlink("server.cer", f.CertificatePath());
         },
         "' is there but cannot be read: "},
        {"key damaged",
         [](Fixture& f) { std::ofstream(f.KeyPath(), std::ios::trunc) << "-----BEGIN PRIVATE KEY-----\nx\n"; },
         "' does not hold a private key that can be read"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        ASSERT_TRUE(f.Init(TestHost())) << f.log.GetOutputLog();
        c.spoil(f);
        f.log.Clear();
        std::string const key = std::filesystem::is_symlink(f.KeyPath()) ? "" : ReadFile(f.KeyPath());
        std::string const certificate =
            std::filesystem::is_symlink(f.CertificatePath()) ? "" : ReadFile(f.CertificatePath());
        std::string const file = std::string(c.name).rfind("key", 0) == 0 ? f.KeyPath() : f.CertificatePath();

        CertificateAndKeyInFilePath pair("server", f.dir.Path());
        EXPECT_FALSE(pair.InitCertificateAndKey(CertificateAndKey::SelfSigned, nullptr, "Velmarck", "SCADA",
                                                "urn:testhost:server", TestHost(), &f.log));
        EXPECT_EQ(pair.GetReadResult(), CertificateReadFileUnreadable);
        EXPECT_NE(pair.GetReadError().find(file + c.message), std::string::npos) << pair.GetReadError();
        EXPECT_EQ(f.log.GetOutputLog().find("Create new"), std::string::npos) << f.log.GetOutputLog();
        if (!key.empty())
            EXPECT_EQ(ReadFile(f.KeyPath()), key);
        if (!certificate.empty())
            EXPECT_EQ(ReadFile(f.CertificatePath()), certificate);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.Folder()), std::filesystem::directory_iterator()), 2);
    }
}

TEST(CertificateAndKey, CertificatesFolderMustBeUsable)
{
    {
        // The parent folder does not exist.
        ZVTestTempDir dir;
        COutputLogToString log;
        CertificateAndKeyInFilePath pair("server", dir.File("missing"));
        EXPECT_FALSE(pair.InitCertificateAndKey(CertificateAndKey::SelfSigned, nullptr, "O", "OU", nullptr,
                                                TestHost(), &log));
        EXPECT_EQ(pair.GetReadResult(), CertificateReadStorageFailed);
        EXPECT_NE(log.GetOutputLog().find("Could not create certificates folder '" + dir.File("missing/Certificates") +
                                          "'\nError "),
                  std::string::npos)
            << log.GetOutputLog();
    }
    {
        // "Certificates" is a file: refused and left as it is.
        ZVTestTempDir dir;
        std::ofstream(dir.File("Certificates")) << "not a folder";
        COutputLogToString log;
        CertificateAndKeyInFilePath pair("server", dir.Path());
        EXPECT_FALSE(pair.InitCertificateAndKey(CertificateAndKey::SelfSigned, nullptr, "O", "OU", nullptr,
                                                TestHost(), &log));
        EXPECT_EQ(ReadFile(dir.File("Certificates")), "not a folder");
    }
    {
        // A folder others may read is restricted to its owner.
        ZVTestTempDir dir;
        ASSERT_EQ(::mkdir(dir.File("Certificates").c_str(), 0755), 0);
        ASSERT_EQ(::chmod(dir.File("Certificates").c_str(), 0755), 0);
        COutputLogNull log;
        CertificateAndKeyInFilePath pair("server", dir.Path());
        EXPECT_TRUE(pair.CreateCertificatesFolder(&log));
        EXPECT_EQ(FileMode(dir.File("Certificates")), 0700u);
    }
    {
        // A name that would leave the folder.
        ZVTestTempDir dir;
        COutputLogNull log;
        CertificateAndKeyInFilePath pair("../server", dir.Path());
        EXPECT_EQ(pair.ReadCertificateAndKey(nullptr, TestHost(), &log), CertificateReadStorageFailed);
    }
}

TEST(CertificateAndKey, EndEntityIsSignedByRootAuthority)
{
    ZVTestTempDir dir;
    COutputLogToString log;
    ZVNetworkInfo host = TestHost();
    CertificateAndKeyInFilePath root("root", dir.Path());
    ASSERT_TRUE(root.InitCertificateAndKey(CertificateAndKey::Issuer, nullptr, "Velmarck", "SCADA", nullptr, host,
                                           &log))
        << log.GetOutputLog();
    CertificateAndKeyInFilePath entity("entity", dir.Path());
    ASSERT_TRUE(entity.InitCertificateAndKey(CertificateAndKey::EndEntity, &root, "Velmarck", "SCADA",
                                             "urn:testhost:client", host, &log))
        << log.GetOutputLog();

    std::string rootPath = dir.File("Certificates/root.cer");
    std::string entityPath = dir.File("Certificates/entity.cer");
    std::string out;
    EXPECT_EQ(zvtest::RunCommand("openssl verify -CAfile '" + rootPath + "' '" + entityPath + "'", out), 0) << out;

    std::string rootText = CertificateText(rootPath);
    EXPECT_NE(rootText.find("Subject: O = Velmarck, OU = SCADA, CN = SCADA Server Root CA"), std::string::npos)
        << rootText;
    EXPECT_EQ(LineAfter(rootText, "X509v3 Basic Constraints:"), "CA:TRUE");
    EXPECT_EQ(LineAfter(rootText, "X509v3 Key Usage:"),
              "Digital Signature, Non Repudiation, Key Encipherment, Data Encipherment, Certificate Sign");
    EXPECT_EQ(rootText.find("X509v3 Extended Key Usage:"), std::string::npos) << rootText;

    std::string entityText = CertificateText(entityPath);
    EXPECT_NE(entityText.find("Issuer: O = Velmarck, OU = SCADA, CN = SCADA Server Root CA"), std::string::npos)
        << entityText;
    EXPECT_NE(entityText.find("Subject: O = Velmarck, OU = SCADA, CN = testhost.example"), std::string::npos)
        << entityText;
    EXPECT_EQ(LineAfter(entityText, "X509v3 Key Usage:"),
              "Digital Signature, Non Repudiation, Key Encipherment, Data Encipherment");
    EXPECT_EQ(LineAfter(entityText, "X509v3 Basic Constraints:"), "CA:FALSE");
    EXPECT_EQ(LineAfter(entityText, "X509v3 Extended Key Usage:"),
              "TLS Web Server Authentication, TLS Web Client Authentication");

    // Read back, the end entity is valid only against its issuer's key.
    COutputLogToString again;
    CertificateAndKeyInFilePath reread("entity", dir.Path());
    reread.InitCertificateAndKey(CertificateAndKey::EndEntity, &root, "Velmarck", "SCADA", "urn:testhost:client",
                                 host, &again);
    EXPECT_EQ(reread.GetReadResult(), CertificateReadValid) << again.GetOutputLog();
}

// A self-signed certificate valid for a year from now, naming host.
bool MakeSelfSigned(X509Certificate& certificate, EVP_PKEY* key, char const* commonName, char const* uri,
                    ZVNetworkInfo const& host, COutputLogToString& log)
{
    CZVTimestamp now = CZVTimestamp::UTCNow();
    CZVTimestamp later = now;
    later.AddYears(1);
    return certificate.BeginNewCertificate(now, later, key, &log) &&
           certificate.SetupSelfSignedCertificate("O", "OU", commonName, &log) &&
           certificate.AddSubjectAlternativeName(uri, host, &log) && certificate.SignNewCertificate(key, &log);
}

TEST(X509Certificate, NetworkInfoComesFromCommonNameAndDnsNames)
{
    EVP_PKEY* key = zvtest::MakeECKey();
    ASSERT_NE(key, nullptr);
    COutputLogToString log;
    X509Certificate certificate;
    ZVNetworkInfo host = MakeHost("h\xc3\xb6st", {"b.example", "a.example"});
    ASSERT_TRUE(MakeSelfSigned(certificate, key, "h\xc3\xb6st", "urn:x", host, log)) << log.GetOutputLog();

    ZVNetworkInfo info;
    certificate.GetNetworkInfo(info);
    EXPECT_EQ(info.GetCanonicalHostName(), "h\xc3\xb6st");
    EXPECT_EQ(info.GetHostNames(), (std::vector<std::string>{"a.example", "b.example"}));
    EXPECT_TRUE(info.IsSameNetworkInfoAs(host));

    // Not an RSA key: refused as too weak, and the certificate is dropped.
    EXPECT_EQ(certificate.ValidateCertificate(2048, &host, key, &log), CertificateKeyTooWeak);
    EXPECT_EQ(certificate.GetX509(), nullptr);
    EVP_PKEY_free(key);
}

// The subject alternative names list the host's addresses as IP entries,
// each once and in the host's order; an address that does not parse (a
// scoped link-local one) is left out rather than failing the certificate.
TEST(X509Certificate, SubjectAlternativeNameNamesHostAddresses)
{
    EVP_PKEY* key = zvtest::MakeECKey();
    ASSERT_NE(key, nullptr);
    COutputLogToString log;
    X509Certificate certificate;
    ZVNetworkInfo host = TestHost();
    for (char const* text : {"127.0.0.1", "::1", "192.0.2.7", "0:0::1", "fe80::1%eth0", "2001:db8::5"})
        host.AddIPAddress({text, std::string(text).find(':') != std::string::npos ? AF_INET6 : AF_INET, 0});
    ASSERT_TRUE(MakeSelfSigned(certificate, key, "testhost.example", nullptr, host, log)) << log.GetOutputLog();

    auto* names = static_cast<GENERAL_NAMES*>(
        X509_get_ext_d2i(certificate.GetX509(), NID_subject_alt_name, nullptr, nullptr));
    ASSERT_NE(names, nullptr);
    std::vector<std::string> dns, addresses;
    for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
        GENERAL_NAME const* name = sk_GENERAL_NAME_value(names, i);
        if (name->type == GEN_DNS) {
            dns.emplace_back(reinterpret_cast<char const*>(ASN1_STRING_get0_data(name->d.dNSName)),
                             ASN1_STRING_length(name->d.dNSName));
        } else if (name->type == GEN_IPADD) {
            int const length = ASN1_STRING_length(name->d.iPAddress);
            char text[INET6_ADDRSTRLEN] = {};
            ASSERT_TRUE(length == 4 || length == 16);
            inet_ntop(length == 4 ? AF_INET : AF_INET6, ASN1_STRING_get0_data(name->d.iPAddress), text, sizeof text);
            addresses.emplace_back(text);
        }
    }
    GENERAL_NAMES_free(names);
    EXPECT_EQ(dns, (std::vector<std::string>{"testhost", "testhost.example"}));
    EXPECT_EQ(addresses, (std::vector<std::string>{"127.0.0.1", "::1", "192.0.2.7", "2001:db8::5"}));
    EVP_PKEY_free(key);
}

}  // namespace ZV_TEST_FILE_ID
