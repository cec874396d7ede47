/*
 * Checks how a password is encrypted under a master key, kept as a binary record or as base64
 * text, and read back. The helpers turn a value into its text, its record or its clear password,
 * so that a test can compare two values byte by byte or follow one through saving and loading.
 * Many tests share one random master key, made on first use. Two tests check the stored format
 * against other implementations: the openssl tool decrypts a value made here, and a Python script
 * makes values that are decrypted here.
 */
#include "PasswordValue.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "BinaryInput.h"
#include "BinaryOutputBuffer.h"
#include "Crc16.h"
#include "PasswordMasterKey.h"
#include "TagFileTestSupport.h"
#include "TextOutputString.h"
#include "ZVFilePath.h"
#include "ZVSecureWString.h"
#include "ZVTestFileText.h"
#include "ZVTestTempDir.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

using zvtest::BytesOf;
using zvtest::InputOver;

std::string Text(PasswordValue const& value)
{
    CTextOutputString out;
    value.ToBase64String(out);
    return out.GetString();
}

// The record is a 4-byte length and the IV, then a 4-byte length and the cipher text, low byte
// first. Without an IV of its own a value has length 0 there, and the cipher text starts at offset
// 8.
std::string Record(PasswordValue const& value)
{
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    EXPECT_TRUE(value.SavePassword(out));
    return BytesOf(out);
}

std::string Clear(PasswordValue const& value, PasswordMasterKey const& key, int expected = 0)
{
    // The text put in beforehand shows whether GetPassword overwrites its output: if a call left
    // it alone, the caller would get "not cleared" back.
    CZVSecureWString password("not cleared");
    EXPECT_EQ(value.GetPassword(key, password), expected);
    return std::string(password.Get(), password.Length());
}

// Made once per run, so that values from separate calls are under the same key. Generating it
// needs random numbers, so a test that makes those fail has to call this first.
PasswordMasterKey& TestKey()
{
    static PasswordMasterKey key;
    if (key.GetCipher() == nullptr)
        key.GenerateNew();
    return key;
}

// Key and IV of a master key, taken from its record.
void KeyAndIV(PasswordMasterKey const& key, std::string& keyBytes, std::string& iv)
{
    BinaryOutputBuffer out(BinaryStringLengthNotAllowed);
    key.SaveMasterKey(out);
    std::string const record = BytesOf(out);
    // The record starts with two 2-byte numbers and the 11 characters of the cipher name; then key
    // and IV follow, with a 4-byte length before each. The key thus starts at 4 + 11 + 4 = 19 and
    // the IV at 19 + 32 + 4 = 55. A cipher name of another length would move both.
    keyBytes = record.substr(4 + 11 + 4, 32);
    iv = record.substr(4 + 11 + 4 + 32 + 4, 16);
}

} // namespace

TEST(PasswordValue, WithoutOwnIVUsesTheMasterIV)
{
    PasswordValue value;
    ASSERT_TRUE(value.SetPassword(TestKey(), false, CZVSecureWString("broker-pass")));
    EXPECT_FALSE(value.HasIV());
    std::string const text = Text(value);
    EXPECT_FALSE(text.empty());
    // In the text form '#' introduces an IV, so a value that relies on the master IV is plain
    // base64.
    EXPECT_EQ(text.find('#'), std::string::npos);
    EXPECT_EQ(Clear(value, TestKey()), "broker-pass");

    PasswordValue fromText;
    ASSERT_TRUE(fromText.SetFromBase64String(text));
    EXPECT_EQ(Clear(fromText, TestKey()), "broker-pass");
    EXPECT_EQ(Record(fromText), Record(value));
}

TEST(PasswordValue, OwnIVMakesEveryEncryptionDifferent)
{
    PasswordValue a;
    PasswordValue b;
    ASSERT_TRUE(a.SetPassword(TestKey(), true, CZVSecureWString("same")));
    ASSERT_TRUE(b.SetPassword(TestKey(), true, CZVSecureWString("same")));
    EXPECT_NE(Record(a), Record(b));
    EXPECT_EQ(Text(a).front(), '#');
    EXPECT_NE(Text(a).find(','), std::string::npos);
    EXPECT_EQ(Clear(a, TestKey()), "same");
    EXPECT_EQ(Clear(b, TestKey()), "same");

    PasswordValue fromText;
    ASSERT_TRUE(fromText.SetFromBase64String(Text(a)));
    EXPECT_EQ(Record(fromText), Record(a));
    // A copy has to take the IV along with the cipher text, or it would not decrypt.
    PasswordValue copy(fromText);
    EXPECT_EQ(Clear(copy, TestKey()), "same");
}

