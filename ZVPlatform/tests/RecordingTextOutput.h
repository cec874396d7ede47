#pragma once

// A text output for tests: keeps every code point written, as UTF-8, and can
// be told to fail from a given write on.
#include "TextOutput.h"
#include "ZVUtf8.h"

#include <string>

class RecordingTextOutput : public CTextOutput {
public:
    bool WriteCodePoint(int cp) override
    {
        if (m_WritesBeforeFailure == 0)
            return false;
        if (m_WritesBeforeFailure > 0)
            --m_WritesBeforeFailure;
        zv_append_codepoint_to_zvstring(cp, m_Text);
        return true;
    }

    // Lets n more writes succeed, then fails every write; -1 never fails.
    void FailAfter(int n) { m_WritesBeforeFailure = n; }

    std::string m_Text;

private:
    int m_WritesBeforeFailure = -1;
};
