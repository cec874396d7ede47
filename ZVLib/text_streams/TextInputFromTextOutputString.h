#pragma once

// Reads back the text a CTextOutputString collected. The input takes the
// output over and deletes it when destroyed; the output must not be written
// to afterwards. Tell and Seek count bytes.
#include "TextInput.h"

class CTextOutputString;

class ZVLIB_API CTextInputFromTextOutputString : public CTextInput {
public:
    CTextInputFromTextOutputString(CTextOutputString* output, std::string const& name);
    ~CTextInputFromTextOutputString() override;

    long long Tell() const override { return m_Offset; }
    // Any position is accepted; one outside the text reads as its end.
    void Seek(long long position) override { m_Offset = position; }
    bool ReadNextCodePoint(int& cp) override;

private:
    CTextOutputString* m_pOutput;
    char const* m_pText;
    long long m_Length;
    long long m_Offset;
};
