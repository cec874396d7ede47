#pragma once

// One e-mail mailbox: a bare address (mailbox name, '@', domain) or a
// display name followed by the address in angle brackets. Parsing checks
// the address and keeps the first fault as a validation result, which
// TranslateValidationResult words for the user; the mailbox formats for
// mail headers and for the SMTP MAIL and RCPT commands.
#include "PropertyModelExport.h"

#include <string>

class CZVLocale;

class PROPERTY_MODEL_API EmailAddress {
public:
    enum ValidationResult : unsigned int {
        Valid = 0,
        NotParsed = 1,
        Empty = 2,
        UnterminatedString = 3,
        AtSignMissing = 4,
        MailboxMissing = 5,
        MailboxInvalidCharacter = 6,
        MailboxLeadingFullStop = 7,
        MailboxTrailingFullStop = 8,
        MailboxDoubleFullStop = 9,
        DomainMissing = 10,
        DomainLiteralUnterminated = 11,
        DomainLeadingFullStop = 12,
        DomainTrailingFullStop = 13,
        DomainDoubleFullStop = 14,
        SubdomainBadStart = 15,
        SubdomainInvalidCharacter = 16,
        SubdomainTooLong = 17,
    };

    static constexpr unsigned int MaxLabelLength = 63;

    EmailAddress() = default;
    EmailAddress(EmailAddress const&) = default;
    EmailAddress& operator=(EmailAddress const&) = default;

    ValidationResult GetValidation() const { return m_Validation; }
    std::string const& GetDisplayName() const { return m_DisplayName; }
    // The local part, with its quotes when quoted.
    std::string const& GetAddrSpecLocalPart() const { return m_LocalPart; }
    // The domain; a domain literal keeps its brackets.
    std::string const& GetAddrSpecDomain() const { return m_Domain; }

    // "Name <box@domain>" or "box@domain"; stores and returns the result.
    ValidationResult ParseEmailAddress(std::string const& text);
    ValidationResult ParseEmailAddress(char const* text, unsigned int length);
    // Parses a bare address and stores the result.
    void SetAddrSpec(char const* text, unsigned int length);
    void SetDisplayName(char const* text, unsigned int length) { m_DisplayName.assign(text, length); }

    // The message of a result in the locale's language; leaves text unchanged
    // for NotParsed and unknown results.
    static void TranslateValidationResult(CZVLocale const& locale, ValidationResult result, std::string& text);

    // "box@domain", or "Name <box@domain>" with a display name; empty for an
    // empty address.
    void GetMailboxName(std::string& text) const;
    void AppendMailboxName(std::string& text) const;
    // Writes "<box@domain>" without a terminator and returns the byte count,
    // which is GetMailCommandSize(); the buffer must hold that many bytes.
    unsigned int FormatForMailCommand(unsigned char* buffer) const;
    unsigned int GetMailCommandSize() const;

private:
    ValidationResult ParseAddrSpec(char const* text, unsigned int length);
    ValidationResult ParseDomain(char const* text, char const* end);

    ValidationResult m_Validation = NotParsed;
    std::string m_DisplayName;
    std::string m_LocalPart;
    std::string m_Domain;
};
