#include "ZVTestCertificates.h"

#include <gtest/gtest.h>

#include <string>

#include "ZVTestTempDir.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

// The TLS tests of every library lean on these certificates meaning what
// their names say: only the server certificate passes a verifier that checks
// the chain, the validity period and the name connected to.
TEST(ZVTestCertificates, OnlyTheServerCertificatePassesVerification)
{
    if (!ZVTestCertificates::Available())
        GTEST_SKIP() << "openssl is not installed";
    ZVTestTempDir dir;
    ZVTestCertificates certs;
    std::string error;
    ASSERT_TRUE(certs.Make(dir.Path(), "plc.test", error)) << error;

    struct Case {
        char const* name;
        std::string certificate;
        char const* host;
        char const* refusal;  // null: accepted
    };
    Case const cases[] = {
        {"server, host name", certs.Server(), "plc.test", nullptr},
        {"server, address", certs.Server(), "127.0.0.1", nullptr},
        {"server, other name", certs.Server(), "other.test", "hostname mismatch"},
        {"expired", certs.Expired(), "plc.test", "certificate has expired"},
        {"wrong host", certs.WrongHost(), "plc.test", "hostname mismatch"},
        {"wrong host, address", certs.WrongHost(), "127.0.0.1", "IP address mismatch"},
        {"wrong host, its own name", certs.WrongHost(), ZVTestCertificates::WrongHostName, nullptr},
        {"self-signed", certs.SelfSigned(), "plc.test", "self-signed certificate"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        bool const accepted = certs.Verify(c.certificate, c.host, out);
        EXPECT_EQ(accepted, c.refusal == nullptr) << out;
        if (c.refusal != nullptr)
            EXPECT_NE(out.find(c.refusal), std::string::npos) << out;
    }
}

}  // namespace ZV_TEST_FILE_ID
