/*
 * Compares the binary form of OPC UA values with fixed hex text in both directions, feeds
 * malformed bytes to the decoder, and checks the status code table. Expected bytes are written as
 * spaced hex; Bytes turns them into a stream for Loaded, and Hex turns what Saved returns back
 * into the same notation, so comparisons are plain text. Case hides the value's type behind two
 * closures, which lets one loop run over unrelated types. The last test runs the Python generator
 * and compares its output with the files in the source tree.
 */
#include "OpcUADataValue.h"
#include "OpcUADiagnosticInfo.h"
#include "OpcUAEncoding.h"
#include "OpcUAExpandedNodeId.h"
#include "OpcUAExtensionObject.h"
#include "OpcUALocalizedText.h"
#include "OpcUALookupStatusCode.h"
#include "OpcUAQualifiedName.h"
#include "OpcUAServiceMessages.h"
#include "OpcUAVariant.h"

#include "BinaryInputFromReadOnlyData.h"
#include "ZVTestProcess.h"
#include "ZVTestNodePackage.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// Writes upper-case pairs with one space between them and none at the ends. Expected texts must
// keep exactly this form, since they are compared as strings.
std::string Hex(std::string const& bytes)
{
    std::string text;
    // Room for one separator, two digits and the terminating zero.
    char buffer[4];
    // The bytes are taken as unsigned: a negative char such as C3 would widen to FFFFFFC3 and no
    // longer fit the two digits.
    for (unsigned char const c : bytes) {
        std::snprintf(buffer, sizeof buffer, "%s%02X", text.empty() ? "" : " ", c);
        text += buffer;
    }
    return text;
}

// Reads back what Hex writes. Pairs must be separated by white space: "01 02" gives two bytes, but
// "0102" is read as the one number 258 and cut to the byte 02.
std::string Bytes(std::string const& hex)
{
    std::string bytes;
    std::istringstream in(hex);
    std::string pair;
    while (in >> pair)
        bytes += static_cast<char>(std::stoi(pair, nullptr, 16));
    return bytes;
}

std::string Repeated(std::string const& hex, int n)
{
    std::string bytes;
    for (int i = 0; i < n; ++i)
        bytes += Bytes(hex);
    return bytes;
}

// Encodes through the codec chosen by T, so T must be the exact wire type and not merely something
// convertible to it.
template <class T>
std::string Saved(T const& value)
{
    OpcUABinaryStringOutput out;
    OpcUACodec<T>::Save(out, value);
    return out.GetBytes();
}

// Loads the whole of bytes as a T; the stream's exception when it is
// refused, and a failure when bytes are left over.
template <class T>
T Loaded(std::string const& bytes)
{
    // The input is given a pointer into bytes, which stays alive until the function returns.
    BinaryInputFromReadOnlyData in(BinaryStringLengthNotAllowed, reinterpret_cast<unsigned char const*>(bytes.data()),
                                   static_cast<unsigned>(bytes.size()));
    T value;
    OpcUACodec<T>::Load(in, value);
    // A non-fatal check, because gtest's ASSERT macros cannot be used in a function that returns a
    // value. The value is still returned after a failure.
    EXPECT_EQ(OpcUAEncoding::Remaining(in), 0u);
    return value;
}

// A value, the bytes it is saved as, and a check that loading those bytes
// and saving again gives the same bytes.
struct Case {
    std::string name;
    std::function<std::string()> save;
    std::function<std::string(std::string const&)> reload;
    // Expected bytes in the notation of Hex: upper case, single spaces.
    std::string hex;
};

// T is deduced from the value, and the same T is then used to load the bytes again.
template <class T>
Case Make(std::string name, T value, std::string hex)
{
    // The value is captured by copy, so a case stays usable after the locals of BuiltInCases are
    // gone.
    return {std::move(name), [value] { return Saved(value); },
            [](std::string const& bytes) { return Saved(Loaded<T>(bytes)); }, std::move(hex)};
}

