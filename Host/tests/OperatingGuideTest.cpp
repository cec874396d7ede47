// The operator's guide (docs/operating.md) as a user follows it. Its shell
// blocks run in order under bash, with "/srv/scada" moved into a temporary
// folder, ports moved to free ones and addresses of the documentation range
// 192.0.2.x to the loopback range: each "scada-host" line that does not ask
// for -help is started in the background and waited for until it listens,
// and every host a block started is stopped with SIGTERM at its end and must
// exit 0. Each configuration block is loaded by a host with every driver
// plug-in installed beside it and must load without an error or a warning.
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ZVTestFileText.h"
#include "ZVTestFreePort.h"
#include "ZVTestHostWithPlugins.h"
#include "ZVTestProcess.h"
#include "ZVTestTempDir.h"

namespace ZV_TEST_FILE_ID {

struct GuideBlock {
    std::string kind;  // the fence's info string: "sh" or "config"
    std::string text;
    int line = 0;      // of the opening fence
};

std::vector<GuideBlock> GuideBlocks()
{
    std::istringstream in(ZVTestReadFile(ZV_SOURCE_ROOT "/docs/operating.md"));
    std::vector<GuideBlock> blocks;
    std::string line;
    int number = 0;
    GuideBlock* open = nullptr;
    while (std::getline(in, line)) {
        ++number;
        if (line.rfind("```", 0) != 0) {
            if (open != nullptr)
                open->text += line + "\n";
            continue;
        }
        if (open != nullptr) {
            open = nullptr;
            continue;
        }
        blocks.push_back({line.substr(3), "", number});
        open = &blocks.back();
    }
    return blocks;
}

std::vector<std::string> Plugins()
{
    std::vector<std::string> paths;
    std::istringstream list(GUIDE_PLUGIN_PATHS);
    for (std::string path; std::getline(list, path, '|');)
        paths.push_back(path);
    return paths;
}

// The documentation range of addresses is not on this machine: its
// addresses move to the loopback range, so drivers try nothing but
// loopback.
std::string OnLoopback(std::string text)
{
    return std::regex_replace(text, std::regex(R"(192\.0\.2\.)"), "127.0.2.");
}

TEST(OperatingGuide, HasShellAndConfigurationBlocks)
{
    int shell = 0, configuration = 0;
    for (GuideBlock const& block : GuideBlocks()) {
        shell += block.kind == "sh";
        configuration += block.kind == "config";
        EXPECT_TRUE(block.kind == "sh" || block.kind == "config")
            << "docs/operating.md:" << block.line << ": a block the test does not run (" << block.kind << ")";
    }
    EXPECT_GT(shell, 0);
    EXPECT_GT(configuration, 0);
}

TEST(OperatingGuide, ConfigurationsLoadWithoutWarnings)
{
    // The examples' folders differ, so one host loads them all at once.
    std::string tags;
    for (GuideBlock const& block : GuideBlocks()) {
        if (block.kind != "config")
            continue;
        SCOPED_TRACE("docs/operating.md:" + std::to_string(block.line));
        // The host writes the header and trailer of the file around the
        // tags; the guide shows them, so they must be the ones it writes.
        std::string const header = "TagDatabase Version:=378;\n", trailer = "End_TagDatabase\n";
        ASSERT_EQ(block.text.rfind(header, 0), 0u);
        ASSERT_GE(block.text.size(), header.size() + trailer.size());
        ASSERT_EQ(block.text.substr(block.text.size() - trailer.size()), trailer);
        tags += OnLoopback(block.text.substr(header.size(), block.text.size() - header.size() - trailer.size()));
    }
    ZVTestHostWithPlugins host(SCADA_HOST_PATH, Plugins());
    std::string error;
    ASSERT_TRUE(host.Start(tags, error)) << error;
    std::string const log = host.Log();
    // Every error and warning of the file names it with its line and column.
    EXPECT_EQ(log.find("DefaultForNewInstall.zvsbak("), std::string::npos) << log;
    EXPECT_EQ(log.find("could not be loaded"), std::string::npos) << log;
    EXPECT_EQ(host.Stop(), 0);
}

// The host program in a folder of its own with links to every plug-in, as
// an installation has them beside it.
std::string InstallHost(ZVTestTempDir const& dir)
{
    namespace fs = std::filesystem;
    fs::create_directories(dir.File("bin"));
    fs::copy_file(SCADA_HOST_PATH, dir.File("bin/scada-host"));
    for (std::string const& library : Plugins())
        fs::create_symlink(library, fs::path(dir.File("bin")) / fs::path(library).filename());
    return dir.File("bin");
}

// One shell block as a bash script: "/srv/scada" in the temporary root, each
// port given to the host moved to a free one (the same number to the same
// port throughout the guide), and every long-running host started in the
// background (with its PAM service file in the test's folder) and stopped
// at the end.
std::string ShellScript(std::string const& block, ZVTestTempDir const& dir, std::map<std::string, int>& ports)
{
    std::string script = "set -euo pipefail\n"
                         "hosts=()\n"
                         "pair=()\n"
                         "start_host() {\n"
                         "  local out=\"" + dir.File("host") + "-$RANDOM.out\"\n"
                         "  local previous='' folder='' a\n"
                         "  for a in \"$@\"; do\n"
                         "    [ \"$previous\" = -folder ] && folder=$a\n"
                         "    [ \"$a\" = -partner ] && pair+=(\"$folder\")\n"
                         "    previous=$a\n"
                         "  done\n"
                         "  scada-host \"$@\" -pamfolder \"" + dir.File("pam") + "\" > \"$out\" 2>&1 &\n"
                         "  hosts+=($!)\n"
                         "  for i in $(seq 1 1200); do\n"
                         "    grep -q '^Native server listening' \"$out\" && return 0\n"
                         "    kill -0 \"${hosts[-1]}\" 2>/dev/null || break\n"
                         "    sleep 0.05\n"
                         "  done\n"
                         "  echo \"scada-host $* did not start listening:\"; cat \"$out\"; return 1\n"
                         "}\n"
                         "last_state() {\n"
                         "  cat \"$1\"/Logs/ZVServer_*.log 2>/dev/null | grep -o \"New State '[A-Za-z]*'\" | tail -n 1 |\n"
                         "    sed \"s/New State '\\(.*\\)'/\\1/\" || true\n"
                         "}\n"
                         "trap 'for h in \"${hosts[@]}\"; do kill -KILL \"$h\" 2>/dev/null || true; done' EXIT\n";
    std::istringstream lines(OnLoopback(block));
    std::regex const root(R"(/srv/scada)"), port(R"((-port|-opcuaport|-partnerport) (\d+))");
    for (std::string line; std::getline(lines, line);) {
        line = std::regex_replace(line, root, dir.File("root"));
        std::string moved;
        auto rest = line.cbegin();
        for (std::sregex_iterator match(line.cbegin(), line.cend(), port), end; match != end; ++match) {
            auto [entry, added] = ports.try_emplace((*match)[2].str(), 0);
            if (added)
                entry->second = ZVTestFreePort();
            moved.append(rest, (*match)[0].first).append((*match)[1].str() + " " + std::to_string(entry->second));
            rest = (*match)[0].second;
        }
        moved.append(rest, line.cend());
        bool const longRunning = moved.rfind("scada-host ", 0) == 0 && moved.find(" -help") == std::string::npos;
        script += (longRunning ? "start_host " + moved.substr(11) : moved) + "\n";
    }
    // A pair the block started must come to one main server and one
    // synchronised standby, not only listen.
    script += "if [ ${#pair[@]} -eq 2 ]; then\n"
              "  settled=0\n"
              "  for i in $(seq 1 600); do\n"
              "    states=\"$(last_state \"${pair[0]}\")/$(last_state \"${pair[1]}\")\"\n"
              "    case \"$states\" in\n"
              "      MainWithStandbyTransferring/StandbySynchronised|StandbySynchronised/MainWithStandbyTransferring)\n"
              "        settled=1; break;;\n"
              "    esac\n"
              "    sleep 0.05\n"
              "  done\n"
              "  if [ $settled = 0 ]; then\n"
              "    echo \"the pair did not come to one main and one synchronised standby: $states\"\n"
              "    for f in \"${pair[@]}\"; do cat \"$f\"/Logs/ZVServer_*.log; done\n"
              "    exit 1\n"
              "  fi\n"
              "fi\n";
    script += "status=0\n"
              "for h in \"${hosts[@]}\"; do kill -TERM \"$h\"; wait \"$h\" || status=$?; done\n"
              "hosts=()\n"
              "exit $status\n";
    return script;
}

TEST(OperatingGuide, ShellCommandsRunAsWritten)
{
    ZVTestTempDir dir;
    std::string const bin = InstallHost(dir);
    std::map<std::string, int> ports;
    for (GuideBlock const& block : GuideBlocks()) {
        if (block.kind != "sh")
            continue;
        SCOPED_TRACE("docs/operating.md:" + std::to_string(block.line));
        std::string const script = dir.File("block-" + std::to_string(block.line) + ".sh");
        ZVTestWriteFile(script, ShellScript(block.text, dir, ports));
        std::string output;
        int const status = ZVTestProcess::Run(
            {"/usr/bin/env", "PATH=" + bin + ":/usr/local/bin:/usr/bin:/bin", "/bin/bash", script}, output, 120000);
        EXPECT_EQ(status, 0) << block.text << output;
    }
}

}  // namespace ZV_TEST_FILE_ID
