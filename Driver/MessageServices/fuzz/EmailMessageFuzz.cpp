// libFuzzer target for the message format: arbitrary subject, address list
// and body bytes into the header block and the body conversion.
//
// Input: a length byte and that many bytes of subject, a length byte and
// that many bytes of address list, the rest the body. Findings besides a
// crash or a leak: a header block whose lines are not exactly the headers
// added (a value that ended a line early or added one), a bare CR or LF
// anywhere, and a body line that would end the data early.
#include "EmailAddress.h"
#include "EmailAddressList.h"
#include "EmailMessageHeaders.h"
#include "ZVFuzzTarget.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace ZV_TEST_FILE_ID {

std::string Take(uint8_t const*& data, size_t& size)
{
    if (size == 0)
        return {};
    size_t length = *data++;
    --size;
    if (length > size)
        length = size;
    std::string text(reinterpret_cast<char const*>(data), length);
    data += length;
    size -= length;
    return text;
}

// Every CR is followed by LF and every LF follows a CR; returns the number
// of line ends.
size_t CountLineEnds(std::string const& text)
{
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            if (i + 1 == text.size() || text[i + 1] != '\n')
                std::abort();
            ++count;
        } else if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            std::abort();
        }
    }
    return count;
}

ZV_FUZZ_TARGET(EmailMessageFuzz)(uint8_t const* data, size_t size)
{
    std::string const subject = Take(data, size);
    std::string const addresses = Take(data, size);

    EmailAddressList list;
    list.ParseEmailAddressList(addresses.data(), static_cast<unsigned int>(addresses.size()));
    EmailAddress from;
    from.ParseEmailAddress(addresses);
    EmailMessageHeaders headers;
    headers.AddHeader("From", from);
    headers.AddHeader("To", list);
    headers.AddHeader("Subject", subject);
    size_t const expected = subject.empty() ? 2 : 3;
    if (CountLineEnds(headers.GetText()) != expected)
        std::abort();

    std::string const body = DotStuffMessage(data, size);
    CountLineEnds(body);
    // The data as sent: the end-of-data line is the only line of one dot.
    std::string const sent = "\r\n" + body + "\r\n.\r\n";
    if (sent.find("\r\n.\r\n") != sent.size() - 5)
        std::abort();
    return 0;
}

} // namespace ZV_TEST_FILE_ID