// Fills just the parts whose bits are set in mask. The bytes within each number differ, so a
// swapped byte order or swapped parts show up in the hex. Both the value and its status can be
// absent, as with mask 0x04, which saves a lone timestamp.
OpcUADataValue WithMask(uint8_t mask)
{
    OpcUADataValue v;
    OpcUAVariant d;
    d.SetDouble(1.5);
    if (mask & OpcUADataValue::MaskValue)
        v.SetValue(d);
    if (mask & OpcUADataValue::MaskStatus)
        v.SetStatus(0x80340000);
    if (mask & OpcUADataValue::MaskSourceTimestamp)
        v.SetSourceTimestamp(0x0102030405060708);
    if (mask & OpcUADataValue::MaskServerTimestamp)
        v.SetServerTimestamp(0x1112131415161718);
    if (mask & OpcUADataValue::MaskSourcePicoseconds)
        v.SetSourcePicoseconds(0x0A0B);
    if (mask & OpcUADataValue::MaskServerPicoseconds)
        v.SetServerPicoseconds(0x1A1B);
    return v;
}

std::vector<Case> BuiltInCases()
{
    // The first three fields are saved low byte first and the last eight bytes as they stand:
    // 0x72962B91 becomes 91 2B 96 72, while 8D 28 stays 8D 28.
    OpcUAGuid guid {0x72962B91, 0xFA75, 0x4AE6, {0x8D, 0x28, 0xB4, 0x04, 0xDC, 0x7D, 0xAF, 0x63}};
    OpcUAVariant int32Array;
    std::vector<OpcUAVariant> elements(4);
    for (int i = 0; i < 4; ++i)
        elements[i].SetInt32(i + 1);
    // The dimensions multiply to the element count, 2 x 2 = 4. The first byte C6 is 80 for an
    // array, 40 for dimensions and 06 for Int32; the dimensions follow the elements.
    int32Array.SetArray(OpcUAVariant::TypeInt32, elements, {2, 2});

    // The mask of the inner one is 30: 10 for additional info and 20 for the inner status code.
    // The outer mask 4D is 01 + 04 + 08 + 40. Locale is written before the localized text although
    // its mask bit is the higher one, hence 02 before 03 in the expected bytes.
    OpcUADiagnosticInfo inner;
    inner.m_AdditionalInfo = "in";
    inner.m_InnerStatusCode = 0x80010000;
    OpcUADiagnosticInfo outer;
    outer.m_SymbolicId = 1;
    outer.m_Locale = 2;
    outer.m_LocalizedText = 3;
    outer.m_InnerDiagnosticInfo = std::make_shared<OpcUADiagnosticInfo>(inner);

    // Id 85 alone would be 00 55. The URI adds the flag 80 and the server index the flag 40 to the
    // first byte, giving C0 55, and both parts follow the id in that order.
    OpcUAExpandedNodeId expanded(OpcUANodeId(0, 85));
    expanded.m_NamespaceUri = "u";
    expanded.m_ServerIndex = 2;

    OpcUAExtensionObject unknown;
    unknown.SetOpaqueBody(OpcUANodeId(2, 5001), OpcUAExtensionObject::BinaryBody, Bytes("01 02 03"));

    // More bytes than a data value gathers before it writes them out.
    OpcUAVariant text;
    // The length 70 is saved as 46 00 00 00; with the type byte the variant takes 75 bytes.
    text.SetString(std::string(70, 'A'));
    OpcUADataValue longText;
    longText.SetValue(text);
    longText.SetStatus(0x80340000);
    longText.SetSourceTimestamp(0x0102030405060708);

    // A numeric node id takes the shortest form that holds it: 13 fits one byte, 2253 (0x08CD)
    // needs two, and 70000 (0x11170) needs the full 32 bits. Namespace 256 does not fit the one
    // byte of the four-byte form, so even id 1 takes the long one. In a data value the source
    // picoseconds come before the server timestamp, although the mask bits run the other way.
    return {
        Make("NodeId two-byte", OpcUANodeId(0, 13), "00 0D"),
        Make("NodeId four-byte", OpcUANodeId(0, 2253), "01 00 CD 08"),
        Make("NodeId numeric", OpcUANodeId(0, 70000), "02 00 00 70 11 01 00"),
        Make("NodeId numeric, namespace above 255", OpcUANodeId(256, 1), "02 00 01 01 00 00 00"),
        Make("NodeId string", OpcUANodeId(1, std::string(".")), "03 01 00 01 00 00 00 2E"),
        Make("NodeId GUID", OpcUANodeId::FromGuid(4, guid),
             "04 04 00 91 2B 96 72 75 FA E6 4A 8D 28 B4 04 DC 7D AF 63"),
        Make("NodeId opaque", OpcUANodeId::FromByteString(1, Bytes("AB CD")), "05 01 00 02 00 00 00 AB CD"),
        Make("ExpandedNodeId with URI and server", expanded, "C0 55 01 00 00 00 75 02 00 00 00"),
        Make("null String", OpcUAString(), "FF FF FF FF"),
        Make("empty String", OpcUAString(""), "00 00 00 00"),
        Make("String UTF-8", OpcUAString("\xC3\xA9"), "02 00 00 00 C3 A9"),
        Make("null ByteString", OpcUAByteString(), "FF FF FF FF"),
        Make("QualifiedName", OpcUAQualifiedName(2, OpcUAString("Q")), "02 00 01 00 00 00 51"),
        Make("LocalizedText text only", OpcUALocalizedText(OpcUAString(), OpcUAString("T")), "02 01 00 00 00 54"),
        Make("LocalizedText locale and text", OpcUALocalizedText(OpcUAString("en"), OpcUAString("")),
             "03 02 00 00 00 65 6E 00 00 00 00"),
        Make("Variant Int32 array with dimensions", int32Array,
             "C6 04 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00 02 00 00 00 02 00 00 00 02 00 00 00"),
        Make("DataValue value", WithMask(0x01), "01 0B 00 00 00 00 00 00 F8 3F"),
        Make("DataValue status", WithMask(0x02), "02 00 00 34 80"),
        Make("DataValue source timestamp", WithMask(0x04), "04 08 07 06 05 04 03 02 01"),
        Make("DataValue server timestamp", WithMask(0x08), "08 18 17 16 15 14 13 12 11"),
        Make("DataValue source picoseconds", WithMask(0x10), "10 0B 0A"),
        Make("DataValue server picoseconds", WithMask(0x20), "20 1B 1A"),
        Make("DataValue all parts in order", WithMask(0x3F),
             "3F 0B 00 00 00 00 00 00 F8 3F 00 00 34 80 08 07 06 05 04 03 02 01 0B 0A 18 17 16 15 14 13 12 11 1B 1A"),
        Make("DataValue of a long string, then status and timestamp", longText,
             "07 0C 46 00 00 00 " + Hex(Repeated("41", 70)) + " 00 00 34 80 08 07 06 05 04 03 02 01"),
        Make("DiagnosticInfo nested", outer,
             "4D 01 00 00 00 02 00 00 00 03 00 00 00 30 02 00 00 00 69 6E 00 00 01 80"),
        Make("ExtensionObject of unknown id", unknown, "01 02 89 13 01 03 00 00 00 01 02 03"),
    };
}

} // namespace

