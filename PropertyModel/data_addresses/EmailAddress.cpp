/*
 * Splits a mailbox into display name, local part and domain, and checks the address from left to
 * right up to the first fault. ParseEmailAddress cuts off the display name and passes the rest to
 * SetAddrSpec, which clears the old parts and stores the outcome of ParseAddrSpec. That method
 * checks the text before the '@' and leaves the remainder to ParseDomain. Local part and domain
 * are filled only when the whole address is valid, so the formatting methods need a successful
 * parse first.
 */
#include "EmailAddress.h"

#include "PropertyModelModule.h"
#include "ZVModule.h"

#include <cstring>

namespace {

bool IsAsciiLetterOrDigit(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Characters of an unquoted mailbox name besides letters, digits and '.'.
bool IsMailboxCharacter(char c)
{
    // strchr also matches the terminator of its string, so without the test for '\0' a NUL byte
    // would pass as a mailbox character.
    return IsAsciiLetterOrDigit(c) || (c != '\0' && std::strchr("!#$%&'*+-/=?^_{|}~`", c) != nullptr);
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Indexed by ValidationResult, so the rows must keep the order of the enum; the 0 belongs to
// NotParsed, which has no message.
constexpr unsigned int g_ResultMessages[] = {
    PM_MSG_EMAIL_VALID,
    0,
    PM_MSG_EMAIL_EMPTY,
    PM_MSG_EMAIL_UNTERMINATED_STRING,
    PM_MSG_EMAIL_AT_SIGN_MISSING,
    PM_MSG_EMAIL_MAILBOX_MISSING,
    PM_MSG_EMAIL_MAILBOX_INVALID_CHARACTER,
    PM_MSG_EMAIL_MAILBOX_LEADING_FULL_STOP,
    PM_MSG_EMAIL_MAILBOX_TRAILING_FULL_STOP,
    PM_MSG_EMAIL_MAILBOX_DOUBLE_FULL_STOP,
    PM_MSG_EMAIL_DOMAIN_MISSING,
    PM_MSG_EMAIL_DOMAIN_LITERAL_UNTERMINATED,
    PM_MSG_EMAIL_DOMAIN_LEADING_FULL_STOP,
    PM_MSG_EMAIL_DOMAIN_TRAILING_FULL_STOP,
    PM_MSG_EMAIL_DOMAIN_DOUBLE_FULL_STOP,
    PM_MSG_EMAIL_SUBDOMAIN_BAD_START,
    PM_MSG_EMAIL_SUBDOMAIN_INVALID_CHARACTER,
    PM_MSG_EMAIL_SUBDOMAIN_TOO_LONG,
};

} // namespace

EmailAddress::ValidationResult EmailAddress::ParseEmailAddress(std::string const& text)
{
    return ParseEmailAddress(text.data(), static_cast<unsigned int>(text.size()));
}

EmailAddress::ValidationResult EmailAddress::ParseEmailAddress(char const* text, unsigned int length)
{
    char const* const end = text + length;
    // With length 0 the search is skipped, so memchr never receives a null text; SetAddrSpec then
    // reports Empty.
    char const* const open =
        length == 0 ? nullptr : static_cast<char const*>(std::memchr(text, '<', length));
    if (open == nullptr) {
        m_DisplayName.clear();
        SetAddrSpec(text, length);
        return m_Validation;
    }
    char const* close = static_cast<char const*>(std::memchr(open + 1, '>', static_cast<size_t>(end - open - 1)));
    // Without a '>' the address runs to the end of the text.
    if (close == nullptr)
        close = end;
    char const* nameEnd = open;
    while (nameEnd > text && IsBlank(nameEnd[-1]))
        --nameEnd;
    m_DisplayName.assign(text, nameEnd);
    SetAddrSpec(open + 1, static_cast<unsigned int>(close - open - 1));
    return m_Validation;
}

void EmailAddress::SetAddrSpec(char const* text, unsigned int length)
{
    m_LocalPart.clear();
    m_Domain.clear();
    m_Validation = ParseAddrSpec(text, length);
}

EmailAddress::ValidationResult EmailAddress::ParseAddrSpec(char const* text, unsigned int length)
{
    if (length == 0)
        return Empty;
    char const* const end = text + length;
    char const* p = text;
    if (*p == '"') {
        // A backslash takes the next character with it, so in "a\"b"@x.de the quote after the
        // backslash does not close the string. A backslash as the last character leaves p at end,
        // which counts as unterminated.
        for (++p; p < end && *p != '"'; ++p)
            if (*p == '\\' && ++p == end)
                break;
        if (p >= end)
            return UnterminatedString;
        ++p;
        if (p == end || *p != '@')
            return AtSignMissing;
    } else {
        if (*p == '@')
            return MailboxMissing;
        for (; p < end && *p != '@'; ++p) {
            if (*p == '.') {
                if (p == text)
                    return MailboxLeadingFullStop;
                // Reading p[-1] is valid here because a '.' at the very start has already
                // returned.
                if (p[-1] == '.')
                    return MailboxDoubleFullStop;
            } else if (!IsMailboxCharacter(*p)) {
                return MailboxInvalidCharacter;
            }
        }
        if (p == end)
            return AtSignMissing;
        // At least one character precedes the '@', since a leading '@' was rejected above, so
        // p[-1] exists.
        if (p[-1] == '.')
            return MailboxTrailingFullStop;
    }
    // Both branches arrive with p on the '@'; the local part is therefore everything from text up
    // to p, including any quotes.
    ValidationResult const result = ParseDomain(p + 1, end);
    if (result == Valid)
        m_LocalPart.assign(text, p);
    return result;
}

EmailAddress::ValidationResult EmailAddress::ParseDomain(char const* text, char const* end)
{
    if (text == end)
        return DomainMissing;
    if (*text == '[') {
        char const* const close = static_cast<char const*>(std::memchr(text, ']', static_cast<size_t>(end - text)));
        if (close == nullptr)
            return DomainLiteralUnterminated;
        m_Domain.assign(text, close + 1);
        return Valid;
    }
    // Rejecting a leading '.' here means that a '.' met in the loop with labelLength 0 can only
    // follow another '.', as in "a..b".
    if (*text == '.')
        return DomainLeadingFullStop;
    // Counts the characters since the last '.'; 0 marks the start of a label, where a letter or
    // digit is required and '-' is not yet allowed.
    unsigned int labelLength = 0;
    for (char const* p = text; p < end; ++p) {
        if (*p == '.') {
            if (labelLength == 0)
                return DomainDoubleFullStop;
            labelLength = 0;
            continue;
        }
        if (labelLength == 0 ? !IsAsciiLetterOrDigit(*p) : !IsAsciiLetterOrDigit(*p) && *p != '-')
            return labelLength == 0 ? SubdomainBadStart : SubdomainInvalidCharacter;
        // The 64th character of a label fails; the '.' itself is not counted.
        if (++labelLength > MaxLabelLength)
            return SubdomainTooLong;
    }
    // The text is not empty here, so a count of 0 means that it ended right after a '.', as in
    // "a.".
    if (labelLength == 0)
        return DomainTrailingFullStop;
    m_Domain.assign(text, end);
    return Valid;
}

void EmailAddress::TranslateValidationResult(CZVLocale const& locale, ValidationResult result, std::string& text)
{
    // The range test must come first, because it guards the table read beside it.
    if (result >= sizeof(g_ResultMessages) / sizeof(g_ResultMessages[0]) || g_ResultMessages[result] == 0)
        return;
    g_PropertyModelModule.LoadResourceString(locale, g_ResultMessages[result], text);
}

void EmailAddress::GetMailboxName(std::string& text) const
{
    text.clear();
    AppendMailboxName(text);
}

void EmailAddress::AppendMailboxName(std::string& text) const
{
    if (m_Validation == Empty)
        return;
    if (m_DisplayName.empty()) {
        text += m_LocalPart + "@" + m_Domain;
        return;
    }
    text += m_DisplayName + " <" + m_LocalPart + "@" + m_Domain + ">";
}

unsigned int EmailAddress::GetMailCommandSize() const
{
    return static_cast<unsigned int>(m_LocalPart.size() + m_Domain.size() + 3);
}

unsigned int EmailAddress::FormatForMailCommand(unsigned char* buffer) const
{
    unsigned char* out = buffer;
    *out++ = '<';
    std::memcpy(out, m_LocalPart.data(), m_LocalPart.size());
    out += m_LocalPart.size();
    *out++ = '@';
    std::memcpy(out, m_Domain.data(), m_Domain.size());
    out += m_Domain.size();
    *out++ = '>';
    return static_cast<unsigned int>(out - buffer);
}