TEST(PasswordValue, EmptyPassword)
{
    PasswordValue value;
    ASSERT_TRUE(value.SetPassword(TestKey(), true, CZVSecureWString("first")));
    // The empty password replaces the first one and is not encrypted: although an own IV is asked
    // for, the record is just two zero lengths.
    ASSERT_TRUE(value.SetPassword(TestKey(), true, CZVSecureWString("")));
    EXPECT_TRUE(value.IsEmpty());
    EXPECT_EQ(Record(value), std::string(8, '\0'));
    EXPECT_EQ(Text(value), "");
    EXPECT_EQ(Clear(value, TestKey()), "");
    PasswordValue fromText;
    EXPECT_TRUE(fromText.SetFromBase64String(""));
    EXPECT_TRUE(fromText.IsEmpty());
}

// Decrypting with another master key never succeeds and never yields the
// password.
TEST(PasswordValue, AnotherMasterKey)
{
    // The wrong key yields garbage that differs from round to round, so the failure code may be 2,
    // 3 or 4. The rounds alternate between an own IV and the master IV, 15 of each.
    for (int i = 0; i < 30; ++i) {
        PasswordMasterKey other;
        ASSERT_TRUE(other.GenerateNew());
        PasswordValue value;
        ASSERT_TRUE(value.SetPassword(TestKey(), i % 2 == 0, CZVSecureWString("secret")));
        CZVSecureWString password;
        int const result = value.GetPassword(other, password);
        EXPECT_TRUE(result == 2 || result == 3 || result == 4) << result;
        EXPECT_TRUE(password.Empty());
    }
}

TEST(PasswordValue, NonAsciiPasswordRoundTrips)
{
    // Mixes UTF-8 sequences of two, three and four bytes. The literal is split after \x9F because
    // the letter e is a hex digit and would be read as part of the escape.
    std::string const password = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x94\x91";
    PasswordValue value;
    ASSERT_TRUE(value.SetPassword(TestKey(), true, CZVSecureWString(password)));
    std::string const record = Record(value);
    auto in = InputOver(record);
    PasswordValue loaded;
    loaded.LoadPassword(in);
    EXPECT_EQ(Clear(loaded, TestKey()), password);
}

TEST(PasswordValue, TextForms)
{
    PasswordValue good;
    ASSERT_TRUE(good.SetPassword(TestKey(), true, CZVSecureWString("x")));
    std::string const text = Text(good);
    struct Case {
        std::string text;
        bool accepted;
    };
    // The sixth case keeps the good IV and puts a single A after the comma: one base64 character
    // gives 6 bits, too few for a byte.
    Case const cases[] = {
        {"", true},
        {text, true},
        {"#abc", false},
        {"#", false},
        {"#!!!!,AAAA", false},
        {text.substr(0, text.find(',') + 1) + "A", false},
        {"not base64", false},
    };
    for (Case const& c : cases) {
        // Starting from a good value proves that a refused text clears what was there before. The
        // emptied value then decrypts with result 0 to an empty password.
        PasswordValue value = good;
        EXPECT_EQ(value.SetFromBase64String(c.text), c.accepted) << c.text;
        if (!c.accepted) {
            EXPECT_TRUE(value.IsEmpty()) << c.text;
            EXPECT_EQ(Clear(value, TestKey()), "");
        }
    }
}

// A value whose IV is not the cipher's IV length gets no context.
TEST(PasswordValue, WrongIVLengthGetsNoContext)
{
    PasswordValue good;
    ASSERT_TRUE(good.SetPassword(TestKey(), true, CZVSecureWString("x")));
    std::string const text = Text(good);
    PasswordValue shortIV;
    // Four base64 characters give 3 bytes, where AES-256-CBC needs an IV of 16. The text is well
    // formed and is accepted, so the wrong length shows up in GetPassword, as result 1.
    ASSERT_TRUE(shortIV.SetFromBase64String("#AAAA" + text.substr(text.find(','))));
    Clear(shortIV, TestKey(), 1);
}