// Each built-in value is saved as its bytes, and those bytes load and save
// back unchanged.
TEST(OpcUAEncoding, BuiltInTypesHaveTheirBytes)
{
    for (Case const& c : BuiltInCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Hex(c.save()), c.hex);
        // Loading starts from the expected text and not from what save gave, so a fault in saving
        // does not hide one in loading.
        EXPECT_EQ(Hex(c.reload(Bytes(c.hex))), c.hex);
    }
}

// A body of a known structure is decoded into that structure, and a known
// encoding id whose body has bytes beyond the structure stays opaque.
TEST(OpcUAEncoding, ExtensionObjectDecodesKnownBodies)
{
    // 01 00 44 01 is the node id 324 (0x0144) in namespace 0. The body of 16 bytes is four null
    // strings of FF FF FF FF each, one per field of the token.
    auto const object = Loaded<OpcUAExtensionObject>(Bytes("01 00 44 01 01 10 00 00 00") + Repeated("FF", 16));
    ASSERT_NE(object.GetBodyAs<OpcUATypeUserNameIdentityToken>(), nullptr);
    // Both the id of the binary encoding, 324, and the id of the data type, 322, are accepted for
    // the decoded body.
    EXPECT_TRUE(object.IsDataType(324));
    EXPECT_TRUE(object.IsDataType(322));
    EXPECT_FALSE(object.IsDataType(727));

    // The body is 5 bytes long, but the structure of encoding id 321 ends after the null string of
    // 4. The extra 07 must survive, so the body is kept as bytes and saved again unchanged.
    auto const trailing = Loaded<OpcUAExtensionObject>(Bytes("01 00 41 01 01 05 00 00 00 FF FF FF FF 07"));
    EXPECT_EQ(trailing.GetBody(), nullptr);
    EXPECT_EQ(Hex(Saved(trailing)), "01 00 41 01 01 05 00 00 00 FF FF FF FF 07");
}

