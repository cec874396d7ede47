#pragma once

// A fresh folder under $TMPDIR (or /tmp) for one test, removed with everything
// in it when the object goes out of scope. Tests run in parallel, so every test
// that touches files works in its own folder.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

class ZVTestTempDir {
public:
    ZVTestTempDir()
    {
        const char* base = std::getenv("TMPDIR");
        std::string templ = std::string(base && *base ? base : "/tmp") + "/zvtest-XXXXXX";
        if (mkdtemp(templ.data()) == nullptr)
            throw std::system_error(errno, std::generic_category(), "mkdtemp");
        m_path = templ;
    }
    ~ZVTestTempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    ZVTestTempDir(ZVTestTempDir const&) = delete;
    ZVTestTempDir& operator=(ZVTestTempDir const&) = delete;

    std::string const& Path() const { return m_path; }
    // Path of an entry inside the folder.
    std::string File(std::string const& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};
