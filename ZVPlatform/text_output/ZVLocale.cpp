/*
 * Keeps the user's message language as a name and a numeric id that change together, looked up in
 * a fixed, sorted table. The setters that take text isolate a candidate name, search for it with
 * GetLanguageIdFromISOName and pass a hit to SetFromEntry; a miss leaves the object as it was.
 * SetFromCurrentUser tries the two environment setters in turn and ends with the defaults.
 * GetCJKLanguage works from the id alone. SetUtf8Locale touches no object, only the C library's
 * process-wide locale.
 */
#include "ZVLocale.h"

#include <clocale>
#include <cstdlib>
#include <cstring>

namespace {

// The two defaults describe one locale and must change together; they match the "en-US" row of the
// table.
char const g_DefaultLocaleName[] = "en-US";
constexpr uint16_t g_DefaultLanguageId = 1033;

// Compares the len characters of name ('_' read as '-') with the row name:
// negative when name sorts first, positive when it sorts after. A row that
// goes on after len characters sorts after name.
int CompareISOName(char const* name, unsigned len, char const* row)
{
    for (unsigned i = 0; i < len; ++i) {
        // Only name is mapped, so the rows must be spelt with '-'. Comparing unsigned bytes gives
        // the order in which the table is sorted.
        unsigned char c = static_cast<unsigned char>(name[i] == '_' ? '-' : name[i]);
        unsigned char r = static_cast<unsigned char>(row[i]);
        // The row ended first, so the longer name sorts after it: "de-DE" against "de" stops here
        // at i = 2. The test also keeps the loop from reading past the row's terminator.
        if (r == 0)
            return 1;
        if (c != r)
            return c < r ? -1 : 1;
    }
    // All len characters matched, so row[len] is at most the terminator. "en" finds '-' in "en-US"
    // and gives -1; in the row "en" it finds the end and gives 0.
    return row[len] == 0 ? 0 : -1;
}

} // namespace

