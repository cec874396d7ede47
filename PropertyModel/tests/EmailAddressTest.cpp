/*
 * Runs mail addresses, single and in lists, through parsing and formatting, with tables of rows
 * that pair an input with its expected outcome. A row's text goes into ParseEmailAddress, and the
 * object is then read back as a validation code, as separate parts, as a mailbox name and as the
 * bracketed form for a mail command. The list test hands comma separated text to EmailAddressList
 * and compares the text that the list gives back. Each row builds its own object, so nothing
 * carries over from one row to the next.
 */
#include "EmailAddress.h"
#include "EmailAddressList.h"

#include "ZVLocale.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// The buffer gets exactly GetMailCommandSize() bytes, and FormatForMailCommand must report the
// same count. The size therefore includes both angle brackets but no terminator: "<zoe@x>" takes 7
// bytes.
std::string MailCommand(EmailAddress const& address)
{
    std::vector<unsigned char> buffer(address.GetMailCommandSize());
    unsigned int const written = address.FormatForMailCommand(buffer.data());
    EXPECT_EQ(written, buffer.size());
    return std::string(buffer.begin(), buffer.begin() + written);
}

// The text starts as "unchanged" so that a result without a message can be told from one that sets
// a text.
std::string Translated(EmailAddress::ValidationResult result)
{
    std::string text = "unchanged";
    EmailAddress::TranslateValidationResult(CZVLocale(), result, text);
    return text;
}

} // namespace

TEST(EmailAddress, ValidationResultsAndTheirMessages)
{
    // 63 characters is the longest subdomain accepted. One row uses the label as it is and expects
    // 0, another appends an "a" to reach 64 and expects 17.
    std::string const label63(63, 'a');
    // The codes are plain numbers instead of enumerators, so renumbering ValidationResult makes
    // this table fail.
    struct Row {
        std::string text;
        unsigned int result;
        char const* message;
    } const rows[] = {
        {"ops@plant.example", 0, "Valid"},
        {"", 2, "Email address is empty"},
        {"\"open@plant.example", 3, "Unterminated string"},
        {"\"a\\\"@plant.example", 3, "Unterminated string"},
        {"ops.plant.example", 4, "'@' character missing"},
        {"\"ops\"plant.example", 4, "'@' character missing"},
        {"\"ops\"", 4, "'@' character missing"},
        {"@plant.example", 5, "The mailbox part of the address is missing"},
        {"o ps@plant.example", 6, "Invalid character in the mailbox name"},
        {"o(ps)@plant.example", 6, "Invalid character in the mailbox name"},
        {".ops@plant.example", 7, "The mailbox name cannot begin with a full stop"},
        {"ops.@plant.example", 8, "The mailbox name cannot end with a full stop"},
        {"o..ps@plant.example", 9, "The mailbox name cannot contain two consecutive full stops"},
        {"ops@", 10, "The domain part of the address is missing"},
        {"ops@[10.0.0.1", 11, "Missing ']' from the end of the domain literal"},
        {"ops@.plant.example", 12, "The domain part of the address cannot begin with a full stop"},
        {"ops@plant.example.", 13, "The domain part of the address cannot end with a full stop"},
        {"ops@plant..example", 14, "The domain cannot contain contain consecutive full stops"},
        {"ops@-plant.example", 15, "A subdomain must begin with a letter or a digit"},
        {"ops@plant.-example", 15, "A subdomain must begin with a letter or a digit"},
        {"ops@pl_ant.example", 16, "A subdomain can only contain letters, numbers and hyphens (-)"},
        {"ops@" + label63 + "a.example", 17, "The length of a subdomain must be 63 characters or shorter"},
        {"ops@" + label63 + ".example", 0, "Valid"},
        {"ops@plant-1.example-", 0, "Valid"},
        {"a!#$%&'*+-/=?^_`{|}~z@x", 0, "Valid"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.text);
        EmailAddress address;
        // A new object reports NotParsed, which proves that the code read after the parse was
        // stored by that parse.
        EXPECT_EQ(address.GetValidation(), EmailAddress::NotParsed);
        EXPECT_EQ(address.ParseEmailAddress(row.text), row.result);
        EXPECT_EQ(address.GetValidation(), row.result);
        EXPECT_EQ(Translated(address.GetValidation()), row.message);
    }
    // NotParsed and 18, one above the highest code in the table, have no message, and the caller's
    // text has to stay as it was.
    EXPECT_EQ(Translated(EmailAddress::NotParsed), "unchanged");
    EXPECT_EQ(Translated(static_cast<EmailAddress::ValidationResult>(18)), "unchanged");
}

