#include "ZVCommandArguments.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr unsigned int MaxArgumentBytes = 1024;

// Length of text cut to at most max bytes without splitting a UTF-8 sequence.
unsigned int CutUtf8(char const* text, unsigned int length, unsigned int max)
{
    if (length <= max)
        return length;
    unsigned int cut = max;
    // Step back over continuation bytes to the start of the cut sequence.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}

} // namespace

CZVCommandArguments::CZVCommandArguments() : m_Cursor(0) {}

bool CZVCommandArguments::ReadArguments(int argc, char** argv)
{
    m_Arguments.clear();
    m_Cursor = 0;
    for (int i = 1; i < argc && argv != nullptr && argv[i] != nullptr; ++i) {
        unsigned int length = static_cast<unsigned int>(strnlen(argv[i], MaxArgumentBytes + 1));
        if (!AddArgument(i, argv[i], CutUtf8(argv[i], length, MaxArgumentBytes)))
            return false;
    }
    m_Cursor = 0;
    return true;
}

bool CZVCommandArguments::AddArgument(int index, char const* text, unsigned int length)
{
    if (text == nullptr && length > 0)
        return false;
    if (length > 0 && text[0] == '-') {
        if (length == 1) {
            // Byte output: wide output would fix standard output's orientation
            // and silence every later printf of the program.
            std::printf("Error: Argument #%d invalid\n", index);
            return false;
        }
        m_Arguments.push_back(CommandArgument{true, std::string(text + 1, length - 1)});
    } else {
        m_Arguments.push_back(CommandArgument{false, length > 0 ? std::string(text, length) : std::string()});
    }
    return true;
}

int CZVCommandArguments::GetCount() const
{
    return static_cast<int>(m_Arguments.size());
}

CZVCommandArguments::CommandArgument const* CZVCommandArguments::GetNextArgument() const
{
    if (m_Cursor >= m_Arguments.size())
        return nullptr;
    return &m_Arguments[m_Cursor++];
}
