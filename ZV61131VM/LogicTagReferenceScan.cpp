#include "LogicTagReferenceScan.h"

namespace {

// The offset just past the end of what starts at text[at] when it is a
// comment, a pragma or a string literal; at itself otherwise.
size_t SkipNonCode(std::string const& text, size_t at)
{
    size_t const size = text.size();
    char const c = text[at];
    char const next = at + 1 < size ? text[at + 1] : '\0';
    if (c == '(' && next == '*') {
        size_t const end = text.find("*)", at + 2);
        return end == std::string::npos ? size : end + 2;
    }
    if (c == '/' && next == '/') {
        size_t const end = text.find_first_of("\r\n", at + 2);
        return end == std::string::npos ? size : end;
    }
    if (c == '{') {
        size_t const end = text.find('}', at + 1);
        return end == std::string::npos ? size : end + 1;
    }
    if (c == '\'' || c == '"') {
        // $ takes the character after it into the string, a quote too.
        for (size_t i = at + 1; i < size; ++i) {
            if (text[i] == '$')
                ++i;
            else if (text[i] == c)
                return i + 1;
        }
        return size;
    }
    return at;
}

} // namespace

void ForEachLogicTagReference(std::string const& text, std::function<void(LogicTagReference const&)> const& visit)
{
    size_t const size = text.size();
    size_t at = 0;
    while (at < size) {
        if (text[at] == '%' && at + 1 < size && (text[at + 1] == '\'' || text[at + 1] == '"')) {
            // A name has no escapes: it ends at the next quote of its kind.
            size_t const start = at + 2;
            size_t const end = text.find(text[at + 1], start);
            if (end == std::string::npos)
                return;
            visit(LogicTagReference{start, end - start});
            at = end + 1;
            continue;
        }
        size_t const after = SkipNonCode(text, at);
        at = after != at ? after : at + 1;
    }
}

std::string WithoutLogicTagReferenceNames(std::string const& text)
{
    std::string out;
    out.reserve(text.size());
    size_t copied = 0;
    ForEachLogicTagReference(text, [&](LogicTagReference const& reference) {
        out.append(text, copied, reference.m_Start - copied);
        copied = reference.m_Start + reference.m_Length;
    });
    out.append(text, copied, std::string::npos);
    return out;
}
