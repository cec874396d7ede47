/*
 * Keeps the files waiting to be written in memory and mirrors the whole list into one tag file as
 * a byte string. InitialiseTransferQueue reads that string back through Decode; AddFile, a
 * successful RemoveFile and ClearAllFiles change the list and then call Store, which encodes it
 * anew. InitialiseTransferQueue has to run before the first change, because Store replaces the
 * stored queue with whatever is in memory.
 */
#include "FileTransferQueue.h"

#include "BinaryInput.h"
#include "OutputLog.h"
#include "TagFile.h"
#include "TagFileCollection.h"
#include "TagStatusReport.h"

#include <cstring>
#include <memory>

namespace {

constexpr char QueueMagic[4] = {'Z', 'V', 'F', 'Q'};
constexpr uint32_t QueueFormat = 1;

// Least significant byte first, whatever the byte order of the machine: a u16 of 300 (0x012C) is
// appended as 2C 01.
template <typename T>
void PutLE(std::vector<uint8_t>& out, T value)
{
    for (size_t i = 0; i < sizeof value; ++i)
        out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i)));
}

// Reads from bytes at offset; false when they end first.
struct QueueReader {
    std::vector<uint8_t> const& m_Bytes;
    size_t m_Offset = 0;

    template <typename T>
    bool Get(T& value)
    {
        // Compares with the bytes left instead of adding to the offset, so a huge length cannot
        // wrap around. The offset never passes the end, so the subtraction cannot wrap either.
        if (m_Bytes.size() - m_Offset < sizeof value)
            return false;
        uint64_t v = 0;
        for (size_t i = 0; i < sizeof value; ++i)
            v |= static_cast<uint64_t>(m_Bytes[m_Offset + i]) << (8 * i);
        value = static_cast<T>(v);
        m_Offset += sizeof value;
        return true;
    }
    // Hands out a pointer into m_Bytes, not a copy: it holds only while that vector is unchanged.
    bool Take(size_t n, uint8_t const*& data)
    {
        if (m_Bytes.size() - m_Offset < n)
            return false;
        data = m_Bytes.data() + m_Offset;
        m_Offset += n;
        return true;
    }
};

} // namespace

FileTransferQueue::FileTransferQueue(TagFileCollection* files, std::string extension, unsigned int version)
    : m_pFiles(files), m_Extension(std::move(extension)), m_Version(version)
{}

// An entry named "a.txt" with 3 bytes of data takes 2 + 5 + 1 + 4 + 3 = 15 bytes after the 8-byte
// header. Ids are not written.
std::vector<uint8_t> FileTransferQueue::Encode(std::vector<PendingFile> const& files)
{
    std::vector<uint8_t> out(QueueMagic, QueueMagic + sizeof QueueMagic);
    PutLE<uint32_t>(out, QueueFormat);
    for (PendingFile const& file : files) {
        PutLE<uint16_t>(out, static_cast<uint16_t>(file.m_Name.size()));
        out.insert(out.end(), file.m_Name.begin(), file.m_Name.end());
        out.push_back(file.m_bActivate ? 1 : 0);
        PutLE<uint32_t>(out, static_cast<uint32_t>(file.m_Data.size()));
        out.insert(out.end(), file.m_Data.begin(), file.m_Data.end());
    }
    return out;
}

