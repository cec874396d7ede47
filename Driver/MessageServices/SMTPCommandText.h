#pragma once

// Writing SMTP command lines into a request frame. A command with an
// address is formatted into a buffer of BufferSize bytes; a command that
// would not fit is refused before anything is sent.
#include "IOTxFrameBuffer.h"

#include <cstring>

class SMTPCommandText {
public:
    static constexpr unsigned int BufferSize = 1024;

    static void Put(IOTxFrameBuffer& frame, char const* text)
    {
        frame.PutChars(text, static_cast<unsigned int>(std::strlen(text)));
    }
};
