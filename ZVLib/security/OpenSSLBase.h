#pragma once

// Helpers shared by the classes that hold OpenSSL objects: file BIOs from a
// file path, text from an IA5 string, draining the OpenSSL error queue into a
// log, and writing a PEM file so that a crash never leaves a half-written file
// behind.
#include <openssl/ossl_typ.h>

#include <cstdint>
#include <string>

#include "ZVLibExport.h"

class COutputLog;
class CZVFilePath;

class ZVLIB_API OpenSSLBase {
public:
    // Result of SaveFileAtomically.
    enum SaveFileResult : uint32_t {
        SaveFileOK = 0,
        SaveFileOpenFailed = 1,  // the temporary file could not be created
        SaveFileWriteFailed = 2, // writing, flushing or renaming failed
    };

    // Longest path (UTF-8 bytes) that BIONewFileFromFilePath opens.
    static constexpr uint32_t MaxFilePathBytes = 2047;

    // Opens an OpenSSL file BIO on the path with the fopen mode given; null on
    // failure or when the path is longer than MaxFilePathBytes (a longer path
    // is refused, never cut). The caller frees the BIO.
    static BIO* BIONewFileFromFilePath(CZVFilePath const& path, char const* mode);
    // Clears out and appends every character of data decoded as UTF-8
    // (malformed sequences become U+FFFD).
    static void ZVStringFromIA5String(unsigned char const* data, uint32_t length, std::string& out);

    // Takes every error from OpenSSL's error queue, oldest first, and logs
    // each as "SSL <text>". The queue is emptied even when log is null.
    void LogSSLErrors(COutputLog* log) const;

    // Writes length bytes into a new file beside path (created exclusively
    // with the permission bits given, whatever the umask), flushes it to disk
    // and renames it over path; the folder entry is flushed too. At any moment
    // path holds its old or its new contents. On failure the temporary file
    // is removed and error holds the system's error number.
    static SaveFileResult SaveFileAtomically(CZVFilePath const& path, void const* data, uint32_t length,
                                             unsigned permissions, int& error);
    // Writes the bytes held by a memory BIO with SaveFileAtomically.
    static SaveFileResult SaveMemoryBIOAtomically(CZVFilePath const& path, BIO* memory, unsigned permissions,
                                                  int& error);

protected:
    // Reads one PEM object from the file at path with read (which returns
    // null on failure): logs "Reading <what> '<path>'...", and on failure
    // notFound (the file did not open) or badFile, then the OpenSSL errors.
    // The object read, or null.
    void* ReadPEMFile(CZVFilePath const& path, char const* what, char const* notFound, char const* badFile,
                      void* (*read)(BIO* bio), COutputLog* log) const;
};
