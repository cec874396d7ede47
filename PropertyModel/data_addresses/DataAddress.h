#pragma once

// The common base of every device data-address syntax: a data point of a
// device is configured with a short text (a register such as "D100.3", a
// Modbus "400001", an S7 "DB10.20.3"), which the address object parses and
// prints back in its canonical form.
//
// A derived syntax implements two operations:
//   - ParseAddress reads the whole input and returns true only when all of it
//     is one valid address; it reports nothing else (the caller words the
//     error), must never read past the input and must end on any input;
//   - PrintAddressUsingDefaultPrecision writes the canonical text, which
//     ParseAddress reads back as the same address.
// The ParseText family wraps the caller's text in a UTF-8 text input and
// parses it. Address objects are plain values owned by their creator; they
// start no thread and take no lock.
#include "PropertyModelExport.h"

#include <string>

class CTextInput;
class CTextOutput;

class PROPERTY_MODEL_API DataAddress {
public:
    DataAddress() = default;
    DataAddress(DataAddress const&) = default;
    DataAddress& operator=(DataAddress const&) = default;
    virtual ~DataAddress();

    // True when the whole of the input is a valid address of this syntax.
    virtual bool ParseAddress(CTextInput& in) = 0;
    // The canonical text of the address.
    virtual void PrintAddressUsingDefaultPrecision(CTextOutput& out) const = 0;

    // ParseAddress over UTF-8 text (the given length; NUL bytes count as
    // characters). ParseASCII and ParseVMString take the bytes of an ASCII
    // text or of a logic STRING payload, both read as UTF-8.
    bool ParseText(std::string const& text);
    bool ParseText(char const* text, unsigned int length);
    bool ParseASCII(unsigned char const* text, unsigned int length);
    bool ParseVMString(unsigned char const* text, unsigned int length);
};
