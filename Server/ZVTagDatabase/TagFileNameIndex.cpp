/*
 * Keeps two maps, from a holder to its current token hashes and from a token to the holders listed
 * under it. A change only queues the holder's pointer; Refresh later reads the queued holders and
 * records what differs. The token lists are allowed to go stale, so a look-up checks each listed
 * holder against its own current tokens, and Sweep rebuilds the lists once too many entries are
 * dead. The mutex covers the queue alone, so calls that touch the maps must not overlap.
 */
#include "TagFileNameIndex.h"

#include <algorithm>
#include <utility>

namespace {

// Takes an unsigned char because a plain char may be signed, and bytes from 0x80 up would then
// fail the last test.
bool IsNameCharacter(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80;
}

// Few entries of holders gone are kept before a sweep.
constexpr size_t kStaleEntriesSwept = 4096;

} // namespace

// "Pump1.Speed" gives two tokens, the hashes of PUMP1 and SPEED.
void TagFileNameIndex::AddTokens(std::string_view text, std::vector<Token>& tokens)
{
    // FNV-1a over the token's bytes in ASCII upper case.
    constexpr Token kOffset = 14695981039346656037ull;
    constexpr Token kPrime = 1099511628211ull;
    Token hash = kOffset;
    bool inToken = false;
    for (char const ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (!IsNameCharacter(c)) {
            // Separators in a row add nothing: "A..B" still gives two tokens.
            if (inToken)
                tokens.push_back(hash);
            inToken = false;
            hash = kOffset;
            continue;
        }
        if (c >= 'a' && c <= 'z')
            c = static_cast<unsigned char>(c - 'a' + 'A');
        // The product wraps modulo 2^64, as FNV-1a intends.
        hash = (hash ^ c) * kPrime;
        inToken = true;
    }
    // A token that runs to the end of the text has no separator to close it.
    if (inToken)
        tokens.push_back(hash);
}

void TagFileNameIndex::Changed(CDatabaseTag* holder)
{
    std::lock_guard<std::mutex> lock(m_ChangedMutex);
    m_Changed.insert(holder);
}

void TagFileNameIndex::Remove(CDatabaseTag const* holder)
{
    auto* const key = const_cast<CDatabaseTag*>(holder);
    {
        std::lock_guard<std::mutex> lock(m_ChangedMutex);
        // A mark left queued would hand the pointer of a removed holder to the next Refresh.
        m_Changed.erase(key);
    }
    auto const found = m_TokensOf.find(key);
    if (found == m_TokensOf.end())
        return;
    // Each token of the holder has a live entry in the token lists; those entries stay there and
    // are only counted as stale.
    m_StaleEntries += found->second.size();
    m_TokensOf.erase(found);
}

void TagFileNameIndex::Clear()
{
    {
        std::lock_guard<std::mutex> lock(m_ChangedMutex);
        m_Changed.clear();
    }
    m_TokensOf.clear();
    m_HoldersOf.clear();
    m_Entries = 0;
    m_StaleEntries = 0;
}

void TagFileNameIndex::Refresh(std::function<bool(CDatabaseTag*)> const& isHolder,
                               std::function<void(CDatabaseTag&, std::vector<Token>&)> const& tokensOf)
{
    std::unordered_set<CDatabaseTag*> changed;
    {
        std::lock_guard<std::mutex> lock(m_ChangedMutex);
        // Taking the whole set out lets the files be read without the lock; a change that arrives
        // meanwhile waits for the next Refresh.
        changed.swap(m_Changed);
    }
    for (CDatabaseTag* holder : changed) {
        std::vector<Token> old;
        if (auto const found = m_TokensOf.find(holder); found != m_TokensOf.end()) {
            old = std::move(found->second);
            m_TokensOf.erase(found);
        }
        bool const holds = isHolder(holder);
        std::vector<Token> tokens;
        if (holds) {
            tokensOf(*holder, tokens);
            // The binary searches below and in Holds need the list sorted, and a repeated token
            // would be entered twice.
            std::sort(tokens.begin(), tokens.end());
            tokens.erase(std::unique(tokens.begin(), tokens.end()), tokens.end());
        }
        // Entries for the tokens new to the holder; those it lost go stale.
        for (Token const token : tokens)
            if (!std::binary_search(old.begin(), old.end(), token)) {
                m_HoldersOf[token].push_back(holder);
                ++m_Entries;
            }
        // With old tokens A, B and new tokens B, C, C gains an entry, A's goes stale and B's
        // stays. A holder no longer accepted has no new tokens, so all its old ones go stale.
        for (Token const token : old)
            if (!std::binary_search(tokens.begin(), tokens.end(), token))
                ++m_StaleEntries;
        if (holds)
            m_TokensOf.emplace(holder, std::move(tokens));
    }
    // m_Entries includes the stale ones: of 10000 entries, 5000 stale are left alone and 5001
    // start a sweep. The fixed minimum spares small indexes frequent rebuilds.
    if (m_StaleEntries > kStaleEntriesSwept && m_StaleEntries > m_Entries / 2)
        Sweep();
}

bool TagFileNameIndex::Holds(CDatabaseTag const* holder, Token token) const
{
    auto const found = m_TokensOf.find(const_cast<CDatabaseTag*>(holder));
    return found != m_TokensOf.end() && std::binary_search(found->second.begin(), found->second.end(), token);
}

std::vector<CDatabaseTag*> TagFileNameIndex::HoldersOf(Token token) const
{
    std::vector<CDatabaseTag*> holders;
    auto const found = m_HoldersOf.find(token);
    if (found == m_HoldersOf.end())
        return holders;
    for (CDatabaseTag* holder : found->second)
        if (Holds(holder, token))
            holders.push_back(holder);
    // A holder removed and made again at the same address is listed twice.
    std::sort(holders.begin(), holders.end());
    holders.erase(std::unique(holders.begin(), holders.end()), holders.end());
    return holders;
}

size_t TagFileNameIndex::CountOf(Token token) const
{
    auto const found = m_HoldersOf.find(token);
    return found != m_HoldersOf.end() ? found->second.size() : 0;
}

void TagFileNameIndex::Sweep()
{
    // The holders' own lists are exact, so rebuilding from them leaves no stale or doubled entry.
    m_HoldersOf.clear();
    m_Entries = 0;
    m_StaleEntries = 0;
    for (auto const& [holder, tokens] : m_TokensOf)
        for (Token const token : tokens) {
            m_HoldersOf[token].push_back(holder);
            ++m_Entries;
        }
}
