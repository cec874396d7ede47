/*
 * Wraps the caller's text or bytes in a text input that lives for one call and passes it to the
 * derived syntax's ParseAddress; the byte forms only cast the pointer and share the length form.
 */
#include "DataAddress.h"

#include "TextInputZVString.h"

DataAddress::~DataAddress() = default;

bool DataAddress::ParseText(std::string const& text)
{
    TextInputZVString in(text, std::string());
    return ParseAddress(in);
}

bool DataAddress::ParseText(char const* text, unsigned int length)
{
    TextInputZVString in(text, length, std::string());
    return ParseAddress(in);
}

bool DataAddress::ParseASCII(unsigned char const* text, unsigned int length)
{
    return ParseText(reinterpret_cast<char const*>(text), length);
}

bool DataAddress::ParseVMString(unsigned char const* text, unsigned int length)
{
    return ParseText(reinterpret_cast<char const*>(text), length);
}
