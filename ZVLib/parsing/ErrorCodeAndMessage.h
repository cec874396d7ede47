#pragma once

// The last error of a network connection: what kind of error it was (the
// meaning of `kind` is set by the users), its code and its text.

#include "ZVLibExport.h"

#include <string>

class ZVLIB_API ErrorCodeAndMessage {
public:
    ErrorCodeAndMessage() = default;

    // Back to kind 0, code 0 and no message.
    void Reset()
    {
        m_Kind = 0;
        m_Code = 0;
        m_Message.clear();
    }

    unsigned int m_Kind = 0;
    unsigned int m_Code = 0;
    std::string m_Message;
};
