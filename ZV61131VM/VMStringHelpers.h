#pragma once

// Moving text between system strings (UTF-8 std::string) and the STRING and
// WSTRING bytes of logic memory. Every helper is bounded by the capacity it
// is given and converts whole code points only.
#include <cstdint>
#include <string>

#include "ZV61131VMExport.h"

// UTF-8 text into logic STRING bytes (at most capacity); returns the bytes stored.
ZV61131VM_API uint16_t StoreVMString(std::string const& text, unsigned char* dst, unsigned capacity);
ZV61131VM_API uint16_t StoreVMString(char const* text, unsigned length, unsigned char* dst, unsigned capacity);
// UTF-8 text into logic WSTRING units (at most capacity); returns the units stored.
ZV61131VM_API uint16_t StoreVMWString(std::string const& text, unsigned short* dst, unsigned capacity);
ZV61131VM_API uint16_t StoreVMWString(char const* text, unsigned length, unsigned short* dst, unsigned capacity);

// length logic STRING bytes into at most dstSize - 1 bytes of dst and a
// terminating zero (nothing for dstSize 0); returns the bytes written.
ZV61131VM_API unsigned GetNullTerminatedWStringFromVMString(char* dst, unsigned dstSize, unsigned char const* src,
                                                           unsigned length);
// The same from count logic WSTRING units.
ZV61131VM_API unsigned GetNullTerminatedWStringFromVMWString(char* dst, unsigned dstSize, unsigned short const* src,
                                                            unsigned count);

// out = the text of length STRING bytes, decoded code point by code point; it
// stops at the first malformed sequence.
ZV61131VM_API void GetWStringFromVMString(unsigned char const* src, unsigned length, std::string& out);
// The same from count WSTRING units; it stops at a U+FFFD unit.
ZV61131VM_API void GetWStringFromVMWString(unsigned short const* src, unsigned count, std::string& out);

// Byte i of s (unsigned) against unit i of w over the shorter length: the
// first difference gives 1 or -1; then the longer is greater; equal gives 0.
ZV61131VM_API int CompareWStringWithVMWString(char const* s, unsigned length, unsigned short const* w,
                                             unsigned count);
