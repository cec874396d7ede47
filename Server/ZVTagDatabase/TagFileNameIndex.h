#pragma once

// The names the text files of tags hold, so that a rename or a move reads
// only the files that may refer to the tag instead of every file of the tree.
//
// A text is cut into tokens: each longest run of name characters (ASCII
// letters and digits, '_' and every byte of a non-ASCII character), without
// regard to ASCII case, kept as a 64-bit hash. Wherever a file refers to a
// tag or a tag below it, the reference holds each token of the tag's own
// name (the last part of its full name) whole: in plain text the full name
// stands between characters that are no name characters, in logic source a
// reference's name (read with its escapes) goes on after the tag's name only
// with '.' or '?', and a relative reference from outside the tag spells the
// tag's name itself. So the holders listed under any token of the name are
// every holder whose files may refer to the tag; two tokens of one hash
// only add holders to look at.
//
// A holder's files are read when a look-up needs them (Refresh), not at each
// change: loading the tree reads none of them, and a rename reads only the
// files changed since the last one.
#include "ZVTagDatabaseExport.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class CDatabaseTag;

class TAG_DATABASE_API TagFileNameIndex {
public:
    using Token = uint64_t;

    // Appends the tokens of text, in the order they stand (repeats too).
    static void AddTokens(std::string_view text, std::vector<Token>& tokens);

    // The holder's files changed (or it became a holder): they are read again
    // at the next Refresh. Safe on any thread.
    void Changed(CDatabaseTag* holder);
    // The holder leaves the index (it is never read again, unless changed
    // again later).
    void Remove(CDatabaseTag const* holder);
    void Clear();

    // Reads the tokens of each holder changed since the last Refresh that
    // isHolder still accepts (the others are dropped unread: a tag deleted
    // meanwhile is not touched), through tokensOf.
    void Refresh(std::function<bool(CDatabaseTag*)> const& isHolder,
                 std::function<void(CDatabaseTag&, std::vector<Token>&)> const& tokensOf);
    // The holders indexed under the token as of the last Refresh, each once.
    std::vector<CDatabaseTag*> HoldersOf(Token token) const;
    // At least the number of holders under the token (stale entries count
    // until they are swept): the cheapest of a name's tokens to look up.
    size_t CountOf(Token token) const;

private:
    bool Holds(CDatabaseTag const* holder, Token token) const;
    void Sweep();

    // Each holder's tokens, sorted, each once.
    std::unordered_map<CDatabaseTag*, std::vector<Token>> m_TokensOf;
    // Token -> holders. Entries of a holder removed, or of a token its files
    // no longer hold, stay until the next sweep: a look-up skips them.
    std::unordered_map<Token, std::vector<CDatabaseTag*>> m_HoldersOf;
    size_t m_Entries = 0;
    size_t m_StaleEntries = 0;
    // Changed since the last Refresh (Changed may come from any thread).
    mutable std::mutex m_ChangedMutex;
    std::unordered_set<CDatabaseTag*> m_Changed;
};
