#pragma once

// Certificates for TLS tests, made with the openssl tool in a folder of the
// test's (P-256 keys: fast to make):
//   ca.cer / ca.key           a test root authority ("/CN=ZVTestRoot")
//   server.cer / server.key   signed by it for the host name and 127.0.0.1
//   expired.cer / expired.key signed by it for the same names, expired a day ago
//   wronghost.cer / .key      signed by it for another name and address only
//   self.cer / self.key       self-signed for the host name and 127.0.0.1,
//                             trusted by nobody
// Nothing is written outside the folder; the folder's owner removes it.
//
//     ZVTestTempDir dir;
//     ZVTestCertificates certs;
//     std::string error;
//     if (!ZVTestCertificates::Available())
//         GTEST_SKIP() << "openssl is not installed";
//     ASSERT_TRUE(certs.Make(dir.Path(), "localhost", error)) << error;
//     ...trust certs.Ca(), serve certs.Server() with certs.ServerKey()...
#include "ZVTestProcess.h"

#include <fstream>
#include <string>
#include <vector>

class ZVTestCertificates {
public:
    // The name and address the wrong-host certificate is for.
    static constexpr char const* WrongHostName = "wronghost.example";
    static constexpr char const* WrongHostAddress = "10.255.255.1";

    static bool Available() { return ZVTestProcess::FindProgram("openssl"); }

    // Makes every certificate; false with error set (the failing command and
    // its output) when openssl fails.
    bool Make(std::string const& folder, std::string const& hostName, std::string& error)
    {
        m_Folder = folder;
        std::string const names = "subjectAltName=DNS:" + hostName + ",IP:127.0.0.1";
        std::string const wrongNames =
            std::string("subjectAltName=DNS:") + WrongHostName + ",IP:" + WrongHostAddress;
        if (!WriteText(File("server.ext"), names + "\n", error) ||
            !WriteText(File("wronghost.ext"), wrongNames + "\n", error))
            return false;
        if (!Openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                      "-keyout", Key("ca"), "-out", Ca(), "-subj", "/CN=ZVTestRoot", "-days", "2"},
                     error) ||
            !Signed("server", hostName, "server.ext", "2", "2", error) ||
            !Signed("expired", hostName, "server.ext", "3", "-1", error) ||
            !Signed("wronghost", WrongHostName, "wronghost.ext", "4", "2", error))
            return false;
        return Openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                        "-keyout", Key("self"), "-out", Cert("self"), "-subj", "/CN=" + hostName, "-days", "2",
                        "-addext", names},
                       error);
    }

    std::string Ca() const { return Cert("ca"); }
    std::string CaKey() const { return Key("ca"); }
    std::string Server() const { return Cert("server"); }
    std::string ServerKey() const { return Key("server"); }
    std::string Expired() const { return Cert("expired"); }
    std::string ExpiredKey() const { return Key("expired"); }
    std::string WrongHost() const { return Cert("wronghost"); }
    std::string WrongHostKey() const { return Key("wronghost"); }
    std::string SelfSigned() const { return Cert("self"); }
    std::string SelfSignedKey() const { return Key("self"); }

    // `openssl verify` of certificate against the test root, checking the
    // host name or IPv4 address when one is given; true when it is accepted,
    // with openssl's output in out either way.
    bool Verify(std::string const& certificate, std::string const& host, std::string& out) const
    {
        std::vector<std::string> argv {"openssl", "verify", "-CAfile", Ca()};
        bool const address = !host.empty() && host.find_first_not_of("0123456789.") == std::string::npos;
        if (!host.empty())
            argv.insert(argv.end(), {address ? "-verify_ip" : "-verify_hostname", host});
        argv.push_back(certificate);
        return RunWithErrors(argv, out) == 0;
    }

private:
    // Runs argv with its standard error in out as well: openssl says why it
    // refused there.
    static int RunWithErrors(std::vector<std::string> argv, std::string& out)
    {
        argv.insert(argv.begin(), {"sh", "-c", "exec \"$0\" \"$@\" 2>&1"});
        return ZVTestProcess::Run(argv, out, 60000);
    }

    std::string File(std::string const& name) const { return m_Folder + "/" + name; }
    std::string Cert(char const* name) const { return File(std::string(name) + ".cer"); }
    std::string Key(char const* name) const { return File(std::string(name) + ".key"); }

    static bool WriteText(std::string const& path, std::string const& text, std::string& error)
    {
        std::ofstream out(path);
        out << text;
        if (out.flush())
            return true;
        error = "cannot write " + path;
        return false;
    }

    static bool Openssl(std::vector<std::string> args, std::string& error)
    {
        args.insert(args.begin(), "openssl");
        std::string out;
        if (RunWithErrors(args, out) == 0)
            return true;
        error.clear();
        for (std::string const& arg : args)
            error += arg + " ";
        error += "\n" + out;
        return false;
    }

    // A key and request for commonName, signed by the root with the given
    // serial number; a negative day count gives a certificate that expired
    // that many days ago.
    bool Signed(char const* name, std::string const& commonName, char const* extensions, char const* serial,
                char const* days, std::string& error) const
    {
        std::string const request = File(std::string(name) + ".csr");
        return Openssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                        "-keyout", Key(name), "-out", request, "-subj", "/CN=" + commonName},
                       error) &&
               Openssl({"x509", "-req", "-in", request, "-CA", Ca(), "-CAkey", CaKey(), "-set_serial", serial,
                        "-days", days, "-out", Cert(name), "-extfile", File(extensions)},
                       error);
    }

    std::string m_Folder;
};
