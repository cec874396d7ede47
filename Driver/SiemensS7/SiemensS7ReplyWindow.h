#pragma once

// A window of a reply cut to the bytes received: length bytes from offset,
// fewer (down to none) where the reply ends first. Never throws.
#include "IORxFrameWindow.h"

#include <algorithm>

inline IORxFrameWindow SiemensS7ReplyWindow(IORxFrame const& frame, unsigned int offset, unsigned int length)
{
    unsigned int const start = std::min(offset, frame.GetLength());
    return IORxFrameWindow(frame, start, std::min(length, frame.GetLength() - start));
}
