/*
 * Checks the life of the key that encrypts stored passwords: making it, writing it to its file,
 * loading it again and using it through OpenSSL. InitialiseKeyInFolder is the main path. It loads
 * a good file, moves a damaged one aside before writing a new key, and leaves a file alone that it
 * cannot open; the returned bits tell which steps were taken. Other tests feed hand-built records
 * to LoadMasterKey, or look at the printed form and the cipher contexts. The helpers build the
 * expected file contents and list what is left in the folder.
 */
#include "PasswordMasterKey.h"

#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "BinaryInput.h"
#include "BinaryOutputBuffer.h"
#include "StoredFileCheck.h"
#include "TagFileTestSupport.h"
#include "TextOutputString.h"
#include "ZVFilePath.h"
#include "ZVTestFileText.h"
#include "ZVTestReadOnlyFolder.h"
#include "ZVTestTempDir.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

using zvtest::BytesOf;
using zvtest::InputOver;

// Two keys are compared by their saved records, which hold the cipher name, the key and the IV.
std::string Record(PasswordMasterKey const& key)
{
    BinaryOutputBuffer out(BinaryStringLengthNotAllowed);
    EXPECT_TRUE(key.SaveMasterKey(out));
    return BytesOf(out);
}

// The key file of the key: its record and the record's check value.
std::string KeyFile(PasswordMasterKey const& key)
{
    BinaryOutputBuffer out(BinaryStringLengthNotAllowed);
    EXPECT_TRUE(key.SaveMasterKey(out));
    StoredFileCheck::Append(out);
    return BytesOf(out);
}

// The order of a folder listing is not defined, so callers with two files must look at the names
// and not rely on positions.
std::vector<std::string> FilesIn(std::string const& folder)
{
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// Builds a record by hand. The key and IV lengths are given apart from their bytes, so a test can
// write a length that does not match the data.
std::string KeyRecord(unsigned short version, std::string const& name, int keyLength, std::string const& key,
                      int ivLength, std::string const& iv)
{
    std::string r;
    // Writes the lowest byte first: the name length 11 in two bytes gives 0B 00, and a length of
    // -1 in four bytes gives FF FF FF FF.
    auto le = [&r](unsigned value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            r += static_cast<char>(value >> (8 * i));
    };
    le(version, 2);
    le(static_cast<unsigned>(name.size()), 2);
    r += name;
    le(static_cast<unsigned>(keyLength), 4);
    r += key;
    le(static_cast<unsigned>(ivLength), 4);
    r += iv;
    return r;
}

} // namespace

TEST(PasswordMasterKey, NewKeyIsWrittenForTheOwnerOnlyAndLoadedAgain)
{
    ZVTestTempDir dir;
    PasswordMasterKey first;
    // In an empty folder a new key is made and stored. The second object below finds that file and
    // loads it, which gives the other pair of bits.
    EXPECT_EQ(first.InitialiseKeyInFolder(CZVFilePath(dir.Path())), 0x08u | 0x10u);
    ASSERT_NE(first.GetCipher(), nullptr);

    struct stat status {};
    ASSERT_EQ(::stat(dir.File("SecureFieldKey.zvdat").c_str(), &status), 0);
    // st_mode also holds the file type, so it is masked down to the permissions: read and write
    // for the owner, nothing for others.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    std::string const file = ZVTestReadFile(dir.File("SecureFieldKey.zvdat"));
    EXPECT_EQ(file, KeyFile(first));
    // The record has 71 bytes: version, name length, an 11-character name, then the key and the
    // IV, each behind a 4-byte length. The check value follows it.
    ASSERT_EQ(file.size(), 2u + 2u + 11u + 4u + 32u + 4u + 16u + StoredFileCheck::TrailerBytes);
    // The length 4 is given because the text holds zero bytes; without it the string would end
    // after the first byte.
    EXPECT_EQ(file.substr(0, 4), std::string("\x01\x00\x0B\x00", 4));
    EXPECT_EQ(file.substr(4, 11), "AES-256-CBC");

    PasswordMasterKey second;
    EXPECT_EQ(second.InitialiseKeyInFolder(CZVFilePath(dir.Path())), 0x01u | 0x02u);
    EXPECT_EQ(Record(second), Record(first));
    // Loading an existing key leaves no further file behind.
    EXPECT_EQ(FilesIn(dir.Path()).size(), 1u);
}

