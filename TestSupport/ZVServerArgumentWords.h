#pragma once

// The server's arguments from the words of a command line (the program name
// first), read and parsed the way the server's main does; for tests and
// benchmarks of the server engine.
#include <string>
#include <vector>

#include "ServerArguments.h"
#include "ZVCommandArguments.h"

inline bool ZVParseServerArgumentWords(std::vector<std::string> words, CServerArguments& arguments, std::string& error)
{
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    CZVCommandArguments command;
    if (!command.ReadArguments(static_cast<int>(argv.size()), argv.data())) {
        error = "the command line cannot be read";
        return false;
    }
    return arguments.Parse(command, error);
}
