// libFuzzer target for the binary stream readers: every source and every
// reader, driven by the input itself. Hostile input may only end in the
// readers' documented exceptions (end of data, oversized counts, corrupt
// compressed data); anything else, a crash or a hang, is a finding.
//
// Built into utility_fuzz with the library (docs/contributing.md); run it
// by hand as build/ci/ZVLib/BinaryInputFuzz -max_total_time=20 -max_len=4096.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <list>
#include <stdexcept>
#include <string>

#include "BinaryInputBuffer.h"
#include "BinaryInputFromBinaryOutputBuffer.h"
#include "BinaryInputFromReadOnlyData.h"
#include "BinaryInputZlibInflate.h"
#include "BinaryOutputBuffer.h"
#include "BuildIdentity.h"
#include "Crc16.h"
#include "OutputLog.h"
#include "ZVSecureWString.h"
#include "ZVTimeInterval.h"
#include "ZVTimestamp.h"
#include "ZVFuzzTarget.h"

namespace ZV_TEST_FILE_ID {

// A string read once only holds what the writer can encode; writing it and
// reading it back must give it unchanged.
void CheckStringRoundTrip(std::string const& once, BinaryStringLength mode)
{
    BinaryOutputBuffer first(mode);
    first << once;
    CBinaryInputFromBinaryOutputBuffer firstIn(first);
    std::string twice;
    firstIn >> twice;
    BinaryOutputBuffer second(mode);
    second << twice;
    CBinaryInputFromBinaryOutputBuffer secondIn(second);
    std::string thrice;
    secondIn >> thrice;
    if (thrice != twice || !secondIn.IsEOF())
        std::abort();
}

// Reads values chosen by the data itself until the data runs out.
void ReadEverything(CBinaryInput& in)
{
    for (int step = 0; step < 64 && !in.IsEOF(); ++step) {
        unsigned char op;
        in >> op;
        switch (op % 16) {
        case 0: {
            std::string s;
            in >> s;
            CheckStringRoundTrip(s, in.GetStringLengthMode());
            break;
        }
        case 1: {
            CZVSecureWString s;
            in >> s;
            break;
        }
        case 2: {
            std::list<std::string> l;
            in >> l;
            break;
        }
        case 3: {
            std::list<std::string> l;
            in.ReadWStringArray(op >> 4, 64, l);
            break;
        }
        case 4: {
            std::list<unsigned> l;
            in >> l;
            break;
        }
        case 5: {
            COutputLogToRawList log;
            in >> log;
            break;
        }
        case 6: {
            unsigned char buffer[16];
            unsigned short length;
            in.ReadVMString(length, buffer, op >> 4);
            if (length > (op >> 4))
                std::abort();
            break;
        }
        case 7: {
            std::string s;
            in.ReadJavaModifiedString(s);
            break;
        }
        case 8:
            in.Read7BitEncodedInt();
            in.ReadUTF8Character();
            break;
        case 9: {
            CZVTimestamp t;
            CZVTimeInterval i;
            double d;
            float f;
            in >> t >> i >> d >> f;
            in.ReadInt64();
            break;
        }
        case 10: {
            CBuildIdentity identity;
            identity.Load(in);
            break;
        }
        case 11: {
            unsigned n;
            in >> n;
            in.SkipBytes(n);
            break;
        }
        case 12: {
            unsigned short p;
            in >> p;
            if (in.Seek(p) && in.Tell() != p)
                std::abort();
            break;
        }
        case 13: {
            CCrc16 crc(0xFFFF);
            in.ReadInputToDataSink(op >> 2, &crc);
            break;
        }
        case 14: {
            std::string s;
            in.ReadWString(op >> 3, s);
            break;
        }
        default: {
            unsigned char bytes[64];
            in.TryRead(bytes, op >> 2);
            break;
        }
        }
    }
}

void Run(CBinaryInput& in)
{
    try {
        ReadEverything(in);
    } catch (CBinaryInput::EOFException const&) {
    } catch (std::length_error const&) {
    } catch (std::logic_error const& e) {
        if (std::string(e.what()) != "ZLIB error")
            std::abort();
    }
}

ZV_FUZZ_TARGET(BinaryInputFuzz)(uint8_t const* data, size_t size)
{
    if (size < 3)
        return 0;
    BinaryStringLength mode = (data[0] & 1) ? BinaryStringLength7Bit : BinaryStringLengthUTF8;
    unsigned source = (data[0] >> 1) % 4;
    unsigned declared = static_cast<unsigned>(data[1]) << 8 | data[2];
    data += 3;
    size -= 3;
    unsigned length = static_cast<unsigned>(size);

    switch (source) {
    case 0: {
        BinaryInputFromReadOnlyData in(mode, data, length);
        Run(in);
        break;
    }
    case 1: {
        BinaryOutputBuffer buffer(mode);
        buffer.Write(data, length);
        CBinaryInputFromBinaryOutputBuffer in(buffer);
        Run(in);
        break;
    }
    case 2: {
        // The input as zlib data that claims to inflate to `declared` bytes.
        BinaryInputZlibInflate in(mode, declared, new BinaryInputFromReadOnlyData(mode, data, length));
        Run(in);
        break;
    }
    default: {
        CBinaryInputBuffer in(mode, length);
        if (length > 0)
            __builtin_memcpy(in.GetBuffer(0), data, length);
        Run(in);
        break;
    }
    }
    return 0;
}

} // namespace ZV_TEST_FILE_ID
