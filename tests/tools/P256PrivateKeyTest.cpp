// The key files the Windows build of dvk reads and writes without OpenSSL:
// only the exact P-256 forms OpenSSL writes are keys.
#include <gtest/gtest.h>

#include "engine/PublicKeyText.h"
#include "tools/dvk/P256PrivateKey.h"

namespace {

// Written by "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256".
const std::string kPkcs8 =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgLBlVmeVTVioDjCwN\n"
    "+PGNIbr23VyQ2yjGOvx6gvgc6jqhRANCAAQB6kaTJ54MbSxC8UuYyrRoXkossFBB\n"
    "aK+JuCn1hSGfIbrzy88yBnHimxSaG37GuaQhYJuRPxvKE6knbJ2eHea5\n"
    "-----END PRIVATE KEY-----\n";
const std::string kPkcs8Public = "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEAepGkyeeDG0sQvFLmMq0aF5KLLBQQWivibgp9YUhnyG688vPMgZx4psUmht+xrmkIWCbkT8byhOpJ2ydnh3muQ==";

std::string Der(const std::string& pem) {
    const std::size_t start = pem.find('\n') + 1;
    return *Base64Decode(pem.substr(start, pem.find("-----END") - start));
}

std::string Pem(const std::string& label, const std::string& der) {
    return "-----BEGIN " + label + "-----\n" + Base64Encode(der) + "\n-----END " + label + "-----\n";
}

TEST(P256PrivateKey, OpenSslTextReadAndWrittenAgainByteForByte) {
    const auto key = ReadPrivateKeyPem(kPkcs8);
    ASSERT_TRUE(key);
    EXPECT_EQ(PublicKeyBase64(key->point), kPkcs8Public);
    EXPECT_EQ(PrivateKeyPem(*key), kPkcs8);
}

TEST(P256PrivateKey, AnyOtherBytesAreNoKey) {
    const std::string der = Der(kPkcs8);
    struct Row {
        const char* name;
        std::string text;
    } rows[] = {
        {"truncated", Pem("PRIVATE KEY", der.substr(0, der.size() - 1))},
        {"byte appended", Pem("PRIVATE KEY", der + '\0')},
        {"another curve", Pem("PRIVATE KEY", der.substr(0, 25) + '\x0a' + der.substr(26))},
        {"version 1", Pem("PRIVATE KEY", der.substr(0, 5) + '\x01' + der.substr(6))},
        {"no point tag", Pem("PRIVATE KEY", der.substr(0, 68) + '\xa0' + der.substr(69))},
        {"compressed point", Pem("PRIVATE KEY", der.substr(0, 73) + '\x02' + der.substr(74))},
        {"PKCS#8 bytes labelled EC PRIVATE KEY", Pem("EC PRIVATE KEY", der)},
        {"public key block", Pem("PUBLIC KEY", der)},
        {"no end line", kPkcs8.substr(0, kPkcs8.find("-----END"))},
        {"not base64", "-----BEGIN PRIVATE KEY-----\n*" + kPkcs8.substr(28)},
    };
    for (const Row& row : rows) EXPECT_FALSE(ReadPrivateKeyPem(row.text)) << row.name;
}

}  // namespace
