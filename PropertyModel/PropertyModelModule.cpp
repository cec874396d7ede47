// The property model's resource table and its one module object.
//
// The strings must stay sorted by ascending id: look-ups are a binary search.
// Everything here is constant-initialised, so the module works from any other
// static initialiser.
#include "PropertyModelModule.h"

#include "ZVModule.h"

namespace {

// The placeholders are a contract with the code that logs each message: arguments must match them
// in number, order and type. PM_MSG_PROPERTY_NOT_FOUND takes one C string, while
// PM_MSG_TEXT_TOO_LONG takes a C string and two unsigned numbers. Ids have gaps, such as 236 to
// 801, so an id is not an index into the table.
constexpr CZVModule::ResourceString g_StringsEnglishUS[] = {
    {PM_MSG_EMAIL_VALID, "Valid"},
    {PM_MSG_EMAIL_MAILBOX_MISSING, "The mailbox part of the address is missing"},
    {PM_MSG_EMAIL_MAILBOX_INVALID_CHARACTER, "Invalid character in the mailbox name"},
    {PM_MSG_EMAIL_MAILBOX_LEADING_FULL_STOP, "The mailbox name cannot begin with a full stop"},
    {PM_MSG_EMAIL_MAILBOX_TRAILING_FULL_STOP, "The mailbox name cannot end with a full stop"},
    {PM_MSG_EMAIL_MAILBOX_DOUBLE_FULL_STOP, "The mailbox name cannot contain two consecutive full stops"},
    {PM_MSG_EMAIL_AT_SIGN_MISSING, "'@' character missing"},
    {PM_MSG_EMAIL_DOMAIN_MISSING, "The domain part of the address is missing"},
    {PM_MSG_EMAIL_DOMAIN_LEADING_FULL_STOP, "The domain part of the address cannot begin with a full stop"},
    {PM_MSG_EMAIL_SUBDOMAIN_TOO_LONG, "The length of a subdomain must be 63 characters or shorter"},
    {PM_MSG_EMAIL_SUBDOMAIN_BAD_START, "A subdomain must begin with a letter or a digit"},
    {PM_MSG_EMAIL_SUBDOMAIN_INVALID_CHARACTER, "A subdomain can only contain letters, numbers and hyphens (-)"},
    {PM_MSG_EMAIL_DOMAIN_TRAILING_FULL_STOP, "The domain part of the address cannot end with a full stop"},
    {PM_MSG_EMAIL_UNTERMINATED_STRING, "Unterminated string"},
    {PM_MSG_EMAIL_DOMAIN_DOUBLE_FULL_STOP, "The domain cannot contain contain consecutive full stops"},
    {PM_MSG_EMAIL_EMPTY, "Email address is empty"},
    {PM_MSG_EMAIL_DOMAIN_LITERAL_UNTERMINATED, "Missing ']' from the end of the domain literal"},
    {PM_MSG_PROPERTY_WRONG_TYPE, "Property '%s', the new value is type '%s', but the property expects type '%s'."},
    {PM_MSG_PROPERTY_OUT_OF_RANGE, "Property '%s', the new value '%hd' is outside the allowed range (%hd-%hd)."},
    {PM_MSG_PROPERTY_NOT_FOUND, "Property '%s', not found."},
    {PM_MSG_INVALID_ENUMERATION, "Invalid enumeration '%s'."},
    {PM_MSG_TOO_MANY_ARRAY_INDEXES, "Too many array indexes.  Variable references support up to 3 array indexes."},
    {PM_MSG_MINIMUM_VALUE, "The minimum value of '%s' is %g."},
    {PM_MSG_MAXIMUM_VALUE, "The maximum value of '%s' is %g."},
    {PM_MSG_NOT_FINITE, "Property '%s', the value '%s' is not a finite number."},
    {PM_MSG_TEXT_TOO_LONG, "Property '%s', a text of %u UTF-16 units is longer than the %u it holds."},
};

// The length is deduced from the array type, 26 for the strings above, so the count follows when a
// message is added. Passing a plain pointer does not compile.
template <typename T, unsigned N> constexpr uint32_t CountOf(T const (&)[N]) { return N; }

// The string count and pointer must describe the same table. The two further count and pointer
// pairs are empty.
constexpr CZVModule::ResourceLanguage g_Languages[] = {
    {1033, CountOf(g_StringsEnglishUS), g_StringsEnglishUS, 0, nullptr, 0, nullptr},
};

// The module keeps the address of this object, so it needs static storage.
constexpr CZVModule::ResourceData g_ResourceData = {CountOf(g_Languages), g_Languages};

} // namespace

// constinit makes the build fail if this initialiser ever needs run-time code. The extern
// declaration in the header gives the constant external linkage; without it a namespace-scope
// const would be local to this source file.
constinit CZVModule const g_PropertyModelModule(&g_ResourceData);