TEST(PasswordValue, WithoutAKey)
{
    PasswordMasterKey none;
    PasswordValue value;
    ASSERT_TRUE(value.SetPassword(TestKey(), false, CZVSecureWString("kept")));
    // A master key that was not generated or loaded has no cipher. SetPassword then returns false
    // with either kind of IV and leaves the earlier value in place.
    EXPECT_FALSE(value.SetPassword(none, false, CZVSecureWString("new")));
    EXPECT_FALSE(value.SetPassword(none, true, CZVSecureWString("new")));
    EXPECT_EQ(Clear(value, TestKey()), "kept");
    Clear(value, none, 1);
}

TEST(PasswordValue, DamagedRecords)
{
    PasswordValue good;
    ASSERT_TRUE(good.SetPassword(TestKey(), true, CZVSecureWString("x")));
    std::string const record = Record(good);
    // Tries each proper prefix of the record, so the input ends inside both lengths, the IV and
    // the cipher text in turn. The value starts as a copy of a good one and must come out empty,
    // not half replaced.
    for (size_t cut = 0; cut < record.size(); ++cut) {
        std::string const part = record.substr(0, cut);
        auto in = InputOver(part);
        PasswordValue value = good;
        EXPECT_THROW(value.LoadPassword(in), CBinaryInput::EOFException) << cut;
        EXPECT_TRUE(value.IsEmpty());
    }
    std::string const negative("\xFF\xFF\xFF\xFF", 4);
    auto in = InputOver(negative);
    PasswordValue value;
    EXPECT_THROW(value.LoadPassword(in), std::length_error);
    // IV length 0, then a cipher text length of 0x7FFFFFFF with 3 bytes behind it. The explicit
    // size 11 is needed because the literal holds zero bytes, at which a plain C string would end.
    std::string const huge("\x00\x00\x00\x00\xFF\xFF\xFF\x7F" "abc", 11);
    auto hugeIn = InputOver(huge);
    EXPECT_THROW(value.LoadPassword(hugeIn), CBinaryInput::EOFException);
}

TEST(PasswordValue, Dump)
{
    // An IV of 2 bytes and a cipher text of 1: loading does not hold the lengths against the
    // cipher, so such a record can still be dumped.
    std::string const record("\x02\x00\x00\x00\xAB\xCD\x01\x00\x00\x00\x7F", 11);
    auto in = InputOver(record);
    PasswordValue value;
    value.LoadPassword(in);
    CTextOutputString out;
    out.SetLineTermination(TextLineTerminationLF);
    value.DumpPassword(out);
    EXPECT_EQ(out.GetString(), "IV:  AB CD\nPassword:  7F\n");
}

// The openssl tool decrypts a value, with the master key and the value's
// IV, to the marker, the UTF-8 bytes and their CRC-16, high byte first.
TEST(PasswordValue, OpenSSLToolDecrypts)
{
    if (!zvtest::HaveTool("openssl"))
        GTEST_SKIP() << "openssl not installed";
    ZVTestTempDir dir;
    std::string const password = "s\xC3\xA9same";
    std::string key, masterIV;
    KeyAndIV(TestKey(), key, masterIV);
    for (bool newIV : {false, true}) {
        SCOPED_TRACE(newIV);
        PasswordValue value;
        ASSERT_TRUE(value.SetPassword(TestKey(), newIV, CZVSecureWString(password)));
        std::string const record = Record(value);
        // The first byte is enough, since the length is stored low byte first and is 0 or 16 here.
        unsigned const ivLength = static_cast<unsigned char>(record[0]);
        std::string const iv = newIV ? record.substr(4, ivLength) : masterIV;
        std::string const cipherText = record.substr(4 + ivLength + 4);
        ZVTestWriteFile(dir.File("value.bin"), cipherText);
        std::string output;
        ASSERT_EQ(zvtest::RunCommand("openssl enc -d -aes-256-cbc -K " + zvtest::Hex(key) + " -iv " +
                                         zvtest::Hex(iv) + " -in " + dir.File("value.bin") + " -out " +
                                         dir.File("plain.bin"),
                                     output),
                  0)
            << output;
        std::string const plain = ZVTestReadFile(dir.File("plain.bin"));
        // The CRC covers the password bytes alone, not the marker. The tool strips the padding, so
        // the 7 password bytes come back as 2 + 7 + 2 = 11 bytes.
        CCrc16 crc(0xFFFF);
        crc.AddBytes(reinterpret_cast<unsigned char const*>(password.data()), static_cast<unsigned>(password.size()));
        std::string expected(reinterpret_cast<char const*>(PasswordValue::Marker), 2);
        expected += password;
        expected += static_cast<char>(crc.GetHi());
        expected += static_cast<char>(crc.GetLo());
        EXPECT_EQ(plain, expected);
    }
}

