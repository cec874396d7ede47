#pragma once

// A certificate and RSA key made in memory for a test: self-signed, with the
// key size, application URI (subject alternative name), key usage and
// validity a test asks for. Keys are made once per size and process (a
// 4096-bit key takes a second) and shared by the certificates of that size;
// `KeyIndex` picks another key of the same size.
//
//     ZVTestCertificate server({.bits = 2048, .uri = "urn:test:server"});
//     protocol.SetSecurityPolicy(uri, false, &server, client.Der());
#include "CertificateAndKey.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>

struct ZVTestCertificateOptions {
    unsigned bits = 2048;
    std::string uri;       // none when empty
    std::string keyUsage = "critical,digitalSignature,nonRepudiation,keyEncipherment,dataEncipherment";
    long notBeforeSeconds = -3600; // from now
    long notAfterSeconds = 365L * 24 * 3600;
    std::string commonName = "ZV test";
    unsigned keyIndex = 0;
};

class ZVTestCertificate : public CertificateAndKey {
public:
    using Options = ZVTestCertificateOptions;

    explicit ZVTestCertificate(Options const& options = Options())
    {
        EVP_PKEY* key = SharedKey(options.bits, options.keyIndex);
        if (key == nullptr)
            return;
        EVP_PKEY_up_ref(key);
        SetPrivateKey(key);
        X509* x = X509_new();
        X509_set_version(x, 2);
        static long serial = 1;
        ASN1_INTEGER_set(X509_get_serialNumber(x), serial++);
        X509_gmtime_adj(X509_getm_notBefore(x), options.notBeforeSeconds);
        X509_gmtime_adj(X509_getm_notAfter(x), options.notAfterSeconds);
        X509_set_pubkey(x, key);
        X509_NAME* name = X509_get_subject_name(x);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<unsigned char const*>(options.commonName.c_str()), -1, -1, 0);
        X509_set_issuer_name(x, name);
        AddExtension(x, NID_basic_constraints, "critical,CA:FALSE");
        if (!options.keyUsage.empty())
            AddExtension(x, NID_key_usage, options.keyUsage);
        if (!options.uri.empty())
            AddExtension(x, NID_subject_alt_name, "URI:" + options.uri + ",DNS:localhost");
        X509_sign(x, key, EVP_sha256());
        m_Certificate.SetX509(x);
    }

    CertificateReadResult ReadCertificateAndKey(CertificateAndKey*, ZVNetworkInfo const&, COutputLog*) override
    {
        return CertificateReadValid;
    }
    bool SaveCertificateAndKey(COutputLog*) override { return true; }

    // The certificate's DER bytes.
    std::string Der() const
    {
        X509* x = GetPublicCertificate().GetX509();
        int const n = i2d_X509(x, nullptr);
        std::string der(n > 0 ? static_cast<size_t>(n) : 0, '\0');
        auto* p = reinterpret_cast<unsigned char*>(der.data());
        i2d_X509(x, &p);
        return der;
    }
    // PEM files of the certificate and the key, for programs a test runs.
    bool WritePem(std::string const& certificatePath, std::string const& keyPath) const
    {
        FILE* c = std::fopen(certificatePath.c_str(), "w");
        FILE* k = std::fopen(keyPath.c_str(), "w");
        bool ok = c != nullptr && k != nullptr && PEM_write_X509(c, GetPublicCertificate().GetX509()) == 1
            && PEM_write_PrivateKey(k, GetPrivateKey(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
        if (c != nullptr)
            std::fclose(c);
        if (k != nullptr)
            std::fclose(k);
        return ok;
    }

private:
    static EVP_PKEY* SharedKey(unsigned bits, unsigned index)
    {
        // Kept for the process (and reachable, for the leak checker).
        static auto* keys = new std::map<std::pair<unsigned, unsigned>, EVP_PKEY*>;
        EVP_PKEY*& key = (*keys)[{bits, index}];
        if (key == nullptr)
            key = EVP_RSA_gen(bits);
        return key;
    }

    static void AddExtension(X509* x, int nid, std::string const& value)
    {
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
        if (extension != nullptr) {
            X509_add_ext(x, extension, -1);
            X509_EXTENSION_free(extension);
        }
    }
};
