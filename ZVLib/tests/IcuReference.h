#pragma once

// Asks ICU (through Debian's python3-icu, run by /usr/bin/python3) how it
// formats dates and numbers, so that the format tests can compare their
// expected texts with an independent implementation. See
// fixtures/icu_reference.py for the request lines.
#include "ZVTestTempDir.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <vector>

struct IcuAnswer {
    bool m_bOk = false;   // false: ICU refused the request; m_Text says why
    std::string m_Text;
};

inline std::string IcuHex(std::string const& text)
{
    static char const digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

inline std::string IcuUnhex(std::string const& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// One request line from its fields (each sent hex-encoded).
inline std::string IcuRequest(std::vector<std::string> const& fields)
{
    std::string line = fields.empty() ? "" : fields[0];
    for (size_t i = 1; i < fields.size(); ++i)
        line += " " + IcuHex(fields[i]);
    return line;
}

// Runs the requests. False with `skip` set when ICU cannot be used here;
// false with `error` set when the script failed otherwise.
inline bool RunIcuReference(std::vector<std::string> const& requests, std::vector<IcuAnswer>& answers,
                            std::string& skip, std::string& error)
{
    answers.clear();
    ZVTestTempDir dir;
    std::string const requestFile = dir.File("requests.txt");
    {
        std::ofstream file(requestFile);
        for (std::string const& r : requests)
            file << r << "\n";
        if (!file) {
            error = "cannot write " + requestFile;
            return false;
        }
    }
    std::string const command = std::string("/usr/bin/python3 '") + ZV_TEST_FIXTURES + "/icu_reference.py' '" +
                                requestFile + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        skip = "cannot run /usr/bin/python3";
        return false;
    }
    std::vector<std::string> lines;
    std::string line;
    for (int c; (c = fgetc(pipe)) != EOF;) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    int status = pclose(pipe);
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (code == 3 || code == 127) {
        skip = "ICU cross-check skipped (install python3-icu for /usr/bin/python3): " +
               (lines.empty() ? std::string("python3 not found") : lines[0]);
        return false;
    }
    if (code != 0 || lines.size() != requests.size()) {
        error = "icu_reference.py failed with " + std::to_string(code) + ":";
        for (std::string const& l : lines)
            error += "\n" + l;
        return false;
    }
    for (std::string const& l : lines) {
        IcuAnswer a;
        size_t blank = l.find(' ');
        a.m_bOk = l.compare(0, blank, "ok") == 0;
        a.m_Text = blank == std::string::npos ? "" : IcuUnhex(l.substr(blank + 1));
        answers.push_back(a);
    }
    return true;
}
