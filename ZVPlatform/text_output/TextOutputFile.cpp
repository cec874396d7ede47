/*
 * Collects encoded bytes in a fixed buffer and passes them to the file when the buffer fills or on
 * closing. Opening closes the previous file, opens the new one, queues the byte-order mark where
 * one is due and only then attaches the path to the location. Text arrives through the base
 * class's WriteCodePoint, which calls WriteBytes, so the encoding must be chosen before opening.
 */
#include "TextOutputFile.h"

#include "ZVFilePath.h"
#include "ZVTextLocation.h"

#include <cstring>

CTextOutputFile::CTextOutputFile() : m_pSourceName(nullptr), m_Buffer{}, m_BufferCount(0), m_FlushCount(0) {}

CTextOutputFile::~CTextOutputFile()
{
    // The result is lost here; a caller who must know whether the last bytes were written calls
    // CloseFile first.
    CloseFile();
}

void CTextOutputFile::AttachSourceName(CZVFilePath const& path)
{
    ReleaseSourceName();
    m_pSourceName = new CZVTextLocationSourceName(path.GetPath());
    m_pSourceName->AddRef();
    m_Location.SetSourceName(m_pSourceName);
}

void CTextOutputFile::ReleaseSourceName()
{
    if (m_pSourceName != nullptr) {
        m_pSourceName->Release();
        m_pSourceName = nullptr;
    }
}

bool CTextOutputFile::OpenTextFileForWrite(CZVFilePath const& path)
{
    CloseFile();
    m_BufferCount = 0;
    if (!m_File.OpenFileForWrite(path))
        return false;
    if (!WriteEncoding()) {
        m_File.CloseFile();
        m_BufferCount = 0;
        return false;
    }
    AttachSourceName(path);
    return true;
}

bool CTextOutputFile::OpenTextFileForAppend(CZVFilePath const& path)
{
    CloseFile();
    m_BufferCount = 0;
    if (!m_File.OpenFileForAppend(path))
        return false;
    // A file that already holds text has its mark (or is meant to have none).
    if (m_File.GetFileSize() == 0 && !WriteEncoding()) {
        m_File.CloseFile();
        m_BufferCount = 0;
        return false;
    }
    AttachSourceName(path);
    return true;
}

bool CTextOutputFile::CloseFile()
{
    bool ok = true;
    if (m_File.IsFileOpen()) {
        ok = FlushBuffer();
        // The file is closed even when the last write failed.
        if (!m_File.CloseFile())
            ok = false;
    }
    m_BufferCount = 0;
    ReleaseSourceName();
    return ok;
}

bool CTextOutputFile::WriteBytes(uint8_t const* bytes, unsigned n)
{
    // Bytes written while no file is open would be lost without a trace.
    if (!m_File.IsFileOpen())
        return false;
    // The buffer is never full at the top of the loop, so each pass takes at least one byte. With
    // 1000 bytes buffered and 100 arriving, 24 fill it, 1024 are written out and 76 stay buffered.
    while (n > 0) {
        unsigned const room = BufferSize - m_BufferCount;
        unsigned const take = n < room ? n : room;
        std::memcpy(m_Buffer + m_BufferCount, bytes, take);
        m_BufferCount += take;
        bytes += take;
        n -= take;
        if (m_BufferCount == BufferSize && !FlushBuffer())
            return false;
    }
    return true;
}

bool CTextOutputFile::FlushBuffer()
{
    if (m_BufferCount == 0)
        return true;
    uint32_t const count = m_BufferCount;
    // Emptied before the write, so the bytes of a failed write are dropped, not sent again; the
    // counter includes failed attempts.
    m_BufferCount = 0;
    ++m_FlushCount;
    return m_File.WriteBytes(m_Buffer, count);
}

char* CTextOutputFile::GetLastErrorString(char* buf, unsigned size) const
{
    return m_File.GetLastErrorString(buf, size);
}
