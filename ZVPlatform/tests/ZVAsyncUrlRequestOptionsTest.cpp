#include "ZVAsyncUrlRequestOptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "TextOutputString.h"
#include "ZVAsyncUrlRequest.h"
#include "ZVLocale.h"
#include "ZVLoopbackHttpServer.h"
#include "ZVTestTempDir.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

using Options = ZVAsyncUrlRequestOptions;

// An entry in a comparable form: list items joined by "|".
struct Entry {
    CURLoption m_Option;
    bool m_bIsString;
    long m_Number;
    std::string m_Text;
    std::string m_List;

    bool operator==(Entry const&) const = default;
};

std::ostream& operator<<(std::ostream& out, Entry const& e)
{
    return out << "{" << e.m_Option << ", " << e.m_bIsString << ", " << e.m_Number << ", '" << e.m_Text << "', ["
               << e.m_List << "]}";
}

std::vector<Entry> EntriesOf(Options const& options)
{
    std::vector<Entry> entries;
    for (Options::OptionValue const& value : options.GetOptionValues()) {
        std::string list;
        for (curl_slist const* item = value.m_pList; item != nullptr; item = item->next)
            list += std::string(list.empty() ? "" : "|") + item->data;
        entries.push_back(Entry {value.m_Option, value.m_bIsString, value.m_Number, value.m_Text, list});
    }
    return entries;
}

Entry Number(CURLoption option, long number)
{
    return Entry {option, false, number, "", ""};
}
Entry Text(CURLoption option, std::string text)
{
    return Entry {option, true, 0, std::move(text), ""};
}
Entry List(CURLoption option, std::string items)
{
    return Entry {option, false, 0, "", std::move(items)};
}

TEST(ZVAsyncUrlRequestOptionsTest, ValidTextsGiveTheirEntries)
{
    struct Case {
        std::string m_Text;
        std::vector<Entry> m_Expected;
    };
    Case const cases[] = {
        {"", {}},
        {" \t\r\n ", {}},
        {"--max-time 30 --mail-rcpt first --mail-rcpt second",
         {Number(CURLOPT_TIMEOUT, 30), List(CURLOPT_MAIL_RCPT, "first|second")}},
        {"--basic --digest", {Number(CURLOPT_HTTPAUTH, 3)}},
        {"--digest --connect-timeout 5 --basic", {Number(CURLOPT_HTTPAUTH, 3), Number(CURLOPT_CONNECTTIMEOUT, 5)}},
        {"--POST301 --Post303", {Number(CURLOPT_POSTREDIR, 5)}},
        {"--anyauth", {Number(CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_ANY))}},
        {"--append --append", {Number(CURLOPT_APPEND, 1), Number(CURLOPT_APPEND, 1)}},
        {"--proxy 'two words'", {Text(CURLOPT_PROXY, "two words")}},
        {"--mail-from a'b c'd", {Text(CURLOPT_MAIL_FROM, "ab cd")}},
        {"--mail-from 'unclosed quote ", {Text(CURLOPT_MAIL_FROM, "unclosed quote ")}},
        {"--mail-from caf\xc3\xa9", {Text(CURLOPT_MAIL_FROM, "caf\xc3\xa9")}},
        {"--mail-from bad\xff", {Text(CURLOPT_MAIL_FROM, "bad\xef\xbf\xbd")}},
        {"--oauth2-bearer tok", {Text(CURLOPT_XOAUTH2_BEARER, "tok"), Number(CURLOPT_HTTPAUTH, CURLAUTH_BEARER)}},
        {"--ntlm --oauth2-bearer tok",
         {Number(CURLOPT_HTTPAUTH, CURLAUTH_NTLM | CURLAUTH_BEARER), Text(CURLOPT_XOAUTH2_BEARER, "tok")}},
    };
    CZVLocale const locale;
    for (Case const& c : cases) {
        Options options;
        std::string error = "stale";
        EXPECT_TRUE(options.ParseCurlOptions(locale, c.m_Text, error)) << c.m_Text << ": " << error;
        EXPECT_EQ(error, "") << c.m_Text;
        EXPECT_EQ(EntriesOf(options), c.m_Expected) << c.m_Text;
    }
}

TEST(ZVAsyncUrlRequestOptionsTest, ErrorsGiveTheirMessages)
{
    std::string const long62(62, 'q');
    std::string const long63 = "--" + std::string(61, 'z');
    struct Case {
        std::string m_Text;
        std::string m_Expected;
    };
    Case const cases[] = {
        {"plain", "Unexpected option 'plain'."},
        {"--crlf ''", "Unexpected option ''."},
        {"-x proxyhost", "Invalid option '-x'."},
        {"--bogus", "Invalid option '--bogus'."},
        {"--max-time 10s", "Invalid integer '10s'."},
        {"--max-time 99999999999999999999999", "Invalid integer '99999999999999999999999'."},
        {"--proxy", "Command option '--proxy', missing parameter value."},
        {"--mail-rcpt ''", "Command option '--mail-rcpt', missing parameter value."},
        {"--max-time --basic", "Command option '--max-time', missing parameter value."},
        {long62, "Unexpected option '" + long62 + "'."},
        {long63, "Invalid option '" + long63.substr(0, 60) + "...'."},
    };
    CZVLocale const locale;
    for (Case const& c : cases) {
        Options options;
        std::string error;
        EXPECT_FALSE(options.ParseCurlOptions(locale, c.m_Text, error)) << c.m_Text;
        EXPECT_EQ(error, c.m_Expected) << c.m_Text;
    }
}

