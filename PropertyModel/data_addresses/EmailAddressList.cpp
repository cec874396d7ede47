/*
 * Cuts a text at its commas, lets EmailAddress judge each piece and keeps the valid ones. An
 * invalid piece turns the result false but does not end the loop, and it is absent when the list
 * is printed again.
 */
#include "EmailAddressList.h"

#include <cstring>

bool EmailAddressList::ParseEmailAddressList(char const* text, unsigned int length)
{
    m_Addresses.clear();
    bool allValid = true;
    if (length == 0)
        return true;
    char const* const end = text + length;
    for (char const* piece = text;;) {
        char const* comma = static_cast<char const*>(std::memchr(piece, ',', static_cast<size_t>(end - piece)));
        if (comma == nullptr)
            comma = end;
        char const* start = piece;
        while (start < comma && (*start == ' ' || *start == '\t'))
            ++start;
        // A fresh object for each piece, so no display name or result carries over from the one
        // before.
        EmailAddress address;
        EmailAddress::ValidationResult const result =
            address.ParseEmailAddress(start, static_cast<unsigned int>(comma - start));
        if (result == EmailAddress::Valid)
            m_Addresses.push_back(address);
        else if (result != EmailAddress::Empty)
            allValid = false;
        // comma equals end only for the last piece. After a trailing ',' one more piece of length
        // 0 is parsed, which comes back as Empty and is skipped.
        if (comma == end)
            break;
        piece = comma + 1;
    }
    return allValid;
}

void EmailAddressList::GetEmailAddressListText(std::string& text) const
{
    text.clear();
    bool first = true;
    for (EmailAddress const& address : m_Addresses) {
        if (!first)
            text += ", ";
        first = false;
        address.AppendMailboxName(text);
    }
}
