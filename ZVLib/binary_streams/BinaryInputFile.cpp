/*
 * Reads a disk file through a small cache while tracking a 32-bit stream position. Small requests
 * are served from the cache, which is refilled when it runs short; large ones take what is cached
 * and read the rest directly. The file's own offset runs ahead of the stream by the unread cached
 * bytes, so failures and seeks drop the cache and set the file's offset explicitly.
 */
#include "BinaryInputFile.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "ZVFilePath.h"
#include "ZVFileUnix.h"

CBinaryInputFile::CBinaryInputFile(BinaryStringLength mode) : CBinaryInput(mode), m_File(new ZVFileUnix) {}

CBinaryInputFile::~CBinaryInputFile()
{
    m_File->CloseFile();
    delete m_File;
}

bool CBinaryInputFile::OpenBinaryFile(CZVFilePath const& path)
{
    ClearLastError();
    if (m_File->IsFileOpen())
        m_File->CloseFile();
    // Reset before opening, so that after a failed open no cached bytes of the previous file can
    // be read.
    m_CacheFill = 0;
    m_CacheRead = 0;
    m_Position = 0;
    if (!m_File->OpenFileForRead(path, false)) {
        PropagateErrorFrom(*m_File);
        return false;
    }
    return true;
}

bool CBinaryInputFile::CloseFile()
{
    m_CacheFill = 0;
    m_CacheRead = 0;
    m_Position = 0;
    if (!m_File->CloseFile()) {
        PropagateErrorFrom(*m_File);
        return false;
    }
    return true;
}

unsigned CBinaryInputFile::GetFileSize() const
{
    unsigned long long size = m_File->GetFileSize();
    // Positions are 32 bits wide, so a larger size is reported as UINT_MAX instead of being cut to
    // its low bits.
    return size > UINT_MAX ? UINT_MAX : static_cast<unsigned>(size);
}

unsigned CBinaryInputFile::ReadFromFile(unsigned char* dst, unsigned n, bool& failed)
{
    unsigned total = 0;
    failed = false;
    while (total < n) {
        unsigned got = 0;
        if (!m_File->ReadBytes(dst + total, n - total, got)) {
            PropagateErrorFrom(*m_File);
            failed = true;
            break;
        }
        // A successful read of zero bytes marks the end of the file; without this exit the loop
        // would never finish.
        if (got == 0)
            break;
        total += got;
    }
    return total;
}

void CBinaryInputFile::Read(void* buf, unsigned n)
{
    if (n == 0)
        return;
    unsigned char* dst = static_cast<unsigned char*>(buf);
    unsigned cached = m_CacheFill - m_CacheRead;
    if (cached >= n) {
        std::memcpy(dst, m_Cache + m_CacheRead, n);
        m_CacheRead += n;
        m_Position += n;
        return;
    }

    // After a failed read the stream stands where it stood before it: the
    // cache is dropped and the file put back at the stream position.
    auto fail = [this, n]() {
        m_CacheFill = 0;
        m_CacheRead = 0;
        if (!m_File->SeekToOffset(m_Position))
            PropagateErrorFrom(*m_File);
        // A read error also surfaces as EOFException; the error kept in the CZVError part tells
        // the two apart.
        RaiseEOFException(n);
    };

    std::memcpy(dst, m_Cache + m_CacheRead, cached);
    unsigned wanted = n - cached;
    m_CacheFill = 0;
    m_CacheRead = 0;
    bool failed;
    if (n > CacheSize) {
        if (ReadFromFile(dst + cached, wanted, failed) < wanted || failed)
            fail();
    } else {
        // n is at most CacheSize here, so wanted always fits the cache. With 10 bytes cached and
        // 100 asked for, 90 come from the refilled cache and m_CacheRead becomes 90.
        m_CacheFill = ReadFromFile(m_Cache, CacheSize, failed);
        if (failed || m_CacheFill < wanted)
            fail();
        std::memcpy(dst + cached, m_Cache, wanted);
        m_CacheRead = wanted;
    }
    m_Position += n;
}

bool CBinaryInputFile::Seek(unsigned p)
{
    m_CacheFill = 0;
    m_CacheRead = 0;
    m_Position = p;
    if (!m_File->SeekToOffset(p)) {
        PropagateErrorFrom(*m_File);
        return false;
    }
    return true;
}
