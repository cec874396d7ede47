#pragma once

// A comma-separated list of mailboxes, as typed into an e-mail setting.
#include "EmailAddress.h"

#include <list>
#include <string>

class PROPERTY_MODEL_API EmailAddressList {
public:
    // The valid mailboxes, in the order given.
    std::list<EmailAddress> const& GetAddresses() const { return m_Addresses; }

    // Cuts the text at every ',' and parses each piece after its leading
    // blanks; empty pieces are skipped. True when no piece was invalid; the
    // valid ones are kept either way.
    bool ParseEmailAddressList(char const* text, unsigned int length);
    // The mailbox texts joined by ", ".
    void GetEmailAddressListText(std::string& text) const;

private:
    std::list<EmailAddress> m_Addresses;
};
