/*
 * Checks the OPC UA structure types from four sides: field metadata against the standard's tables,
 * access to members by index, the binary encoding, and the printed dump. A last group tests how a
 * data value applies an index range. Encoded and Printed turn a structure into a string, so whole
 * structures are compared as bytes or as text. Two tests walk OpcUAAllTypeInfos(), so a type added
 * to that list takes part in the encoding test with no change here.
 */
#include "OpcUADataValue.h"
#include "OpcUAEncoding.h"
#include "OpcUAHistoryDetails.h"
#include "OpcUANumericRange.h"
#include "OpcUAServiceMessages.h"
#include "OpcUAStatusCodes.h"
#include "OpcUAStructures.h"
#include "OpcUAType.h"

#include "BinaryInputFromReadOnlyData.h"
#include "TextOutputString.h"

#include "OpcUAStandardDefinitions.h"

#include <gtest/gtest.h>

#include <string>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// Saves the value through SaveUAItem and returns the raw bytes, which may include zeros. Two
// structures with equal results are equal on the wire, which spares the tests a comparison
// operator for each type.
std::string Encoded(OpcUAType const& value)
{
    OpcUABinaryStringOutput out;
    value.SaveUAItem(out);
    return out.GetBytes();
}

std::string Printed(OpcUAType const& value)
{
    CTextOutputString out;
    value.PrintUAItem(out);
    return out.GetString();
}

} // namespace

// The members of the status and diagnostics structures are the fields of
// the standard's definitions, in order, with their data types and ranks.
TEST(OpcUAStructures, MetadataMatchesTheStandardDefinitions)
{
    // The table of definitions drives the loop and the type list is searched for each data type
    // id. A definition that no type claims stops the test at the null check, before info is used.
    for (OpcUAStandardDefinition const& definition : g_StandardDefinitions) {
        SCOPED_TRACE(definition.m_Name);
        OpcUATypeInfo const* info = nullptr;
        for (OpcUATypeInfo const* candidate : OpcUAAllTypeInfos())
            if (candidate->m_DataTypeId == definition.m_DataTypeId)
                info = candidate;
        ASSERT_NE(info, nullptr);
        std::unique_ptr<OpcUAType> const value = info->m_Create();
        OpcUAType::TypeMetadata const metadata = value->GetTypeMetadata();
        EXPECT_EQ(metadata.GetDataTypeId(), definition.m_DataTypeId);
        // This has to be an ASSERT: the loop below indexes the members up to the definition's
        // count and would run past the end of a shorter list.
        ASSERT_EQ(metadata.GetMembers().size(), definition.m_FieldCount);
        for (unsigned i = 0; i < definition.m_FieldCount; ++i) {
            OpcUAFieldDescriptor const& member = metadata.GetMembers()[i];
            OpcUAStandardField const& field = definition.m_Fields[i];
            // Compares the text of the names; EXPECT_EQ on two char pointers would compare
            // addresses.
            EXPECT_STREQ(member.m_Name, field.m_Name);
            EXPECT_EQ(member.m_DataType, field.m_DataType) << field.m_Name;
            EXPECT_EQ(member.m_ValueRank, field.m_ValueRank) << field.m_Name;
        }
    }
}

