/*
 * Serves the bytes of a file out of one block buffer to the decoding base class. OpenFile clears
 * the state of any earlier file, loads the first block and then has the byte-order mark read;
 * ReadNextByte loads further blocks in sequence, and Seek loads the block around a position.
 * m_BlockOffset plus m_BlockPosition is the file offset of the next byte, and a block that is not
 * full marks the end of the file.
 */
#include "TextInputFile.h"

#include "ZVFilePath.h"

TextInputFile::TextInputFile() : m_Block{}, m_BlockBytes(0), m_BlockPosition(0), m_BlockOffset(0)
{
}

TextInputFile::~TextInputFile()
{
    m_File.CloseFile();
}

bool TextInputFile::OpenFile(CZVFilePath const& path, std::string const& name)
{
    ClearLastError();
    Close();
    if (!m_File.OpenFileForRead(path, false)) {
        PropagateErrorFrom(m_File);
        return false;
    }
    SetName(name);
    // A reused input starts over at the top of the new file.
    m_PushedBack.clear();
    m_Location.Reset();
    m_PreviousCodePoint = 0;
    m_TextStartPosition = 0;
    SetEncoding(TextEncodingUtf8);
    m_BlockOffset = 0;
    m_BlockPosition = 0;
    // Has to precede ReadEncoding: with an empty block ReadNextByte reports the end.
    ReadBlock();
    ReadEncoding();
    return true;
}

bool TextInputFile::OpenFile(CZVFilePath const& path)
{
    return OpenFile(path, std::string(path.GetPathCStr()));
}

unsigned TextInputFile::GetLengthEstimate() const
{
    unsigned long long const size = m_File.IsFileOpen() ? m_File.GetFileSize() : 0;
    TextEncoding const encoding = GetEncoding();
    if (encoding == TextEncodingUtf16LEWithBOM || encoding == TextEncodingUtf16BEWithBOM)
        return static_cast<unsigned>(size / 2);
    // A file of 3000 bytes gives 2000 here and 1500 in the UTF-16 case above.
    return static_cast<unsigned>(size * 2 / 3);
}

void TextInputFile::Close()
{
    m_File.CloseFile();
    m_BlockBytes = 0;
    m_BlockPosition = 0;
    m_BlockOffset = 0;
}

bool TextInputFile::ReadBlock()
{
    m_BlockBytes = 0;
    if (!m_File.IsFileOpen())
        return false;
    // A read may return fewer bytes than asked for, so it repeats until the block is full or the
    // file ends. ReadNextByte relies on this when it takes a short block for the last one.
    while (m_BlockBytes < BlockSize) {
        unsigned count = 0;
        if (!m_File.ReadBytes(m_Block + m_BlockBytes, BlockSize - m_BlockBytes, count)) {
            PropagateErrorFrom(m_File);
            return false;
        }
        if (count == 0)
            break;
        m_BlockBytes += count;
    }
    return true;
}

void TextInputFile::Seek(long long position)
{
    // Emptying the block first makes each early return below read as the end.
    m_BlockPosition = 0;
    m_BlockBytes = 0;
    if (position < 0 || position > 0xFFFFFFFFLL) {
        // Nothing can be read from there.
        m_BlockOffset = position < 0 ? 0 : position - position % BlockSize;
        return;
    }
    // Position 2500 gives block offset 2048 and block position 452. If the file has only 2100
    // bytes, the block holds 52, and ReadNextByte reports the end.
    m_BlockOffset = position - position % BlockSize;
    if (!m_File.IsFileOpen() || !m_File.SeekToOffset(static_cast<unsigned>(m_BlockOffset)))
        return;
    if (ReadBlock() && m_BlockBytes > 0)
        m_BlockPosition = static_cast<uint32_t>(position - m_BlockOffset);
}

bool TextInputFile::ReadNextByte(unsigned char& byte)
{
    if (m_BlockPosition >= m_BlockBytes) {
        // Only a full block can have a successor.
        if (m_BlockBytes < BlockSize)
            return false;
        m_BlockOffset += BlockSize;
        m_BlockPosition = 0;
        if (!ReadBlock() || m_BlockBytes == 0)
            return false;
    }
    byte = m_Block[m_BlockPosition++];
    return true;
}
