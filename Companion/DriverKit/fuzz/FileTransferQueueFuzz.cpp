// libFuzzer target for the reader of a tag's queue of files to write (the
// "PendingWrites" tag file): any bytes give the entries before the first
// one cut short, lengths are checked against the bytes left before anything
// is copied, and a queue read whole is written back byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FileTransferQueue.h"
#include "ZVFuzzTarget.h"

namespace ZV_TEST_FILE_ID {

ZV_FUZZ_TARGET(FileTransferQueueFuzz)(uint8_t const* data, size_t size)
{
    std::vector<uint8_t> const bytes(data, data + size);
    std::vector<FileTransferQueue::PendingFile> files;
    if (FileTransferQueue::Decode(bytes, files) && FileTransferQueue::Encode(files) != bytes)
        std::abort();
    return 0;
}

} // namespace ZV_TEST_FILE_ID
