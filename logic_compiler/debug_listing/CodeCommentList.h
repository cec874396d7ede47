#pragma once

// The task comments (TODO:, HACK:, BUG:) of a module, in the order met; each
// entry is the source name, the line as "(%u): ", then the comment text.
#include <list>
#include <string>

#include "LogicCompilerExport.h"

class CErrorLocationTextRange;
class CTextBufferUpdate;

class LOGIC_COMPILER_API CodeCommentList {
public:
    void AddComment(CErrorLocationTextRange const& where, std::string const& text);
    void GetComments(CTextBufferUpdate& buffer) const;
    std::list<std::string> const& GetList() const { return m_Comments; }
    void Clear() { m_Comments.clear(); }

private:
    std::list<std::string> m_Comments;
};
