// libFuzzer target for the readers of tag files, master keys, passwords,
// tag file lists and sets, cached-file replies, tag data logs and log-file
// transfer records. The first byte picks the reader; the rest is its input.
// Whatever loads is then used the way its callers use it (decoded, printed,
// saved and loaded again). Hostile input may only end in the readers'
// documented exceptions; a crash, a leak, a hang or an allocation beyond
// the malloc limit set below is a finding.
#include <semaphore.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "BinaryInput.h"
#include "BinaryInputFromBinaryOutputBuffer.h"
#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"
#include "ClientCachedFile.h"
#include "OutputLog.h"
#include "PasswordMasterKey.h"
#include "PasswordValue.h"
#include "TagDataLog.h"
#include "TagFileContent.h"
#include "TagFileList.h"
#include "TagFileSet.h"
#include "TagLogFiles.h"
#include "TextInput.h"
#include "TextOutputString.h"
#include "ZVFileMutex.h"
#include "ZVFilePath.h"
#include "ZVSecureWString.h"
#include "ZVFuzzMallocLimit.h"
#include "ZVFuzzTarget.h"

namespace ZV_TEST_FILE_ID {

// Every record here is bounded by the bytes it arrives in: no reader may
// allocate much more than its input.
char const MallocLimit[] = "-malloc_limit_mb=96";

// The master key of the password seeds: key bytes 0..31, IV bytes 100..115.
PasswordMasterKey const& SeedKey()
{
    static PasswordMasterKey* key = [] {
        std::string record("\x01\x00\x0B\x00" "AES-256-CBC\x20\x00\x00\x00", 19);
        for (int i = 0; i < 32; ++i)
            record += static_cast<char>(i);
        record += std::string("\x10\x00\x00\x00", 4);
        for (int i = 100; i < 116; ++i)
            record += static_cast<char>(i);
        auto* k = new PasswordMasterKey;
        BinaryInputFromReadOnlyData in(BinaryStringLengthNotAllowed,
                                       reinterpret_cast<unsigned char const*>(record.data()),
                                       static_cast<unsigned>(record.size()));
        k->LoadMasterKey(in);
        return k;
    }();
    return *key;
}

std::string CacheFolderPath;

std::string CacheFilePath()
{
    return CacheFolderPath + "/Metadata.zvmet";
}

// The cached-file reader writes its file into a folder of its own, removed
// with the cache file's semaphore when the run ends.
void RemoveCacheFolder()
{
    ::sem_unlink(CZVFileMutex::GetSemaphoreName(CacheFilePath()).c_str());
    std::error_code error;
    std::filesystem::remove_all(CacheFolderPath, error);
}

void MakeCacheFolder()
{
    char const* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/zvfuzz-cache-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        std::abort();
    CacheFolderPath = pattern;
    std::atexit(RemoveCacheFolder);
}

void ReadAll(CBinaryInput& in)
{
    unsigned char piece[512];
    while (!in.IsEOF()) {
        unsigned const n = std::min<unsigned>(in.GetLength() - in.Tell(), sizeof piece);
        if (n == 0)
            break;
        in.Read(piece, n);
    }
}

void UseContent(TagFileContent& content)
{
    std::unique_ptr<CBinaryInput> binary(content.GetBinaryInput(BinaryStringLength7Bit));
    if (binary) {
        try {
            ReadAll(*binary);
        } catch (std::logic_error const&) {
        } catch (CBinaryInput::EOFException const&) {
        }
    }
    std::unique_ptr<CTextInput> text(content.GetTextInput());
    if (text) {
        std::string all;
        try {
            text->ReadAllInput(all);
        } catch (std::logic_error const&) {
        } catch (CBinaryInput::EOFException const&) {
        }
    }
    // The envelope of what was loaded loads again to the same envelope.
    BinaryOutputBuffer first(BinaryStringLength7Bit);
    content.SaveFileContent(first);
    CBinaryInputFromBinaryOutputBuffer again(first);
    TagFileContent copy;
    copy.LoadFileContent(again);
    BinaryOutputBuffer second(BinaryStringLength7Bit);
    copy.SaveFileContent(second);
    if (first.GetTotalDataSize() != second.GetTotalDataSize())
        std::abort();

    CTextOutputString out;
    content.ExportFileContent(out);
    content.CheckPassword(CZVSecureWString("password"));
    try {
        BinaryOutputBuffer legacy(BinaryStringLength7Bit);
        content.SaveFileContentLegacyMode(legacy);
    } catch (std::runtime_error const&) {
    } catch (std::logic_error const&) {
    } catch (CBinaryInput::EOFException const&) {
    }
    if (content.RemovePasswordProtection() && content.GetStoredLength() < 4096)
        content.AddPasswordProtection(CZVSecureWString("x"));
}

void UsePassword(PasswordValue const& value)
{
    CZVSecureWString password;
    value.GetPassword(SeedKey(), password);
    CTextOutputString text;
    value.ToBase64String(text);
    PasswordValue again;
    if (!again.SetFromBase64String(text.GetString()))
        std::abort();
    value.DumpPassword(text);
}

void Run(unsigned selector, BinaryInputFromReadOnlyData& in, uint8_t const* data, size_t size)
{
    switch (selector) {
    case 0: {
        TagFileContent content;
        content.LoadFileContent(in);
        UseContent(content);
        break;
    }
    case 1:
        TagFileContent::SkipFileContent(in);
        TagFileContent::SkipFileContent(in);
        break;
    case 2: {
        TagFileContent content;
        content.LoadFileContentLegacyMode(in);
        UseContent(content);
        break;
    }
    case 3: {
        PasswordMasterKey key;
        key.LoadMasterKey(in);
        CTextOutputString text;
        key.DumpMasterKey(text);
        PasswordValue value;
        if (value.SetPassword(key, true, CZVSecureWString("secret"))) {
            CZVSecureWString password;
            if (value.GetPassword(key, password) != 0 || password.Compare("secret") != 0)
                std::abort();
        }
        break;
    }
    case 4: {
        PasswordValue value;
        value.LoadPassword(in);
        UsePassword(value);
        break;
    }
    case 5: {
        PasswordValue value;
        value.SetFromBase64String(std::string(reinterpret_cast<char const*>(data), size));
        UsePassword(value);
        break;
    }
    case 6: {
        CTagFileList list;
        list.LoadTagFiles(in);
        CTextOutputString text;
        list.PrintTagFiles(text);
        break;
    }
    case 7:
    case 8: {
        unsigned short const version = selector == 7 ? 53 : 54;
        CTagFileSet set;
        set.LoadFileSet(version, in);
        set.HasRootFile();
        CTextOutputString text;
        set.PrintFiles(text);
        BinaryOutputBuffer out(BinaryStringLength7Bit);
        try {
            set.SaveFileSet(version, out);
        } catch (std::runtime_error const&) {
        }
        break;
    }
    case 9: {
        CTagDataLog log(0);
        log.LoadDataLog(in);
        COutputLogNull sink;
        log.SendLogToOutputLog(nullptr, sink);
        CTagDataLog copy(0);
        log.CopyNewMessages(0, copy);
        log.LogRxData(3, reinterpret_cast<unsigned char const*>("abc"));
        BinaryOutputBuffer out(BinaryStringLength7Bit);
        copy.SaveDataLog(out);
        break;
    }
    case 10: {
        TagLogFiles files;
        files.LoadTagLogFiles(in);
        BinaryOutputBuffer out(BinaryStringLength7Bit);
        files.SaveTagLogFiles(out);
        for (TagLogFiles::LogFile const& file : files.GetFiles()) {
            BinaryOutputBuffer headers(BinaryStringLengthNotAllowed);
            file.ZipFileSaveLocalFileHeader(headers);
            file.ZipFileSaveCentralDirectoryHeader(headers);
        }
        break;
    }
    case 11: {
        CClientCachedFile cache{CZVFilePath(CacheFilePath())};
        BinaryOutputBuffer request(BinaryStringLength7Bit);
        cache.LockFileAndSendDetailsToServer(request);
        cache.ReadServerResponseAndUpdateCachedFile(static_cast<unsigned>(size), in);
        break;
    }
    default:
        break;
    }
}

ZV_FUZZ_INITIALIZE(TagFileLoadersFuzz)(int* argc, char*** argv)
{
    MakeCacheFolder();
    ZVFuzzAddMallocLimit(argc, argv, MallocLimit);
    return 0;
}

ZV_FUZZ_TARGET(TagFileLoadersFuzz)(uint8_t const* data, size_t size)
{
    if (size < 1)
        return 0;
    unsigned const selector = data[0] % 12;
    ++data;
    --size;
    BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, data, static_cast<unsigned>(size));
    try {
        Run(selector, in, data, size);
    } catch (CBinaryInput::EOFException const&) {
    } catch (std::length_error const&) {
    } catch (std::invalid_argument const&) {
    } catch (std::logic_error const&) {   // "ZLIB error" of corrupt compressed content
    } catch (std::runtime_error const&) { // content that cannot be decrypted
    }
    return 0;
}

} // namespace ZV_TEST_FILE_ID