namespace {

// An extension object nested depth times: a HistoryReadResult whose
// HistoryData field holds the next one, and an empty object innermost.
std::string NestedExtensionObjects(int depth)
{
    // The innermost object is a null node id in its two-byte form, followed by 00 for no body.
    std::string object = Bytes("00 00 00");
    for (int i = 0; i < depth; ++i) {
        // A good status of four bytes and a null continuation point come before the nested object.
        std::string const body = Bytes("00 00 00 00 FF FF FF FF") + object;
        uint32_t const n = static_cast<uint32_t>(body.size());
        // The length is copied in the machine's byte order, which matches the wire on a
        // little-endian machine. A level adds 5 + 4 + 8 = 17 bytes, so depth 80 gives 3 + 80 x 17
        // = 1363 bytes with every length correct, and only the depth is at fault.
        object = Bytes("01 00 80 02 01") + std::string(reinterpret_cast<char const*>(&n), 4) + body;
    }
    return object;
}


// The load is held as a closure so that it throws inside EXPECT_THROW and not while the table is
// built.
struct Hostile {
    char const* name;
    std::function<void()> load;
};

} // namespace

// Counts, lengths and nesting are checked before anything is allocated for
// them: each input ends in the stream's exception.
TEST(OpcUAEncoding, HostileInputIsRefused)
{
    // 18 is type 24, a variant inside a variant, so each byte opens one more level; the final 00
    // is a null variant that would end the chain properly.
    std::string const deepVariant = Repeated("18", 100) + std::string(1, '\0');
    std::string const deepDiagnostic = Repeated("40", 100) + std::string(1, '\0');
    std::string const deepObject = NestedExtensionObjects(80);
    // Some rows leave just one rule to refuse them. The array of 100001 (0x186A1) Booleans has all
    // its bytes present, so only the array limit applies. Null elements take no bytes, so
    // comparing their count with the bytes left proves nothing. In the read request, the 2 + 39
    // zero bytes are a valid header, maximum age and timestamp choice, which brings the decoder to
    // the count 0x7FFFFFFF.
    Hostile const cases[] = {
        {"array count above the bytes left", [] { Loaded<OpcUAArray<uint32_t>>(Bytes("10 00 00 00 01 02 03 04")); }},
        {"array of structures, count far above the bytes left",
         [] { Loaded<OpcUAReadRequest>(Bytes("00 00") + std::string(39, '\0') + Bytes("FF FF FF 7F")); }},
        {"string length 2,147,483,647", [] { Loaded<OpcUAString>(Bytes("FF FF FF 7F 41")); }},
        {"byte string length below -1", [] { Loaded<OpcUAByteString>(Bytes("FE FF FF FF")); }},
        {"variant array count above the bytes left", [] { Loaded<OpcUAVariant>(Bytes("8B 00 00 00 40 00")); }},
        {"variant of an unknown type", [] { Loaded<OpcUAVariant>(Bytes("1A")); }},
        {"variant array of null elements", [] { Loaded<OpcUAVariant>(Bytes("80 03 00 00 00")); }},
        {"variant array longer than the array limit",
         [] { Loaded<OpcUAVariant>(Bytes("81 A1 86 01 00") + std::string(100001, '\1')); }},
        {"variant nested beyond the limit", [&] { Loaded<OpcUAVariant>(deepVariant); }},
        {"diagnostic info nested beyond the limit", [&] { Loaded<OpcUADiagnosticInfo>(deepDiagnostic); }},
        {"extension object nested beyond the limit", [&] { Loaded<OpcUAExtensionObject>(deepObject); }},
        {"node id of an unknown encoding", [] { Loaded<OpcUANodeId>(Bytes("06 00")); }},
    };
    for (Hostile const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(c.load(), CBinaryInput::EOFException);
    }
    // Within the limit the same nestings load.
    EXPECT_NO_THROW(Loaded<OpcUAVariant>(Repeated("18", 60) + std::string(1, '\0')));
    // With the refused depths above, this places the limit for variants between 60 and 100 levels
    // and for extension objects between 30 and 80.
    EXPECT_NO_THROW(Loaded<OpcUAExtensionObject>(NestedExtensionObjects(30)));
}