// A key file that cannot be loaded is moved aside unchanged before a new key
// is written: the passwords of the old key can still be recovered from it.
TEST(PasswordMasterKey, DamagedKeyFileIsKeptAside)
{
    char const* const fixtures[] = {
        "SecureFieldKey-version2.zvdat",
        "SecureFieldKey-shortkey.zvdat",
        "SecureFieldKey-truncated.zvdat",
    };
    for (char const* fixture : fixtures) {
        SCOPED_TRACE(fixture);
        ZVTestTempDir dir;
        std::string const damaged = ZVTestReadFile(std::string(ZV_TEST_FIXTURES) + "/" + fixture);
        ASSERT_FALSE(damaged.empty());
        ZVTestWriteFile(dir.File("SecureFieldKey.zvdat"), damaged);

        PasswordMasterKey key;
        PasswordMasterKey::KeyFileReport report;
        // Compared with a plain load, the bits show a file that was found but not usable, a new
        // key, its storage and the old file set aside.
        EXPECT_EQ(key.InitialiseKeyInFolder(CZVFilePath(dir.Path()), &report), 0x01u | 0x04u | 0x08u | 0x10u | 0x40u);
        EXPECT_EQ(ZVTestReadFile(dir.File("SecureFieldKey.zvdat")), KeyFile(key));

        std::vector<std::string> const names = FilesIn(dir.Path());
        ASSERT_EQ(names.size(), 2u);
        // Whichever of the two files does not have the normal name is the one moved aside.
        std::string const aside = names[0] == "SecureFieldKey.zvdat" ? names[1] : names[0];
        EXPECT_EQ(aside.rfind("SecureFieldKey.zvdat.bad-", 0), 0u) << aside;
        EXPECT_EQ(ZVTestReadFile(dir.File(aside)), damaged);
        EXPECT_EQ(report.aside, dir.File(aside));
    }
}

