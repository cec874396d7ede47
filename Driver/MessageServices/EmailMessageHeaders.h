#pragma once

// The header block of an e-mail: one growing text of lines "Name: value"
// CR LF. Values go in as they are when they are plain printable ASCII;
// any other value (a byte with the top bit set, a control byte, DEL) is
// written as one RFC 2047 encoded word, so that no value can end a header
// line early or add a header of its own.
//
// Also the parts of a message built beside the headers: the date text, the
// message id and the body made safe for the DATA command (DotStuffMessage).
#include <cstddef>
#include <cstdint>
#include <string>

class CZVTimestamp;
class EmailAddress;
class EmailAddressList;
class IOTxFrame;

class EmailMessageHeaders {
public:
    // Text headers with an empty value are left out; address headers are
    // always written.
    void AddHeader(char const* name, char const* value);
    void AddHeader(char const* name, char const* value, size_t length);
    void AddHeader(char const* name, std::string const& value);
    // The mailbox: "display name<local@domain>", or "<local@domain>".
    void AddHeader(char const* name, EmailAddress const& address);
    // Every mailbox of the list, joined by ", ".
    void AddHeader(char const* name, EmailAddressList const& addresses);

    // Appends a header value (raw or as an encoded word, see above).
    void AddString(char const* value, size_t length);
    void AddEmailAddress(EmailAddress const& address);

    // The header lines and the empty line that ends the block.
    void AppendToRequest(IOTxFrame& frame) const;

    std::string const& GetText() const { return m_Text; }

private:
    void BeginHeader(char const* name);
    void EndHeader();

    std::string m_Text;
};

// "<day> <Mon> <year> <hh>:<mm>:<ss> +0000" of the UTC time.
std::string FormatEmailDate(CZVTimestamp const& utc);

// "<" 32 lower-case hex digits of 16 random bytes "@" domain ">".
std::string MakeEmailMessageId(std::string const& domain);

// The message text as the DATA command carries it: every line ended by
// CR LF (a lone CR or LF becomes CR LF, also at the very end) and a '.' at
// the start of a line doubled, so that no line of the message can end the
// data early.
std::string DotStuffMessage(uint8_t const* message, size_t length);
