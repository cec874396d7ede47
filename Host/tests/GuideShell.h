#pragma once

// The shell blocks of the operator's guide (docs/operating.md) run as an
// operator runs them, for the host's tests: "/srv/scada" moved into a test
// folder, the ports given to the host moved to free ones (the same number
// to the same port throughout), addresses of the documentation range
// 192.0.2.x moved to the loopback range, and each "scada-host" line that
// does not ask for -help started in the background and waited for until it
// listens, as an operator leaves it running in a terminal.
#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ZVTestFileText.h"
#include "ZVTestFreePort.h"
#include "ZVTestProcess.h"

namespace guide_shell {

struct GuideBlock {
    std::string kind;  // the fence's info string: "sh" or "config"
    std::string text;
    int line = 0;      // of the opening fence
};

// The fenced blocks of a Markdown file.
inline std::vector<GuideBlock> MarkdownBlocks(std::string const& path)
{
    std::istringstream in(ZVTestReadFile(path));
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

inline std::vector<GuideBlock> GuideBlocks()
{
    return MarkdownBlocks(ZV_SOURCE_ROOT "/docs/operating.md");
}

// The guide's one shell block that holds the text; empty (and a failure)
// when none or several do.
inline std::string GuideShellBlockHolding(std::string const& text)
{
    std::string found;
    int count = 0;
    for (GuideBlock const& block : GuideBlocks())
        if (block.kind == "sh" && block.text.find(text) != std::string::npos) {
            found = block.text;
            ++count;
        }
    EXPECT_EQ(count, 1) << "shell blocks of docs/operating.md holding " << text;
    return count == 1 ? found : std::string();
}

// The documentation range of addresses is not on this machine: its
// addresses move to the loopback range, so drivers try nothing but
// loopback.
inline std::string OnLoopback(std::string text)
{
    return std::regex_replace(text, std::regex(R"(192\.0\.2\.)"), "127.0.2.");
}

struct ShellPlace {
    std::string srv;      // the folder that stands for /srv/scada
    std::string scratch;  // the hosts' output files and their PAM folder ("pam")
    std::vector<std::string> hostArguments;  // given to every host the block starts
    // As pasted into a terminal: a line that fails does not end the block
    // (a script runs under "set -euo pipefail").
    bool pasted = false;
};

constexpr char kBlockReady[] = "GUIDE-BLOCK-READY";
constexpr char kBlockStatus[] = "GUIDE-BLOCK-STATUS ";
constexpr char kStopHosts[] = "status=0\n"
                              "for h in \"${hosts[@]}\"; do kill -TERM \"$h\"; wait \"$h\" || status=$?; done\n"
                              "hosts=()\n"
                              "exit $status\n";

// One shell block as a bash script (see the top of the file). Once the
// block's commands ran, the script says so and waits until its input
// closes (while the test checks what the block did; pasted, until it is
// given kStopHosts), then stops its hosts with SIGTERM: each must exit 0.
inline std::string ShellScript(std::string const& block, ShellPlace const& place, std::map<std::string, int>& ports)
{
    std::string extra;
    for (std::string const& argument : place.hostArguments)
        extra += " " + ZVTestProcess::ShellQuoted(argument);
    std::string script = std::string(place.pasted ? "" : "set -euo pipefail\n") +
                         "exec 2>&1\n"
                         "hosts=()\n"
                         "pair=()\n"
                         "start_host() {\n"
                         "  local out=\"" + place.scratch + "/host-$RANDOM.out\"\n"
                         "  local previous='' folder='' a\n"
                         "  for a in \"$@\"; do\n"
                         "    [ \"$previous\" = -folder ] && folder=$a\n"
                         "    [ \"$a\" = -partner ] && pair+=(\"$folder\")\n"
                         "    previous=$a\n"
                         "  done\n"
                         // The file is there before tail opens it, however
                         // late the host's own redirection comes.
                         "  : > \"$out\"\n"
                         "  scada-host \"$@\" -pamfolder \"" + place.scratch + "/pam\"" + extra + " >> \"$out\" 2>&1 &\n"
                         "  hosts+=($!)\n"
                         // tail follows the output as it is written and
                         // ends with the host, so grep returns at the
                         // listening line, or fails once the host is gone.
                         "  timeout 60 grep -q -m 1 '^Native server listening' \\\n"
                         "    <(tail -n +1 -f --pid=\"${hosts[-1]}\" \"$out\" 2>/dev/null) && return 0\n"
                         "  echo \"scada-host $* did not start listening:\"; cat \"$out\"\n"
                         "  kill -0 \"${hosts[-1]}\" 2>/dev/null || unset 'hosts[-1]'\n"
                         "  return 1\n"
                         "}\n"
                         "last_state() {\n"
                         "  cat \"$1\"/Logs/ZVServer_*.log 2>/dev/null | grep -o \"New State '[A-Za-z]*'\" | tail -n 1 |\n"
                         "    sed \"s/New State '\\(.*\\)'/\\1/\" || true\n"
                         "}\n"
                         "trap 'for h in \"${hosts[@]}\"; do kill -KILL \"$h\" 2>/dev/null || true; done' EXIT\n";
    std::istringstream lines(OnLoopback(block));
    std::regex const root(R"(/srv/scada)"), port(R"((-port|-opcuaport|-partnerport) (\d+))");
    for (std::string line; std::getline(lines, line);) {
        line = std::regex_replace(line, root, place.srv);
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
    // The exit status of the block's last line (of its last chain of lines
    // joined by &&), as a terminal leaves it in $?.
    script += "guide_block_status=$?\n";
    // A pair the block started must come to one main server and one
    // synchronised standby, not only listen (checked in the script, from
    // the two servers' logs).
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
    script += std::string("echo \"") + kBlockStatus + "$guide_block_status\"\n";
    script += std::string("echo ") + kBlockReady + "\n";
    // Pasted, the shell waits for the next line anyway.
    if (!place.pasted)
        script += std::string("read -r _ || true\n") + kStopHosts;
    return script;
}

// A block run by bash with bin first on its PATH: a script given to bash
// as a file, or, pasted, its lines written to an interactive-like bash's
// standard input.
class GuideShellRun {
public:
    // True once the block's commands ran (the block's output in Output()).
    bool Start(std::string const& block, ShellPlace const& place, std::map<std::string, int>& ports,
               std::string const& bin)
    {
        std::string const script = ShellScript(block, place, ports);
        m_Pasted = place.pasted;
        std::vector<std::string> argv {"/usr/bin/env", "PATH=" + bin + ":/usr/local/bin:/usr/bin:/bin", "/bin/bash"};
        if (place.pasted) {
            argv.push_back("-s");
        } else {
            std::string const file = place.scratch + "/block-" + std::to_string(++m_Scripts) + ".sh";
            ZVTestWriteFile(file, script);
            argv.push_back(file);
        }
        std::string error;
        if (!m_Shell.Start(argv, error)) {
            ADD_FAILURE() << error;
            return false;
        }
        if (place.pasted) {
            std::istringstream lines(script);
            for (std::string line; std::getline(lines, line);)
                if (!m_Shell.WriteLine(line))
                    return false;
        }
        bool ready = false;
        for (std::string line; !ready && m_Shell.ReadLine(line, 120000);) {
            ready = line == kBlockReady;
            if (line.rfind(kBlockStatus, 0) == 0)
                m_BlockStatus = std::atoi(line.c_str() + sizeof kBlockStatus - 1);
            else if (!ready)
                m_Output += line + "\n";
        }
        return ready;
    }
    std::string const& Output() const { return m_Output; }
    // Once started: the exit status of the block's last line (-1 when the
    // script ended before it).
    int BlockStatus() const { return m_BlockStatus; }
    // Stops the block's hosts; the script's exit code (the rest of its
    // output added to Output()).
    int Finish()
    {
        if (m_Pasted) {
            std::istringstream lines(kStopHosts);
            for (std::string line; std::getline(lines, line);)
                m_Shell.WriteLine(line);
        }
        m_Shell.CloseInput();
        std::string rest;
        m_Shell.ReadAll(rest, 60000);
        m_Output += rest;
        return m_Shell.Wait(60000);
    }

private:
    ZVTestProcess m_Shell;
    std::string m_Output;
    int m_Scripts = 0;
    int m_BlockStatus = -1;
    bool m_Pasted = false;
};

}  // namespace guide_shell