// A key file whose record still parses but whose bytes changed (a bit of
// the key, of the check value or of its mark, or bytes added) is damaged
// too: taken as a key it would decrypt no stored password. A file of an
// older build, the record alone, loads.
TEST(PasswordMasterKey, AKeyFileWhoseCheckFailsIsDamagedAndOneWithoutACheckLoads)
{
    PasswordMasterKey original;
    ASSERT_TRUE(original.GenerateNew());
    std::string const stored = KeyFile(original);
    std::string const record = Record(original);
    struct Case {
        char const* name;
        std::string file;
        bool loads;
    };
    // Changes a single bit in a copy of the stored file, so each case starts from intact contents.
    auto const flipped = [&](size_t at) {
        std::string file = stored;
        file[at] ^= 0x04;
        return file;
    };
    // The key starts at offset 2 + 2 + 11 + 4 = 19, so the first flipped offset, 24, is its sixth
    // byte. The check value's mark starts directly after the record, and record.size() + 1 is the
    // mark's second byte.
    Case const cases[] = {
        {"as stored", stored, true},
        {"older build, no check value", record, true},
        {"a bit of the key", flipped(2 + 2 + 11 + 4 + 5), false},
        {"a bit of the check value", flipped(stored.size() - 1), false},
        {"a bit of the check value's mark", flipped(record.size() + 1), false},
        {"a byte added after the record", record + "x", false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ZVTestTempDir dir;
        ZVTestWriteFile(dir.File("SecureFieldKey.zvdat"), c.file);
        PasswordMasterKey key;
        unsigned const bits = key.InitialiseKeyInFolder(CZVFilePath(dir.Path()));
        if (c.loads) {
            EXPECT_EQ(bits, 0x01u | 0x02u);
            // The right bits alone would not prove that the original key came back, so the record
            // is compared too.
            EXPECT_EQ(Record(key), record);
            continue;
        }
        EXPECT_EQ(bits, 0x01u | 0x04u | 0x08u | 0x10u | 0x40u);
        // The replacement must be a freshly made key, not the damaged one written again.
        EXPECT_NE(Record(key), record);
        std::vector<std::string> const names = FilesIn(dir.Path());
        ASSERT_EQ(names.size(), 2u);
        std::string const aside = names[0] == "SecureFieldKey.zvdat" ? names[1] : names[0];
        EXPECT_EQ(ZVTestReadFile(dir.File(aside)), c.file);
    }
}

// When the damaged file cannot be moved aside (the folder is not writable),
// the new key stays in memory and the old file stays as it was. Root ignores
// folder permissions (see ZVTestRunWithReadOnlyFolder).
TEST(PasswordMasterKey, DamagedKeyFileThatCannotBeMovedIsNotOverwritten)
{
    ZVTestTempDir dir;
    std::string const damaged =
        ZVTestReadFile(std::string(ZV_TEST_FIXTURES) + "/SecureFieldKey-version2.zvdat");
    ZVTestWriteFile(dir.File("SecureFieldKey.zvdat"), damaged);
    ::chmod(dir.File("SecureFieldKey.zvdat").c_str(), 0644);
    int const result = ZVTestRunWithReadOnlyFolder(dir.Path(), [&] {
        PasswordMasterKey key;
        unsigned const bits = key.InitialiseKeyInFolder(CZVFilePath(dir.Path()));
        // 254 stands for a key without a cipher. It cannot be mistaken for the expected bits,
        // which add up to 13.
        return key.GetCipher() != nullptr ? static_cast<int>(bits) : 254;
    });
    // The bits 0x10 and 0x40 of the damaged-file test are missing here, as the new key was not
    // stored and the old file was not moved.
    EXPECT_EQ(result, 0x01 | 0x04 | 0x08);
    EXPECT_EQ(ZVTestReadFile(dir.File("SecureFieldKey.zvdat")), damaged);
    EXPECT_EQ(FilesIn(dir.Path()).size(), 1u);
}

// A key file that is there but cannot be opened may well be intact: it is
// neither moved nor replaced, and no key is made (a link to itself cannot be
// opened, even by root, and a folder is no file).
TEST(PasswordMasterKey, KeyFileThatCannotBeOpenedIsLeftAndNoKeyIsMade)
{
    ZVTestTempDir dir;
    // The link's relative target is its own name in the same folder, so opening it runs in a
    // circle and fails with ELOOP.
    std::filesystem::create_symlink("SecureFieldKey.zvdat", dir.File("SecureFieldKey.zvdat"));
    PasswordMasterKey key;
    PasswordMasterKey::KeyFileReport report;
    EXPECT_EQ(key.InitialiseKeyInFolder(CZVFilePath(dir.Path()), &report), 0x20u);
    EXPECT_EQ(report.error, ELOOP);
    EXPECT_EQ(key.GetCipher(), nullptr);
    // One entry under the old name means that nothing was moved aside and no new file was added.
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"SecureFieldKey.zvdat"});
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("SecureFieldKey.zvdat")));

    // A folder in the key's place opens, but holds no file: the same.
    ZVTestTempDir other;
    std::filesystem::create_directory(other.File("SecureFieldKey.zvdat"));
    // The key and report objects are used a second time, so the error has to change from ELOOP to
    // EISDIR.
    EXPECT_EQ(key.InitialiseKeyInFolder(CZVFilePath(other.Path()), &report), 0x20u);
    EXPECT_EQ(report.error, EISDIR);
    EXPECT_EQ(FilesIn(other.Path()), std::vector<std::string>{"SecureFieldKey.zvdat"});
    EXPECT_TRUE(std::filesystem::is_directory(other.File("SecureFieldKey.zvdat")));
}

TEST(PasswordMasterKey, LoadRefusesBadRecords)
{
    std::string const key(32, 'k');
    std::string const iv(16, 'i');
    std::string const good = KeyRecord(1, "AES-256-CBC", 32, key, 16, iv);
    // Shows first that a correct hand-built record loads, so the failures below come from the
    // changed field and not from the builder.
    ASSERT_NO_THROW({
        auto in = InputOver(good);
        PasswordMasterKey k;
        k.LoadMasterKey(in);
    });
    struct Case {
        std::string record;
        char const* kind;
    };
    // A 16-byte key or an 8-byte IV does not fit the named cipher, and a negative length is
    // refused likewise. The huge length and the cut record run out of data: 30 bytes leave just 11
    // of the 32 key bytes. The last name claims 65,535 characters and has three.
    Case const cases[] = {
        {KeyRecord(2, "AES-256-CBC", 32, key, 16, iv), "version"},
        {KeyRecord(1, "AES-256-CBC", 16, key.substr(0, 16), 16, iv), "length"},
        {KeyRecord(1, "AES-256-CBC", 32, key, 8, iv.substr(0, 8)), "length"},
        {KeyRecord(1, "AES-256-CBC", -1, "", 16, iv), "length"},
        {KeyRecord(1, "AES-256-CBC", 0x7FFFFFFF, key, 16, iv), "eof"},
        {KeyRecord(1, "AES-256-CBC", 32, key, 16, iv).substr(0, 30), "eof"},
        {std::string("\x01\x00\xFF\xFF" "AES", 7), "eof"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.kind);
        auto in = InputOver(c.record);
        PasswordMasterKey k;
        // The object starts with a working key, so the final check shows that a failed load also
        // clears the old key.
        ASSERT_TRUE(k.GenerateNew());
        std::string const kind = c.kind;
        if (kind == "version")
            EXPECT_THROW(k.LoadMasterKey(in), std::invalid_argument);
        else if (kind == "length")
            EXPECT_THROW(k.LoadMasterKey(in), std::length_error);
        else
            EXPECT_THROW(k.LoadMasterKey(in), CBinaryInput::EOFException);
        EXPECT_EQ(k.GetCipher(), nullptr);
    }
}