bool FileTransferQueue::Decode(std::vector<uint8_t> const& bytes, std::vector<PendingFile>& files)
{
    files.clear();
    QueueReader in{bytes};
    uint8_t const* magic = nullptr;
    uint32_t format = 0;
    if (!in.Take(sizeof QueueMagic, magic) || std::memcmp(magic, QueueMagic, sizeof QueueMagic) != 0 ||
        !in.Get(format) || format != QueueFormat)
        return false;
    // A header with nothing after it is a whole, empty queue.
    while (in.m_Offset < bytes.size()) {
        // Ids come from the position in the file, so entries that had ids 2 and 5 before a restart
        // have 1 and 2 after it.
        PendingFile file{static_cast<uint32_t>(files.size() + 1), {}, {}, false};
        uint16_t nameLength = 0;
        uint8_t const* name = nullptr;
        uint8_t activate = 0;
        uint32_t dataLength = 0;
        uint8_t const* data = nullptr;
        // The reads follow the order Encode writes in, and the first one that fails ends the
        // chain. The entry is appended only after all checks, so files holds complete entries even
        // when the result is false.
        if (!in.Get(nameLength) || !in.Take(nameLength, name) || !in.Get(activate) || !in.Get(dataLength) ||
            !in.Take(dataLength, data) || activate > 1)
            return false;
        file.m_Name.assign(reinterpret_cast<char const*>(name), nameLength);
        file.m_bActivate = activate != 0;
        file.m_Data.assign(data, data + dataLength);
        files.push_back(std::move(file));
    }
    return true;
}

void FileTransferQueue::InitialiseTransferQueue(COutputLog& log)
{
    m_Files.clear();
    m_NextId = 1;
    TagFile const* file = m_pFiles != nullptr ? m_pFiles->FindTagFile(m_Extension) : nullptr;
    if (file == nullptr || file->GetContent().IsEmpty())
        return;
    std::vector<uint8_t> bytes(file->GetContent().GetFileContentLength());
    try {
        std::unique_ptr<CBinaryInput> in(file->GetContent().GetBinaryInput(BinaryStringLengthNotAllowed));
        // A failed read leaves no bytes; Decode then misses the header, and the loss is logged
        // with 0 files.
        if (!in || !in->TryRead(bytes.data(), static_cast<unsigned int>(bytes.size())))
            bytes.clear();
    } catch (std::exception const&) {
        bytes.clear();
    }
    bool const whole = Decode(bytes, m_Files);
    m_NextId = static_cast<uint32_t>(m_Files.size() + 1);
    if (!whole)
        log.PrintError("%s: the queue of files to write is cut short after %u file(s); the rest is lost",
                       m_pFiles->GetFullName().c_str(), static_cast<unsigned int>(m_Files.size()));
}

uint32_t FileTransferQueue::AddFile(std::string const& name, std::vector<uint8_t> data, bool activate)
{
    // Counts up without looking at the list, so the id of a removed file is not given out again
    // until the queue is next loaded.
    uint32_t const id = m_NextId++;
    m_Files.push_back({id, name, std::move(data), activate});
    Store();
    return id;
}

bool FileTransferQueue::RemoveFile(uint32_t id)
{
    for (auto it = m_Files.begin(); it != m_Files.end(); ++it) {
        if (it->m_Id == id) {
            // The erase makes the iterator invalid, so the loop is left at once. An unknown id
            // changes nothing and rewrites nothing.
            m_Files.erase(it);
            Store();
            return true;
        }
    }
    return false;
}

void FileTransferQueue::ClearAllFiles()
{
    m_Files.clear();
    Store();
}

void FileTransferQueue::Store()
{
    if (m_pFiles == nullptr)
        return;
    TagFile* file = m_pFiles->FindCreateTagFile(m_Extension, m_Version);
    if (file == nullptr)
        return;
    // An emptied queue still yields the 8-byte header, which the next load accepts as whole.
    std::vector<uint8_t> const bytes = Encode(m_Files);
    TagFileContent content;
    content.SetNewContent(bytes.data(), static_cast<unsigned int>(bytes.size()));
    file->UpdateContentMove(std::move(content));
}

void FileTransferQueue::GetTagStatusReport(CTagStatusReport& report) const
{
    report.AddStatus("Pending Writes", "%u", static_cast<unsigned int>(m_Files.size()));
    for (PendingFile const& file : m_Files)
        report.AddStatus("Pending File", "%s (%u bytes%s)", file.m_Name.c_str(),
                         static_cast<unsigned int>(file.m_Data.size()), file.m_bActivate ? ", activate" : "");
}