// Bare language codes carry the id of their main locale.
CZVLocale::LanguageEntry const CZVLocale::g_Languages[CZVLocale::g_LanguagesLength] = {
    {"af", 1078}, {"af-ZA", 1078}, {"ar", 1025}, {"ar-AE", 14337}, {"ar-BH", 15361},
    {"ar-DZ", 5121}, {"ar-EG", 3073}, {"ar-IQ", 2049}, {"ar-JO", 11265}, {"ar-KW", 13313},
    {"ar-LB", 12289}, {"ar-LY", 4097}, {"ar-MA", 6145}, {"ar-OM", 8193}, {"ar-SA", 1025},
    {"ar-SY", 10241}, {"ar-TN", 7169}, {"ar-YE", 9217}, {"as", 1101}, {"as-IN", 1101},
    {"az", 1068}, {"az-AZ", 1068}, {"be", 1059}, {"be-BY", 1059}, {"bg", 1026},
    {"bg-BG", 1026}, {"bn", 1093}, {"bn-BD", 2117}, {"bn-IN", 1093}, {"ca", 1027},
    {"ca-ES", 1027}, {"cs", 1029}, {"cs-CZ", 1029}, {"da", 1030}, {"da-DK", 1030},
    {"de", 1031}, {"de-AT", 3079}, {"de-CH", 2055}, {"de-DE", 1031}, {"de-GE", 1031},
    {"de-LI", 5127}, {"de-LU", 4103}, {"el", 1032}, {"el-GR", 1032}, {"en", 1033},
    {"en-029", 9225}, {"en-AU", 3081}, {"en-BZ", 10249}, {"en-CA", 4105}, {"en-GB", 2057},
    {"en-HK", 15369}, {"en-ID", 14345}, {"en-IE", 6153}, {"en-JM", 8201}, {"en-NZ", 5129},
    {"en-PH", 13321}, {"en-TT", 11273}, {"en-US", 1033}, {"en-ZA", 7177}, {"en-ZW", 12297},
    {"es", 1034}, {"es-AR", 11274}, {"es-CL", 13322}, {"es-CO", 9226}, {"es-CR", 5130},
    {"es-DO", 7178}, {"es-EC", 12298}, {"es-ES", 1034}, {"es-GT", 4106}, {"es-MX", 2058},
    {"es-PA", 6154}, {"es-PE", 10250}, {"es-PY", 15370}, {"es-UY", 14346}, {"es-VE", 8202},
    {"et", 1061}, {"et-EE", 1061}, {"eu", 1069}, {"eu-ES", 1069}, {"fa", 1065},
    {"fa-IR", 1065}, {"fi", 1035}, {"fi-FI", 1035}, {"fo", 1080}, {"fo-FO", 1080},
    {"fr", 1036}, {"fr-029", 7180}, {"fr-BE", 2060}, {"fr-CA", 3084}, {"fr-CD", 9228},
    {"fr-CH", 4108}, {"fr-CI", 12300}, {"fr-CM", 11276}, {"fr-FR", 1036}, {"fr-HT", 15372},
    {"fr-LU", 5132}, {"fr-MA", 14348}, {"fr-MC", 6156}, {"fr-ML", 13324}, {"fr-RE", 8204},
    {"fr-SN", 10252}, {"ga", 1084}, {"ga-IE", 2108}, {"gu", 1095}, {"gu-IN", 1095},
    {"he", 1037}, {"he-IL", 1037}, {"hi", 1081}, {"hi-IN", 1081}, {"hr", 1050},
    {"hr-BA", 4122}, {"hr-CS", 2074}, {"hr-HR", 1050}, {"hr-ME", 11290}, {"hr-RS", 9242},
    {"hsb", 1070}, {"hsb-DE", 1070}, {"hu", 1038}, {"hu-HU", 1038}, {"hy", 1067},
    {"hy-AM", 1067}, {"id", 1057}, {"id-ID", 1057}, {"is", 1039}, {"is-IS", 1039},
    {"it", 1040}, {"it-CH", 2064}, {"it-IT", 1040}, {"ja", 1041}, {"ja-JP", 1041},
    {"ka", 1079}, {"ka-GE", 1079}, {"kk", 1087}, {"kk-KZ", 1087}, {"kn", 1099},
    {"kn-IN", 1099}, {"ko", 1042}, {"ko-KR", 1042}, {"ky", 1088}, {"ky-KG", 1088},
    {"lt", 1063}, {"lt-LT", 1063}, {"lv", 1062}, {"lv-LV", 1062}, {"mk", 1071},
    {"mk-MK", 1071}, {"ml", 1100}, {"ml-IN", 1100}, {"mr", 1102}, {"mr-IN", 1102},
    {"ms", 1086}, {"ms-BN", 2110}, {"ms-MY", 1086}, {"mt", 1082}, {"mt-MT", 1082},
    {"nb", 1044}, {"nb-NO", 1044}, {"nl", 1043}, {"nl-BE", 2067}, {"nl-NL", 1043},
    {"or", 1096}, {"or-IN", 1096}, {"pa", 1094}, {"pa-IN", 1094}, {"pa-PK", 2118},
    {"pl", 1045}, {"pl-PL", 1045}, {"pt", 1046}, {"pt-BR", 1046}, {"pt-PT", 2070},
    {"rm", 1047}, {"rm-CH", 1047}, {"ro", 1048}, {"ro-MD", 2072}, {"ro-RO", 1048},
    {"ru", 1049}, {"ru-MD", 2073}, {"ru-RU", 1049}, {"sa", 1103}, {"sa-IN", 1103},
    {"se", 1083}, {"se-FI", 3131}, {"se-NO", 1083}, {"se-SE", 2107}, {"sk", 1051},
    {"sk-SK", 1051}, {"sl", 1060}, {"sl-SI", 1060}, {"sq", 1052}, {"sq-AL", 1052},
    {"st", 1072}, {"st-ZA", 1072}, {"sv", 1053}, {"sv-FI", 2077}, {"sv-SE", 1053},
    {"sw", 1089}, {"sw-KE", 1089}, {"ta", 1097}, {"ta-IN", 1097}, {"ta-LK", 2121},
    {"te", 1098}, {"te-IN", 1098}, {"tg", 1064}, {"tg-TJ", 1064}, {"th", 1054},
    {"th-TH", 1054}, {"tk", 1090}, {"tk-TM", 1090}, {"tn", 1074}, {"tn-BW", 2098},
    {"tn-ZA", 1074}, {"tr", 1055}, {"tr-TR", 1055}, {"ts", 1073}, {"ts-ZA", 1073},
    {"tt", 1092}, {"tt-RU", 1092}, {"uk", 1058}, {"uk-UA", 1058}, {"ur", 1056},
    {"ur-IN", 2080}, {"ur-PK", 1056}, {"uz", 1091}, {"uz-UZ", 1091}, {"ve", 1075},
    {"ve-ZA", 1075}, {"vi", 1066}, {"vi-VN", 1066}, {"xh", 1076}, {"xh-ZA", 1076},
    {"yi", 1085}, {"yi-001", 1085}, {"zh", 1028}, {"zh-CN", 2052}, {"zh-HK", 3076},
    {"zh-MO", 5124}, {"zh-SG", 4100}, {"zh-TW", 1028}, {"zu", 1077}, {"zu-ZA", 1077},
};