TEST(OpcUAStructures, MembersAndValues)
{
    OpcUATypeApplicationDescription client;
    client.m_ApplicationUri = OpcUAString("urn:client");
    OpcUATypeSessionDiagnostics session(OpcUAString("s1"), client, OpcUAString("urn:server"),
                                        OpcUAString("opc.tcp://127.0.0.1:4840"));
    OpcUAType::TypeMetadata const metadata = session.GetTypeMetadata();
    // An index is the position in the metadata: 0 is the first field and 42 the last. An unknown
    // name gives -1, which GetValue takes as the whole structure, so a caller must check a lookup
    // before passing it on.
    EXPECT_EQ(metadata.FindTypeMemberIndex("SessionId"), 0);
    EXPECT_EQ(metadata.FindTypeMemberIndex("UnregisterNodesCount"), 42);
    EXPECT_EQ(metadata.FindTypeMemberIndex("NoSuchMember"), -1);

    session.IncrementReadCount();
    // The argument true marks a failed read. It counts in the total as well as in the errors, so
    // the two calls give a total of 2 and 1 error, and they raise the session's request total to 2
    // as well.
    session.IncrementReadCount(true);
    OpcUAVariant value;
    ASSERT_TRUE(session.GetValue(metadata.FindTypeMemberIndex("ReadCount"), value));
    ASSERT_EQ(value.GetType(), OpcUAVariant::TypeExtensionObject);
    // A member that is itself a structure arrives wrapped in an extension object. GetBodyAs gives
    // null when the body is of another type, hence the check before the counts are read.
    auto const* counter = value.GetObject<OpcUAExtensionObject>()->GetBodyAs<OpcUATypeServiceCounter>();
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(counter->m_TotalCount, 2u);
    EXPECT_EQ(counter->m_ErrorCount, 1u);
    EXPECT_EQ(session.m_TotalRequestCount.m_TotalCount, 2u);
    EXPECT_NE(session.m_ClientConnectionTime, 0);

    ASSERT_TRUE(session.GetValue(1, value));
    EXPECT_EQ(value.GetString(), "s1");
    // Index -1 selects the structure itself. Equal encodings show that the body carries every
    // encoded field of the session, including the counters raised above.
    ASSERT_TRUE(session.GetValue(-1, value));
    OpcUAExtensionObject const& whole = *value.GetObject<OpcUAExtensionObject>();
    EXPECT_TRUE(whole.GetTypeId() == OpcUANodeId(0, 867));
    EXPECT_EQ(Encoded(*whole.GetBody()), Encoded(session));
    // 43 is one past the last field, and -2 lies below the special index -1; both are refused.
    EXPECT_FALSE(session.GetValue(43, value));
    EXPECT_FALSE(session.GetValue(-2, value));

    OpcUATypeServerStatus status;
    // The start time must come back unchanged as a DateTime. The current time is not passed in, so
    // a value other than 0 shows that the call fills it.
    status.SetServerStatus(130000000000000000, 0);
    ASSERT_TRUE(status.GetValue(status.GetTypeMetadata().FindTypeMemberIndex("StartTime"), value));
    EXPECT_EQ(value.GetType(), OpcUAVariant::TypeDateTime);
    EXPECT_EQ(value.GetSigned(), 130000000000000000);
    EXPECT_NE(status.m_CurrentTime, 0);
}

// Every structure with a binary encoding loads exactly the bytes it saves
// (of its default value, field by field) and is found by its encoding id.
TEST(OpcUAStructures, EveryStructureLoadsWhatItSaves)
{
    for (OpcUATypeInfo const* info : OpcUAAllTypeInfos()) {
        SCOPED_TRACE(info->m_Name);
        std::unique_ptr<OpcUAType> const value = info->m_Create();
        // The expected bytes are joined from the field table, one field at a time from a fresh
        // default value. SaveUAItem has no part in them, so the comparison below also checks that
        // it writes the fields in table order.
        std::string seed;
        for (OpcUAFieldDescriptor const& field : info->m_Fields) {
            OpcUABinaryStringOutput out;
            std::unique_ptr<OpcUAType> const empty = info->m_Create();
            field.m_Save(*empty, out);
            seed += out.GetBytes();
        }
        BinaryInputFromReadOnlyData in(BinaryStringLengthNotAllowed,
                                       reinterpret_cast<unsigned char const*>(seed.data()),
                                       static_cast<unsigned>(seed.size()));
        value->LoadUAItem(in);
        // A load that skips a field would leave bytes unread, which the comparison of encodings
        // alone might not explain.
        EXPECT_EQ(OpcUAEncoding::Remaining(in), 0u);
        EXPECT_EQ(Encoded(*value), seed);
        EXPECT_EQ(info->m_BinaryEncodingId, value->GetTypeInfo().m_BinaryEncodingId);
        // The lookup must return this very table entry. If two types had the same encoding id, one
        // of them would find the other's entry and fail here.
        EXPECT_TRUE(OpcUAFindTypeInfo(info->m_BinaryEncodingId) == info);
    }
}