TEST(ZVAsyncUrlRequestOptionsTest, EntriesBeforeAnErrorStayAndAReparseStartsAfresh)
{
    CZVLocale const locale;
    Options options;
    std::string error;
    EXPECT_FALSE(options.ParseCurlOptions(locale, "--crlf --mail-rcpt a --bogus", error));
    EXPECT_EQ(EntriesOf(options), (std::vector<Entry> {Number(CURLOPT_CRLF, 1), List(CURLOPT_MAIL_RCPT, "a")}));

    EXPECT_TRUE(options.ParseCurlOptions(locale, "--max-time 3", error));
    EXPECT_EQ(EntriesOf(options), (std::vector<Entry> {Number(CURLOPT_TIMEOUT, 3)}));
}

TEST(ZVAsyncUrlRequestOptionsTest, EveryRowIsFoundByItsLongNameInAnyCase)
{
    // A row out of order would be missed by the binary search.
    for (Options::OptionMetadata const& row : Options::g_Options) {
        std::string upper = row.m_pLongName;
        std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
        EXPECT_EQ(Options::FindCurlOption(row.m_pLongName), &row) << row.m_pLongName;
        EXPECT_EQ(Options::FindCurlOption(upper), &row) << upper;
    }
    EXPECT_EQ(Options::FindCurlOption("--ntlm-w"), nullptr);
    EXPECT_EQ(Options::FindCurlOption("x"), nullptr);
}

TEST(ZVAsyncUrlRequestOptionsTest, PrintShowsEntriesWithSecretsHidden)
{
    struct Case {
        std::string m_Text;
        std::string m_Expected;
    };
    Case const cases[] = {
        {"--max-time 30 --mail-rcpt a@x --mail-rcpt b@x",
         "CURLOPT_TIMEOUT = 30\nCURLOPT_MAIL_RCPT = 'a@x', 'b@x'\n"},
        {"--mail-from me@x --ftp-pret", "CURLOPT_MAIL_FROM = 'me@x'\n??? = 1\n"},
        {"--oauth2-bearer s3cret-token", "??? = '***'\nCURLOPT_HTTPAUTH = 64\n"},
        {"--proxy http://user:pa55@proxy.local:3128", "CURLOPT_PROXY = 'http://user:***@proxy.local:3128'\n"},
        {"--proxy user:pa@55@proxy.local", "CURLOPT_PROXY = 'user:***@proxy.local'\n"},
        {"--proxy http://user@proxy.local:3128", "CURLOPT_PROXY = 'http://user@proxy.local:3128'\n"},
        {"--proxy proxy.local:3128", "CURLOPT_PROXY = 'proxy.local:3128'\n"},
    };
    CZVLocale const locale;
    for (Case const& c : cases) {
        Options options;
        std::string error;
        ASSERT_TRUE(options.ParseCurlOptions(locale, c.m_Text, error)) << c.m_Text << ": " << error;
        CTextOutputString out;
        out.SetLineTermination(TextLineTerminationLF);
        options.PrintOptions(out);
        EXPECT_EQ(out.GetString(), c.m_Expected) << c.m_Text;
    }
}

TEST(ZVAsyncUrlRequestOptionsTest, AppliedOptionsTakeEffectAndOutliveTheOptions)
{
    ASSERT_EQ(curl_global_init(CURL_GLOBAL_ALL), CURLE_OK);
    {
        ZVTestTempDir folder;
        ZVLoopbackHttpServer server(folder.Path());
        ASSERT_NE(server.Port(), 0);
        // A list option outside the user's table, to see the list reach the server.
        static Options::OptionMetadata const header {nullptr, "--header", Options::KindStringList,
                                                     CURLOPT_HTTPHEADER, 0};
        struct Case {
            std::string m_Text;
            std::string m_Path;
            CURLcode m_Expected;
            std::string m_Reply;
        };
        Case const cases[] = {
            {"", "/header/X-Test", CURLE_OK, "from list"},
            {"--max-time 1", "/delay/4000", CURLE_OPERATION_TIMEDOUT, ""},
        };
        CZVLocale const locale;
        for (Case const& c : cases) {
            ZVAsyncUrlRequest request;
            request.SetURL(server.Url(c.m_Path).c_str());
            curl_easy_setopt(request.GetCurlHandle(), CURLOPT_NOPROXY, "*");
            {
                Options options;
                std::string error;
                ASSERT_TRUE(options.ParseCurlOptions(locale, c.m_Text, error)) << error;
                ASSERT_TRUE(options.AddStringListOption(&header, "X-Test: from list"));
                EXPECT_TRUE(options.ApplyOptionsToRequest(&request));
            }
            EXPECT_EQ(request.EasyPerform(), c.m_Expected) << c.m_Text;
            EXPECT_EQ(request.GetReply(), c.m_Reply) << c.m_Text;
        }
    }
    curl_global_cleanup();
}

} // namespace

}  // namespace ZV_TEST_FILE_ID