// Blanks between the display name and "<" are dropped while leading ones stay, and text after ">"
// or after the "]" of a domain literal is ignored. A missing ">" is accepted and formatting adds
// it. A quoted local part keeps its quotes and backslashes, so it can be written out again
// unaltered.
TEST(EmailAddress, KeepsItsPartsAndFormatsThem)
{
    struct Row {
        std::string text;
        char const* displayName;
        char const* localPart;
        char const* domain;
        char const* mailboxName;
        char const* mailCommand;
    } const rows[] = {
        {"ops@plant.example", "", "ops", "plant.example", "ops@plant.example", "<ops@plant.example>"},
        {"Plant Ops <ops@plant.example>", "Plant Ops", "ops", "plant.example", "Plant Ops <ops@plant.example>",
         "<ops@plant.example>"},
        {"  Plant Ops \t<ops@plant.example> trailing", "  Plant Ops", "ops", "plant.example",
         "  Plant Ops <ops@plant.example>", "<ops@plant.example>"},
        {"Ops <ops@plant.example", "Ops", "ops", "plant.example", "Ops <ops@plant.example>", "<ops@plant.example>"},
        {"<ops@plant.example>", "", "ops", "plant.example", "ops@plant.example", "<ops@plant.example>"},
        {"ops@[10.0.0.1]", "", "ops", "[10.0.0.1]", "ops@[10.0.0.1]", "<ops@[10.0.0.1]>"},
        {"ops@[10.0.0.1]ignored", "", "ops", "[10.0.0.1]", "ops@[10.0.0.1]", "<ops@[10.0.0.1]>"},
        {"\"plant ops\"@plant.example", "", "\"plant ops\"", "plant.example", "\"plant ops\"@plant.example",
         "<\"plant ops\"@plant.example>"},
        {"\"a\\\"b\"@x", "", "\"a\\\"b\"", "x", "\"a\\\"b\"@x", "<\"a\\\"b\"@x>"},
        {"Zo\xC3\xAB <zoe@x>", "Zo\xC3\xAB", "zoe", "x", "Zo\xC3\xAB <zoe@x>", "<zoe@x>"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.text);
        EmailAddress address;
        ASSERT_EQ(address.ParseEmailAddress(row.text), EmailAddress::Valid);
        EXPECT_EQ(address.GetDisplayName(), row.displayName);
        EXPECT_EQ(address.GetAddrSpecLocalPart(), row.localPart);
        EXPECT_EQ(address.GetAddrSpecDomain(), row.domain);
        // Starting from "stale" shows that GetMailboxName replaces the text and does not append to
        // it.
        std::string name = "stale";
        address.GetMailboxName(name);
        EXPECT_EQ(name, row.mailboxName);
        // Formatting a temporary copy checks that copying an address carries its parts along.
        EXPECT_EQ(MailCommand(EmailAddress(address)), row.mailCommand);
    }
}

TEST(EmailAddress, AnEmptyAddressHasNoMailboxName)
{
    EmailAddress address;
    // A display name alone does not make an address: the brackets are empty, so the result is
    // Empty and the mailbox name is empty too, without "Nobody".
    EXPECT_EQ(address.ParseEmailAddress("Nobody <>"), EmailAddress::Empty);
    std::string name = "stale";
    address.GetMailboxName(name);
    EXPECT_EQ(name, "");

    // The setters take a pointer and a length, 3 for "Ops" and 5 for "ops@x". After them the
    // address is Valid without another parse.
    address.SetDisplayName("Ops", 3);
    address.SetAddrSpec("ops@x", 5);
    EXPECT_EQ(address.GetValidation(), EmailAddress::Valid);
    address.GetMailboxName(name);
    EXPECT_EQ(name, "Ops <ops@x>");
}

TEST(EmailAddressList, KeepsValidItemsAndReportsInvalidOnes)
{
    struct Row {
        std::string text;
        bool valid;
        char const* listText;
    } const rows[] = {
        {"a@x.example, Ops <b@y.example>", true, "a@x.example, Ops <b@y.example>"},
        {"a@x.example,,b@y.example", true, "a@x.example, b@y.example"},
        {"a@x.example, \t,b@y.example,", true, "a@x.example, b@y.example"},
        {"", true, ""},
        {"a@x.example ,b@y.example", false, "b@y.example"},
        {"bad, b@y.example", false, "b@y.example"},
        {"\"a,b\"@x.example", false, ""},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.text);
        EmailAddressList list;
        EXPECT_EQ(list.ParseEmailAddressList(row.text.data(), static_cast<unsigned int>(row.text.size())), row.valid);
        std::string text = "stale";
        list.GetEmailAddressListText(text);
        EXPECT_EQ(text, row.listText);
    }
    EmailAddress first;
    EXPECT_EQ(first.ParseEmailAddress("a@x.example "), EmailAddress::SubdomainInvalidCharacter);
}

}  // namespace ZV_TEST_FILE_ID
