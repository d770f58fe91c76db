// help.h: the command's help: the usage, each command's text, and the options each takes from the one option table.
#ifndef TESSIK32_TOOL_HELP_H
#define TESSIK32_TOOL_HELP_H

#include <string>
#include <vector>

#include "cli/options.h"

namespace tessik32_tool {

enum class Command { kCrop, kResize, kThumb };
constexpr Command kCommands[] = {Command::kCrop, Command::kResize, Command::kThumb};

// What 'tessik32 --help' prints.
std::string usage();

// What 'tessik32 COMMAND --help' prints before the command's options.
std::string commandHelp(Command command);

// The options the command takes, in the table's order.
std::vector<CommandOption> optionsOf(Command command);

const char *commandName(Command command);

}  // namespace tessik32_tool

#endif  // TESSIK32_TOOL_HELP_H
