#include "ZVProcessHeap.h"

#include <malloc.h>

bool ZVKeepFreedHeapForReuse()
{
    // 32 MB is the largest mapping threshold the C library accepts on 64-bit
    // systems; setting either value also stops it adapting the threshold.
    bool const mapped = mallopt(M_MMAP_THRESHOLD, 32 << 20) != 0;
    bool const trimmed = mallopt(M_TRIM_THRESHOLD, 64 << 20) != 0;
    return mapped && trimmed;
}