CZVLocale::CZVLocale() : m_LocaleName(g_DefaultLocaleName), m_LanguageId(g_DefaultLanguageId) {}

void CZVLocale::SetFromEntry(LanguageEntry const& entry)
{
    // The name comes from the row and not from the input, so "de_DE" is stored as "de-DE".
    m_LocaleName = entry.m_pName;
    m_LanguageId = entry.m_LanguageId;
}

bool CZVLocale::SetFromLocaleName(std::string const& name)
{
    LanguageEntry const* entry = GetLanguageIdFromISOName(name.data(), static_cast<unsigned>(name.size()));
    if (entry == nullptr)
        return false;
    SetFromEntry(*entry);
    return true;
}

bool CZVLocale::SetFromEnvVarLANGUAGE(char const* value)
{
    if (value == nullptr)
        return false;
    char const* element = value;
    // Each round looks up one element. "xx:de_AT:en" misses with "xx", then finds "de-AT" (3079)
    // and never reaches "en". An empty element has length 0, matches no row and is passed over.
    for (;;) {
        char const* colon = std::strchr(element, ':');
        size_t len = colon ? static_cast<size_t>(colon - element) : std::strlen(element);
        if (LanguageEntry const* entry = GetLanguageIdFromISOName(element, static_cast<unsigned>(len))) {
            SetFromEntry(*entry);
            return true;
        }
        if (colon == nullptr)
            return false;
        element = colon + 1;
    }
}

bool CZVLocale::SetFromEnvVarLANG(char const* value)
{
    if (value == nullptr)
        return false;
    // "de_DE.UTF-8" is cut to its first 5 characters and gives 1031. "C.UTF-8" leaves "C", which
    // has no row, so the result is false.
    char const* dot = std::strchr(value, '.');
    size_t len = dot ? static_cast<size_t>(dot - value) : std::strlen(value);
    LanguageEntry const* entry = GetLanguageIdFromISOName(value, static_cast<unsigned>(len));
    if (entry == nullptr)
        return false;
    SetFromEntry(*entry);
    return true;
}

void CZVLocale::SetFromCurrentUser()
{
    // getenv gives null for an unset variable; the setters answer that with false, which leads on
    // to the next source.
    if (SetFromEnvVarLANGUAGE(std::getenv("LANGUAGE")))
        return;
    if (SetFromEnvVarLANG(std::getenv("LANG")))
        return;
    // Set explicitly, because the object may still hold a language from an earlier call.
    m_LocaleName = g_DefaultLocaleName;
    m_LanguageId = g_DefaultLanguageId;
}

CZVLocale::LanguageEntry const* CZVLocale::GetLanguageIdFromISOName(char const* name, unsigned len)
{
    if (name == nullptr)
        return nullptr;
    unsigned low = 0;
    unsigned high = g_LanguagesLength;
    // The candidates are the rows from low up to but not including high. Each round removes at
    // least mid itself, so the loop ends; the first probe is row 120. Rows that are out of order
    // would make existing names unfindable.
    while (low < high) {
        unsigned mid = low + (high - low) / 2;
        int cmp = CompareISOName(name, len, g_Languages[mid].m_pName);
        if (cmp == 0)
            return &g_Languages[mid];
        if (cmp < 0)
            high = mid;
        else
            low = mid + 1;
    }
    return nullptr;
}

int CZVLocale::GetCJKLanguage() const
{
    // The whole id is compared because the primary language bits are the same for all five Chinese
    // ids: 2052 = 2 * 1024 + 4 and 1028 = 1024 + 4. Bare "zh" carries 1028 and so counts as
    // traditional.
    switch (m_LanguageId) {
    case 2052:
    case 4100:
        return 1;
    case 1028:
    case 3076:
    case 5124:
        return 2;
    case 1041:
        return 3;
    case 1042:
        return 4;
    default:
        return 0;
    }
}

void CZVLocale::SetUtf8Locale()
{
    // A failed setlocale returns null and changes nothing, so when neither name is available the
    // previous LC_CTYPE stays in force.
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr)
        std::setlocale(LC_CTYPE, "UTF-8");
}
