#pragma once

// How a binary stream encodes the length of a string or byte string. The
// creator of a stream picks the form; both ends of a file or link must agree.
enum BinaryStringLength : int {
    // The stream carries no strings; reading or writing a length is a
    // programming error and stops the process.
    BinaryStringLengthNotAllowed = 0,
    // The length encoded as if it were a code point, in the UTF-8-character
    // form (1 byte up to 127, 2 up to 2047, 3 up to 65535, ...).
    BinaryStringLengthUTF8 = 1,
    // The length as a 7-bit variable-length integer, lowest group first, bit 7
    // set while another byte follows (1 byte up to 127, 2 up to 16383, ...).
    BinaryStringLength7Bit = 2,
};
