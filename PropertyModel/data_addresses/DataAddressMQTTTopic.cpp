#include "DataAddressMQTTTopic.h"

#include "TextInput.h"
#include "TextOutput.h"
#include "UnicodeCharacter.h"
#include "ZVUtf8.h"

namespace {

// Reads a topic up to the end of the input, '#' or ';'; that code point is
// put back. Returns the number of code points read.
unsigned int ReadTopic(CTextInput& in, std::string& topic)
{
    topic.clear();
    unsigned int count = 0;
    int cp = 0;
    CZVTextLocation where;
    while (in.ReadCodePointWithLocation(cp, where)) {
        if (cp == '#' || cp == ';') {
            in.ReplaceCodePoint(cp, where);
            break;
        }
        zv_append_codepoint_to_zvstring(cp, topic);
        ++count;
    }
    return count;
}

// The text of a selector after '#': its name (ASCII letters and digits),
// then, after white space, a parenthesised part with nested parentheses
// counted. Parentheses inside a double-quoted string (with its backslash
// escapes) or a backquoted name of an expression are text and not counted,
// so that a printed expression with such a string reads back. The code
// point after it is put back.
void ReadSelectorText(CTextInput& in, std::string& text)
{
    text.clear();
    UnicodeCharacter c;
    CZVTextLocation where;
    bool more;
    while ((more = in.ReadCodePointWithLocation(c, where)) && c.IsASCIILetterOrDigit())
        zv_append_codepoint_to_zvstring(c, text);
    while (more && c.IsWhitespace())
        more = in.ReadCodePointWithLocation(c, where);
    if (!more)
        return;
    if (c.GetCodePoint() != '(') {
        in.ReplaceCodePoint(c, where);
        return;
    }
    unsigned long depth = 0;
    int quote = 0; // the open string's quote, 0 outside strings
    bool escaped = false;
    do {
        int const cp = c.GetCodePoint();
        if (quote != 0) {
            if (escaped)
                escaped = false;
            else if (cp == '\\' && quote == '"')
                escaped = true;
            else if (cp == quote)
                quote = 0;
        } else if (cp == '"' || cp == '`') {
            quote = cp;
        } else if (cp == '(') {
            ++depth;
        } else if (cp == ')') {
            --depth;
        }
        zv_append_codepoint_to_zvstring(c, text);
    } while (depth > 0 && in.ReadCodePointWithLocation(c, where));
}

} // namespace

DataAddressMQTTTopic::~DataAddressMQTTTopic() = default;

void DataAddressMQTTTopic::Clear()
{
    m_ReadTopic.clear();
    m_Selector.Clear();
    m_WriteTopic.clear();
}

bool DataAddressMQTTTopic::IsValidTopicName(std::string const& topic)
{
    return !topic.empty() && topic.find_first_of("+#") == std::string::npos;
}

void DataAddressMQTTTopic::SetReadTopic(char const* text, unsigned int length)
{
    m_ReadTopic.assign(text, length);
}

void DataAddressMQTTTopic::SetWriteTopic(char const* text, unsigned int length)
{
    if (m_ReadTopic.compare(0, std::string::npos, text, length) == 0)
        m_WriteTopic.clear();
    else
        m_WriteTopic.assign(text, length);
}

bool DataAddressMQTTTopic::ParseAddress(CTextInput& in)
{
    Clear();
    if (ReadTopic(in, m_ReadTopic) == 0 || m_ReadTopic.find('+') != std::string::npos)
        return false;
    int cp = 0;
    if (!in.ReadCodePoint(cp))
        return true;
    if (cp == '#') {
        std::string selector;
        ReadSelectorText(in, selector);
        if (!m_Selector.ParseSelector(selector))
            return false;
        if (!in.ReadCodePoint(cp))
            return true;
    }
    if (cp != ';')
        return false;
    std::string topic;
    ReadTopic(in, topic);
    if (!IsValidTopicName(topic))
        return false;
    SetWriteTopic(topic.data(), static_cast<unsigned int>(topic.size()));
    return true;
}

namespace {

void PrintTopic(std::string const& topic, CTextOutput& out)
{
    out.PrintUtf8String(reinterpret_cast<uint8_t const*>(topic.data()), static_cast<unsigned int>(topic.size()));
}

} // namespace

void DataAddressMQTTTopic::PrintAddressUsingDefaultPrecision(CTextOutput& out) const
{
    PrintTopic(m_ReadTopic, out);
    if (m_Selector.IsDefined()) {
        out.PrintChar('#');
        m_Selector.FormatSelector(out);
    }
    if (!m_WriteTopic.empty()) {
        out.PrintChar(';');
        PrintTopic(m_WriteTopic, out);
    }
}
