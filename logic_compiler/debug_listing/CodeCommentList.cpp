/*
 * Collects task comments as ready-made text lines and later appends them to a text buffer in the
 * order they were added.
 */
#include "CodeCommentList.h"

#include <cstdio>

#include "ErrorLocation.h"
#include "TextBufferUpdate.h"

void CodeCommentList::AddComment(CErrorLocationTextRange const& where, std::string const& text)
{
    std::string entry;
    where.GetStart().GetSourceName(entry);
    char line[32];
    std::snprintf(line, sizeof line, "(%u): ", static_cast<unsigned>(where.GetStart().GetLine()));
    entry += line;
    std::string body = text;
    if (body.size() >= 2 && body.compare(body.size() - 2, 2, "*)") == 0)
        body.erase(body.size() - 2);
    while (!body.empty() && (body.back() == ' ' || body.back() == '\t' || body.back() == '\r' || body.back() == '\n'))
        body.pop_back();
    entry += body;
    m_Comments.push_back(std::move(entry));
}

void CodeCommentList::GetComments(CTextBufferUpdate& buffer) const
{
    for (std::string const& comment : m_Comments) {
        buffer.Append();
        buffer.Back().m_Text = comment;
    }
}
