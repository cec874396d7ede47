/*
 * Builds the text pieces of an outgoing e-mail in memory. Each header overload opens a line, sends
 * its value through AddString, which alone decides between raw and encoded text, and closes the
 * line, so headers appear in the order of the calls. Nothing reaches a frame until AppendToRequest
 * copies the collected text and closes the block, so headers added later are missing from that
 * frame. The date, message id and body functions share no state with the header text.
 */
#include "EmailMessageHeaders.h"

#include "EmailAddress.h"
#include "EmailAddressList.h"
#include "IOTxFrame.h"
#include "ZVRandomGenerator.h"
#include "ZVTimestamp.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

// A value goes in raw only when every byte is printable ASCII or a space.
bool NeedsEncodedWord(unsigned char const* bytes, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        unsigned char const c = bytes[i];
        if (c >= 0x7F || c < 0x20)
            return true;
    }
    return false;
}

// Inside an encoded word a byte stands for itself when it is printable ASCII
// other than '=', '?' and '_'.
bool IsLiteralInEncodedWord(unsigned char c)
{
    // A space is not a literal here although it may go in raw: inside an encoded word it becomes
    // =20.
    return c >= 0x21 && c <= 0x7E && c != '=' && c != '?' && c != '_';
}

} // namespace

void EmailMessageHeaders::AddHeader(char const* name, char const* value)
{
    // A null value turns into length 0, and the overload called here returns before it reads the
    // pointer.
    AddHeader(name, value, value != nullptr ? std::strlen(value) : 0);
}

void EmailMessageHeaders::AddHeader(char const* name, char const* value, size_t length)
{
    if (length == 0)
        return;
    BeginHeader(name);
    AddString(value, length);
    EndHeader();
}

void EmailMessageHeaders::AddHeader(char const* name, std::string const& value)
{
    AddHeader(name, value.data(), value.size());
}

void EmailMessageHeaders::AddHeader(char const* name, EmailAddress const& address)
{
    BeginHeader(name);
    AddEmailAddress(address);
    EndHeader();
}

void EmailMessageHeaders::AddHeader(char const* name, EmailAddressList const& addresses)
{
    BeginHeader(name);
    bool first = true;
    for (EmailAddress const& address : addresses.GetAddresses()) {
        if (!first)
            m_Text += ", ";
        first = false;
        AddEmailAddress(address);
    }
    EndHeader();
}

void EmailMessageHeaders::AddString(char const* value, size_t length)
{
    // Bytes are handled as unsigned: where char is signed, 0xC3 would be negative and c >> 4 could
    // not index the hex table.
    auto const* bytes = reinterpret_cast<unsigned char const*>(value);
    if (!NeedsEncodedWord(bytes, length)) {
        m_Text.append(value, length);
        return;
    }
    static char const hex[] = "0123456789ABCDEF";
    // The whole value becomes one encoded word, whatever its length. The UTF-8 bytes C3 A9, for
    // example, give =?utf-8?Q?=C3=A9?=.
    m_Text += "=?utf-8?Q?";
    for (size_t i = 0; i < length; ++i) {
        unsigned char const c = bytes[i];
        if (IsLiteralInEncodedWord(c)) {
            m_Text += static_cast<char>(c);
        } else {
            m_Text += '=';
            m_Text += hex[c >> 4];
            m_Text += hex[c & 0xF];
        }
    }
    m_Text += "?=";
}

void EmailMessageHeaders::AddEmailAddress(EmailAddress const& address)
{
    std::string const& display = address.GetDisplayName();
    if (!display.empty())
        AddString(display.data(), display.size());
    // The brackets and the '@' are added outside AddString, so they stay literal even when a part
    // beside them is encoded.
    m_Text += '<';
    AddString(address.GetAddrSpecLocalPart().data(), address.GetAddrSpecLocalPart().size());
    m_Text += '@';
    AddString(address.GetAddrSpecDomain().data(), address.GetAddrSpecDomain().size());
    m_Text += '>';
}

