/*
 * Moves PEM data between files and OpenSSL and reports what went wrong. Reading opens a file BIO,
 * lets the caller's function parse one object and frees the BIO again. Saving takes the bytes of a
 * memory BIO, puts them in a temporary file beside the target and renames that over it. Errors
 * come back in two ways: OpenSSL's through its queue, which is drained into the log, and the
 * system's through an error number.
 */
#include "OpenSSLBase.h"

#include <openssl/bio.h>
#include <openssl/buffer.h>
#include <openssl/err.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "OutputLog.h"
#include "ZVFilePath.h"
#include "ZVLockedRootFolder.h"
#include "ZVRegularFile.h"
#include "ZVUtf8.h"

BIO* OpenSSLBase::BIONewFileFromFilePath(CZVFilePath const& path, char const* mode)
{
    std::string const& text = path.GetPath();
    if (text.empty() || text.size() > MaxFilePathBytes)
        return nullptr;
    // Only reading is asked of this: a FIFO or a device in the file's place
    // is refused, not waited on (ZVRegularFile).
    if (mode == nullptr || mode[0] != 'r' || std::strchr(mode, '+') != nullptr)
        return BIO_new_file(text.c_str(), mode);
    FILE* const file = ZVRegularFile::OpenForReading(text.c_str());
    if (file == nullptr)
        return nullptr;
    // BIO_CLOSE hands the file to the BIO, so BIO_free closes it; only when no BIO was made is the
    // file closed by hand.
    BIO* const bio = BIO_new_fp(file, BIO_CLOSE);
    if (bio == nullptr)
        std::fclose(file);
    return bio;
}

void OpenSSLBase::ZVStringFromIA5String(unsigned char const* data, uint32_t length, std::string& out)
{
    out.clear();
    if (data == nullptr)
        return;
    uint8_t const* p = data;
    uint8_t const* end = data + length;
    char encoded[4];
    // The decoder moves p past what it consumed, and one code point needs at most the 4 bytes of
    // encoded.
    while (p < end) {
        int cp = zv_decode_utf8(p, end);
        out.append(encoded, zv_zvchar_from_codepoint(cp, encoded));
    }
}

void* OpenSSLBase::ReadPEMFile(CZVFilePath const& path, char const* what, char const* notFound,
                               char const* badFile, void* (*read)(BIO* bio), COutputLog* log) const
{
    if (log != nullptr)
        log->Print("Reading %s '%s'...", what, path.GetPathCStr());
    BIO* bio = BIONewFileFromFilePath(path, "r");
    if (bio == nullptr) {
        if (log != nullptr)
            log->PrintError("%s", notFound);
        LogSSLErrors(log);
        return nullptr;
    }
    void* object = read(bio);
    BIO_free(bio);
    if (object == nullptr) {
        if (log != nullptr)
            log->PrintError("%s", badFile);
        LogSSLErrors(log);
    }
    return object;
}

void OpenSSLBase::LogSSLErrors(COutputLog* log) const
{
    unsigned long error;
    while ((error = ERR_get_error()) != 0) {
        // Keeps draining without a log, or old errors would be taken for those of a later call.
        if (log == nullptr)
            continue;
        char text[256];
        ERR_error_string_n(error, text, sizeof text);
        log->PrintError("SSL %s", text);
    }
}

OpenSSLBase::SaveFileResult OpenSSLBase::SaveFileAtomically(CZVFilePath const& path, void const* data,
                                                            uint32_t length, unsigned permissions, int& error)
{
    error = 0;
    if (!ZVLockedRootFolder::MayWrite(path.GetPathCStr())) {
        error = errno;
        return SaveFileOpenFailed;
    }
    // A unique name beside the target, created exclusively (mode 0600) so no
    // other process can open it in between; the final mode is set on the
    // open descriptor, independent of the umask.
    std::string temporary = path.GetPath() + ".XXXXXX";
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return SaveFileOpenFailed;
    }
    bool ok = ::fchmod(fd, static_cast<mode_t>(permissions)) == 0;
    auto const* p = static_cast<unsigned char const*>(data);
    uint32_t left = length;
    while (ok && left > 0) {
        ssize_t written = ::write(fd, p, left);
        // A write may take less than asked: if 4096 of 10000 bytes are accepted, p moves on and
        // the next round offers the other 5904.
        if (written < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
        } else {
            p += written;
            left -= static_cast<uint32_t>(written);
        }
    }
    // The data must be on disk before the rename, or a crash could leave the target's name on an
    // incomplete file.
    if (ok && ::fsync(fd) != 0)
        ok = false;
    // Saved before close, which may overwrite errno.
    if (!ok)
        error = errno;
    // The descriptor is closed in either case, but an earlier error is the one reported.
    if (::close(fd) != 0 && ok) {
        error = errno;
        ok = false;
    }
    if (ok) {
        CZVFilePath from(temporary);
        if (from.RenameFile(path))
            return SaveFileOK;
        error = from.GetLastError();
    }
    ::unlink(temporary.c_str());
    return SaveFileWriteFailed;
}

OpenSSLBase::SaveFileResult OpenSSLBase::SaveMemoryBIOAtomically(CZVFilePath const& path, BIO* memory,
                                                                 unsigned permissions, int& error)
{
    BUF_MEM* buffer = nullptr;
    // The length check protects the cast below: SaveFileAtomically counts in 32 bits.
    if (memory == nullptr || BIO_get_mem_ptr(memory, &buffer) <= 0 || buffer == nullptr ||
        buffer->length > UINT32_MAX) {
        error = EINVAL;
        return SaveFileWriteFailed;
    }
    return SaveFileAtomically(path, buffer->data, static_cast<uint32_t>(buffer->length), permissions, error);
}