// A dump has one "Name: value" line per field, nested structures and array
// elements indented below their name.
TEST(OpcUAStructures, PrintsOneLinePerField)
{
    OpcUAReadRequest request;
    request.m_RequestHeader.m_RequestHandle = 5;
    request.m_MaxAge = 500;
    request.m_TimestampsToReturn = 2;
    OpcUATypeReadValueId id;
    id.m_NodeId = OpcUANodeId(1, std::string("Pump1"));
    id.m_AttributeId = 13;
    request.m_NodesToRead.push_back(id);
    std::string printed = Printed(request);
    // Drops carriage returns, so that the expected text can be written with plain line feeds.
    std::erase(printed, '\r');
    // Strings that were not set print as null, and the enumeration prints as its number. An array
    // prints its element count after the name, then each element under its index, one tab deeper.
    EXPECT_EQ(printed, "RequestHeader:\n"
                       "\tAuthenticationToken: i=0\n"
                       "\tTimestamp: 0\n"
                       "\tRequestHandle: 5\n"
                       "\tReturnDiagnostics: 0\n"
                       "\tAuditEntryId: null\n"
                       "\tTimeoutHint: 0\n"
                       "\tAdditionalHeader: ExtensionObject i=0\n"
                       "MaxAge: 500\n"
                       "TimestampsToReturn: 2\n"
                       "NodesToRead: [1]\n"
                       "\t[0]:\n"
                       "\t\tNodeId: ns=1;s=Pump1\n"
                       "\t\tAttributeId: 13\n"
                       "\t\tIndexRange: null\n"
                       "\t\tDataEncoding: null\n");
}

// Passwords and issued tokens are printed as their length only.
TEST(OpcUAStructures, SecretsArePrintedAsTheirLength)
{
    OpcUATypeUserNameIdentityToken user;
    user.m_PolicyId = OpcUAString("username");
    user.m_UserName = OpcUAString("operator");
    user.m_Password.SetBytes({'s', '3', 'c', 'r', '3', 't'});
    OpcUATypeIssuedIdentityToken issued;
    issued.m_TokenData.SetBytes({'t', 'o', 'k', 'e', 'n'});

    OpcUAActivateSessionRequest request;
    // The token goes into the request as an extension object body, so the test covers a password
    // printed from inside a nested structure.
    request.m_UserIdentityToken.SetBody(user);
    std::string const printed = Printed(request);
    EXPECT_NE(printed.find("Password: <6 bytes>"), std::string::npos) << printed;
    // The user name stays readable in the dump; just the password is reduced to its length.
    EXPECT_NE(printed.find("\"operator\""), std::string::npos) << printed;
    EXPECT_EQ(printed.find("s3cr3t"), std::string::npos) << printed;
    // These digits are the password's bytes in hex (s is 73, 3 is 33), so a dump of the raw byte
    // string is caught as well as plain text.
    EXPECT_EQ(printed.find("733363723374"), std::string::npos) << printed;

    std::string const token = Printed(issued);
    EXPECT_NE(token.find("TokenData: <5 bytes>"), std::string::npos) << token;
    EXPECT_EQ(token.find("746f6b656e"), std::string::npos) << token;
}

TEST(OpcUAStructures, UserTokenPolicies)
{
    OpcUAUserTokenPolicy policy;
    policy.SetUsername(OpcUAString("http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256"));
    EXPECT_EQ(policy.m_TokenType, OpcUAUserTokenPolicy::TokenUserName);
    EXPECT_EQ(policy.m_SecurityPolicyUri.GetString(), "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256");
    // Going back to anonymous must also clear the security policy set for the user name, to null
    // and not to an empty string. The policy id still has to be filled in.
    policy.SetAnonymous();
    EXPECT_EQ(policy.m_TokenType, OpcUAUserTokenPolicy::TokenAnonymous);
    EXPECT_TRUE(policy.m_SecurityPolicyUri.IsNull());
    EXPECT_NE(policy.m_PolicyId.GetString(), "");
}

TEST(OpcUAByteString, RandomBytes)
{
    OpcUAByteString a;
    OpcUAByteString b;
    ASSERT_TRUE(a.SetRandomBytes(32));
    ASSERT_TRUE(b.SetRandomBytes(32));
    EXPECT_EQ(a.GetBytes().size(), 32u);
    // Two draws of 32 random bytes are equal by chance once in 2^256, so a match means that the
    // bytes are not random.
    EXPECT_NE(a, b);
    // Zero bytes is a valid request and gives an empty byte string, which is not the same as a
    // null one.
    ASSERT_TRUE(a.SetRandomBytes(0));
    EXPECT_FALSE(a.IsNull());
}