void EmailMessageHeaders::AppendToRequest(IOTxFrame& frame) const
{
    frame.PutChars(m_Text.data(), static_cast<unsigned int>(m_Text.size()));
    frame.PutChars("\r\n", 2);
}

void EmailMessageHeaders::BeginHeader(char const* name)
{
    m_Text += name;
    m_Text += ": ";
}

void EmailMessageHeaders::EndHeader()
{
    m_Text += "\r\n";
}

std::string FormatEmailDate(CZVTimestamp const& utc)
{
    static char const* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    CZVTimestamp::TimestampStruct parts{};
    utc.GetTimestampStruct(parts);
    char text[32];
    // Month counts from 1, so January reads index 0. A date such as "31 Dec 2026 23:59:59 +0000"
    // takes 26 characters and fits the buffer.
    std::snprintf(text, sizeof text, "%d %s %d %02d:%02d:%02d +0000", static_cast<int>(parts.Day),
                  months[(parts.Month - 1) % 12], static_cast<int>(parts.Year), static_cast<int>(parts.Hour),
                  static_cast<int>(parts.Minute), static_cast<int>(parts.Second));
    return text;
}

std::string MakeEmailMessageId(std::string const& domain)
{
    uint8_t bytes[16];
    if (!ZVRandomGenerator::GenerateRandom(sizeof bytes, bytes)) {
        // Without the random source an id still has to be unique: the time
        // and a count of the process.
        static std::atomic<uint64_t> counter{0};
        uint64_t const time = static_cast<uint64_t>(CZVTimestamp::UTCNow().GetValue());
        // The atomic count gives two threads different ids even when they read the same time. Time
        // and count fill eight bytes each, all 16 of the id.
        uint64_t const count = ++counter;
        std::memcpy(bytes, &time, 8);
        std::memcpy(bytes + 8, &count, 8);
    }
    static char const hex[] = "0123456789abcdef";
    std::string id = "<";
    for (uint8_t byte : bytes) {
        id += hex[byte >> 4];
        id += hex[byte & 0xF];
    }
    id += '@';
    id += domain;
    id += '>';
    return id;
}

// A CR is written at once, but its LF waits for the next byte: an LF completes the pair, and
// anything else gets the missing LF put in before it. For example, "a", CR, ".b", LF becomes "a",
// CR LF, "..b", CR LF. Text that ends without CR or LF gets no line end here.
std::string DotStuffMessage(uint8_t const* message, size_t length)
{
    // Runs of ordinary bytes are copied whole; only '.', CR and LF (and the
    // byte after a CR) need a look of their own.
    std::string body;
    // Only an estimate for the added bytes; the string still grows when there are more.
    body.reserve(length + length / 16 + 2);
    auto const* text = reinterpret_cast<char const*>(message);
    unsigned char previous = 0;
    bool lineStart = true;
    size_t i = 0;
    while (i < length) {
        unsigned char const c = message[i];
        if (c != '.' && c != '\r' && c != '\n') {
            if (previous == '\r')
                body += '\n';
            size_t end = i + 1;
            while (end < length && message[end] != '.' && message[end] != '\r' && message[end] != '\n')
                ++end;
            body.append(text + i, end - i);
            // The run's last byte is never a CR, so this also clears a pending one.
            previous = message[end - 1];
            lineStart = false;
            i = end;
            continue;
        }
        switch (c) {
        case '.':
            if (previous == '\r')
                body += '\n';
            if (lineStart)
                body += '.';
            body += '.';
            lineStart = false;
            break;
        case '\r':
            // Two CRs in a row: the first one's line ends too.
            if (previous == '\r')
                body += '\n';
            body += '\r';
            lineStart = true;
            break;
        default: // LF
            if (previous != '\r')
                body += '\r';
            body += '\n';
            lineStart = true;
            break;
        }
        previous = c;
        ++i;
    }
    // A bare CR would stay in the data: the last line ends properly.
    if (previous == '\r')
        body += '\n';
    return body;
}