// An unknown cipher name loads, but the key gives no cipher context.
TEST(PasswordMasterKey, UnknownCipherLoadsWithoutCipher)
{
    // With a cipher name that is not known, a 4-byte key and an empty IV are accepted, though the
    // same lengths would not fit AES-256-CBC.
    std::string const record = KeyRecord(1, "NO-SUCH-CIPHER", 4, "abcd", 0, "");
    auto in = InputOver(record);
    PasswordMasterKey key;
    key.LoadMasterKey(in);
    EXPECT_EQ(key.GetCipher(), nullptr);
    EXPECT_EQ(key.GetEncryptCtx(nullptr), nullptr);
    EXPECT_EQ(key.GetDecryptCtx(nullptr), nullptr);
}

TEST(PasswordMasterKey, DumpShowsAFingerprintOnly)
{
    std::string const record = KeyRecord(1, "AES-256-CBC", 32, std::string(32, '\x11'), 16, std::string(16, '\x22'));
    auto in = InputOver(record);
    PasswordMasterKey key;
    key.LoadMasterKey(in);
    CTextOutputString out;
    // Fixes the line ends, so the expected text does not depend on the default setting.
    out.SetLineTermination(TextLineTerminationLF);
    key.DumpMasterKey(out);
    // SHA-256 of 32 bytes 0x11 begins 02 D4 49 A3 1F BB 26 7C.
    EXPECT_EQ(out.GetString(), "MasterKey Cipher 'AES-256-CBC'\nKey SHA-256: 02 D4 49 A3 1F BB 26 7C\n");
    // Neither the key bytes nor the IV bytes may appear in the spaced hex form used for the
    // fingerprint.
    EXPECT_EQ(out.GetString().find("11 11"), std::string::npos);
    EXPECT_EQ(out.GetString().find("22 22"), std::string::npos);
}

TEST(PasswordMasterKey, ContextsUseTheKeyAndTheGivenIV)
{
    PasswordMasterKey key;
    ASSERT_TRUE(key.GenerateNew());
    // No IV is passed to either call. Both contexts must then start from the same one, or the
    // first block, which holds the whole text here, would not decrypt to "hello".
    EVP_CIPHER_CTX* encrypt = key.GetEncryptCtx(nullptr);
    EVP_CIPHER_CTX* decrypt = key.GetDecryptCtx(nullptr);
    ASSERT_NE(encrypt, nullptr);
    ASSERT_NE(decrypt, nullptr);
    unsigned char plain[5] = {'h', 'e', 'l', 'l', 'o'};
    // The 5 bytes are padded to one 16-byte block. Update writes nothing yet and Final writes the
    // block, so n1 is 0 and n2 is 16.
    unsigned char cipher[32];
    int n1 = 0, n2 = 0;
    ASSERT_EQ(EVP_EncryptUpdate(encrypt, cipher, &n1, plain, 5), 1);
    ASSERT_EQ(EVP_EncryptFinal_ex(encrypt, cipher + n1, &n2), 1);
    // OpenSSL may need one block more than the input when it decrypts; 48 bytes cover a full
    // 32-byte cipher buffer plus 16.
    unsigned char back[48];
    int m1 = 0, m2 = 0;
    ASSERT_EQ(EVP_DecryptUpdate(decrypt, back, &m1, cipher, n1 + n2), 1);
    ASSERT_EQ(EVP_DecryptFinal_ex(decrypt, back + m1, &m2), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back), m1 + m2), "hello");
    // The contexts belong to the caller, who must free them; clearing the key afterwards just
    // stops it from giving out new ones.
    EVP_CIPHER_CTX_free(encrypt);
    EVP_CIPHER_CTX_free(decrypt);
    key.ClearMasterKey();
    EXPECT_EQ(key.GetEncryptCtx(nullptr), nullptr);
}

}  // namespace ZV_TEST_FILE_ID