namespace {

// Builds an Int32 array whose element i is i * 10, so a result shows which indexes were taken.
// Without dimensions it is a plain list; {3, 3} lays the nine elements out row by row.
OpcUAVariant Int32Array(int n, std::vector<int32_t> dimensions = {})
{
    std::vector<OpcUAVariant> elements(n);
    for (int i = 0; i < n; ++i)
        elements[i].SetInt32(i * 10);
    OpcUAVariant v;
    v.SetArray(OpcUAVariant::TypeInt32, std::move(elements), std::move(dimensions));
    return v;
}

// The elements of an Int32 array as "a b c", the bytes of a byte string as
// hex, and the dimensions after "/".
std::string Described(OpcUAVariant const& v)
{
    std::string text;
    if (v.GetType() == OpcUAVariant::TypeByteString) {
        // Each byte is written as a decimal number, so 01 02 03 gives "1 2 3 ". The unsigned type
        // keeps bytes above 127 from turning negative.
        for (unsigned char const c : v.GetString())
            text += std::to_string(c) + " ";
        return text;
    }
    for (OpcUAVariant const& e : v.GetArray())
        text += std::to_string(e.GetSigned()) + " ";
    // The dimensions follow the blank after the last element, as in "30 40 60 70 /2/2". A plain
    // list adds nothing here.
    for (int32_t const d : v.GetArrayDimensions())
        text += "/" + std::to_string(d);
    return text;
}

} // namespace

TEST(OpcUADataValue, SetValueAppliesTheIndexRange)
{
    OpcUAVariant bytes;
    bytes.SetByteString(std::string("\x01\x02\x03\x04\x05", 5));
    OpcUAVariant scalar;
    scalar.SetInt32(7);
    // Bounds count from 0 and include both ends. "3:9" on five elements is cut to indexes 3 and 4,
    // while "5" starts past the end and finds no data. "1:2,0:1" takes rows 1 and 2 and columns 0
    // and 1, so indexes 3, 4, 6 and 7. A null part marks a case that must fail.
    struct {
        char const* range;
        OpcUAVariant value;
        uint32_t status;
        char const* part;
    } const cases[] = {
        {"2", Int32Array(5), OpcUAStatusCode::Good, "20 "},
        {"1:3", Int32Array(5), OpcUAStatusCode::Good, "10 20 30 "},
        {"3:9", Int32Array(5), OpcUAStatusCode::Good, "30 40 "},
        // rows of 3: 0 10 20 / 30 40 50 / 60 70 80
        {"1:2,0:1", Int32Array(9, {3, 3}), OpcUAStatusCode::Good, "30 40 60 70 /2/2"},
        {"0:2", bytes, OpcUAStatusCode::Good, "1 2 3 "},
        {"", Int32Array(2), OpcUAStatusCode::Good, "0 10 "},
        {"1", scalar, OpcUAStatusCode::Bad_IndexRangeNoData, nullptr},
        {"5", Int32Array(5), OpcUAStatusCode::Bad_IndexRangeNoData, nullptr},
        {"5:6", bytes, OpcUAStatusCode::Bad_IndexRangeNoData, nullptr},
        {"1,1", Int32Array(5), OpcUAStatusCode::Bad_IndexRangeNoData, nullptr},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.range);
        OpcUANumericRange range;
        // Every range here is well formed, so the refusals come from applying it: a scalar has no
        // elements, and "1,1" needs two dimensions.
        ASSERT_EQ(range.ParseNumericRange(OpcUAString(c.range)), OpcUAStatusCode::Good);
        OpcUADataValue value;
        EXPECT_EQ(value.SetValue(c.value, range), c.status);
        // After a refusal the data value holds no value, and its status tells the reader why.
        if (c.part == nullptr) {
            EXPECT_FALSE(value.Has(OpcUADataValue::MaskValue));
            EXPECT_EQ(value.GetStatus(), c.status);
            continue;
        }
        ASSERT_TRUE(value.Has(OpcUADataValue::MaskValue));
        EXPECT_EQ(Described(value.GetValue()), c.part);
    }
}

} // namespace ZV_TEST_FILE_ID