// The look-up compares all 32 bits: 0x80340001 differs from a known code only in its lowest bit
// and is still not found.
TEST(OpcUAStatusCodes, LookUpByValue)
{
    struct {
        uint32_t code;
        // Null marks a code that must not be found.
        char const* name;
    } const cases[] = {
        {0x80340000, "BadNodeIdUnknown"},
        {0x002E0000, "GoodCompletesAsynchronously"},
        {0x00000000, "Good"},
        {0x80370000, "BadIndexRangeNoData"},
        {0x81230000, nullptr},
        {0x80340001, nullptr},
    };
    for (auto const& c : cases) {
        OpcUAStatusCodeInfo const* info = OpcUALookupStatusCode(c.code);
        if (c.name == nullptr) {
            EXPECT_EQ(info, nullptr) << std::hex << c.code;
            continue;
        }
        // Must be fatal, because the next lines read through the pointer.
        ASSERT_NE(info, nullptr) << std::hex << c.code;
        EXPECT_STREQ(info->m_Name, c.name);
        EXPECT_EQ(info->m_Code, c.code);
    }
}

// The committed tables are what the generator makes of the pinned packages.
TEST(OpcUAStatusCodes, CommittedTablesMatchTheGenerator)
{
    std::string why;
    // Handed to the package look-up as the ending of its reason. An answer with this ending means
    // skip; a different reason fails the test.
    std::string const skipped = "the committed tables are not compared with the generator";
    std::string const statusCodes = ZVTestNodePackage("opcua_status_code", "node-opcua-status-code",
                                                      "node-opcua-status-code@2.186.1", skipped, why);
    // The second package is looked up only when the first was found, so the first reason is not
    // overwritten.
    std::string const nodesets =
        statusCodes.empty() ? std::string()
                            : ZVTestNodePackage("opcua_nodesets", "node-opcua-nodesets", "node-opcua-nodesets@2.41.1",
                                                skipped, why);
    if (nodesets.empty()) {
        if (why.ends_with(skipped))
            GTEST_SKIP() << why;
        FAIL() << why;
    }
    namespace fs = std::filesystem;
    ZVTestTempDir temp;
    std::string output;
    // The script is given the output folder and then the folders that contain the two packages,
    // not the package folders themselves.
    std::vector<std::string> const command {"/usr/bin/python3", ZV_SOURCE_ROOT "/tools/gen_opcua_model.py",
                                            temp.Path(), fs::path(statusCodes).parent_path().string(),
                                            fs::path(nodesets).parent_path().string()};
    ASSERT_EQ(ZVTestProcess::Run(command, output), 0) << output;
    // Reads in binary mode, so that line ends are compared too. A file that cannot be opened gives
    // an empty string.
    auto const text = [](fs::path const& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Each generated file, and where it is committed below the source root.
    struct Output {
        char const* generated;
        char const* committed;
    };
    Output const outputs[] = {
        {"OpcUAStatusCodeTable.cpp", "Companion/OpcUaStack/OpcUAStatusCodeTable.cpp"},
        {"tests/OpcUAStandardDefinitions.h", "Companion/OpcUaStack/tests/OpcUAStandardDefinitions.h"},
        {"InformationModelData.cpp", "Server/ZVServer/opcua_address_space/InformationModelData.cpp"},
    };
    for (Output const& file : outputs) {
        SCOPED_TRACE(file.generated);
        std::string const generated = text(fs::path(temp.Path()) / file.generated);
        // Without this check, two unreadable files would both read as empty and compare equal.
        EXPECT_FALSE(generated.empty());
        // Comparing inside EXPECT_TRUE keeps a failure from printing both files in full.
        EXPECT_TRUE(generated == text(fs::path(ZV_SOURCE_ROOT) / file.committed))
            << "run tools/gen_opcua_model.py after npm ci --prefix tools/opcua_model";
    }
}

} // namespace ZV_TEST_FILE_ID