// A value made by Python's cryptography package from the format alone, under
// a master key of known bytes, decrypts to its password.
TEST(PasswordValue, DecryptsAValueMadeByPython)
{
    ZVTestTempDir dir;
    // The script writes a master key record to the file it is given, then prints the same password
    // encrypted twice: under the master IV as plain base64, and under an own IV in the '#' form.
    // It works out the CRC bit by bit, so the checksum does not come from CCrc16.
    std::string const script = R"(
import base64, struct, sys
from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
key, master_iv, own_iv = bytes(range(32)), bytes(range(100, 116)), bytes(range(50, 66))
password = "Z\u00fcrich-7".encode()
crc = 0xFFFF
for b in password:
    crc ^= b
    for _ in range(8):
        crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
def encrypt(iv):
    padder = padding.PKCS7(128).padder()
    plain = padder.update(bytes([0x5A, 0xA5]) + password + bytes([crc >> 8, crc & 0xFF])) + padder.finalize()
    encryptor = Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor()
    return encryptor.update(plain) + encryptor.finalize()
record = struct.pack("<HH", 1, 11) + b"AES-256-CBC" + struct.pack("<i", 32) + key + struct.pack("<i", 16) + master_iv
open(sys.argv[1], "wb").write(record)
print(base64.b64encode(encrypt(master_iv)).decode())
print("#" + base64.b64encode(own_iv).decode() + "," + base64.b64encode(encrypt(own_iv)).decode())
)";
    ZVTestWriteFile(dir.File("make.py"), script);
    std::string output;
    ASSERT_EQ(zvtest::RunCommand("/usr/bin/python3 " + dir.File("make.py") + " " + dir.File("key.bin"), output), 0)
        << output;
    std::string const record = ZVTestReadFile(dir.File("key.bin"));
    auto in = InputOver(record);
    PasswordMasterKey key;
    key.LoadMasterKey(in);
    size_t const lineEnd = output.find('\n');
    ASSERT_NE(lineEnd, std::string::npos);
    std::string const withoutIV = output.substr(0, lineEnd);
    // Takes the second line without its newline: for "ab\n#c\n" lineEnd is 2 and the length is 6 -
    // 2 - 2 = 2, which gives "#c".
    std::string const withIV = output.substr(lineEnd + 1, output.size() - lineEnd - 2);
    for (std::string const& text : {withoutIV, withIV}) {
        PasswordValue value;
        ASSERT_TRUE(value.SetFromBase64String(text)) << text;
        EXPECT_EQ(Clear(value, key), "Z\xC3\xBCrich-7") << text;
    }
}

// Without random numbers no key is made and no value gets an IV of its own;
// the previous value stays.
TEST(PasswordValue, FailingRandomSource)
{
    PasswordValue value;
    // Has to run before the random source fails, since both the shared key and the own IV need
    // random numbers.
    ASSERT_TRUE(value.SetPassword(TestKey(), true, CZVSecureWString("kept")));
    std::string const record = Record(value);
    ZVTestTempDir dir;

    zvtest::FailingRandomSource failing;
    EXPECT_FALSE(value.SetPassword(TestKey(), true, CZVSecureWString("new")));
    EXPECT_EQ(Record(value), record);
    PasswordValue withMasterIV;
    // The master IV already exists, so this encryption needs no random numbers.
    EXPECT_TRUE(withMasterIV.SetPassword(TestKey(), false, CZVSecureWString("new")));
    EXPECT_EQ(Clear(withMasterIV, TestKey()), "new");

    PasswordMasterKey key;
    EXPECT_FALSE(key.GenerateNew());
    EXPECT_EQ(key.GetCipher(), nullptr);
    EXPECT_EQ(key.InitialiseKeyInFolder(CZVFilePath(dir.Path())), 0u);
    EXPECT_FALSE(CZVFilePath(dir.File("SecureFieldKey.zvdat")).FileExists());
}

}  // namespace ZV_TEST_FILE_ID
