/* What the subcommands' command lines share: the board options and the
 * decimal reading of numbers. Each command registers its own options
 * (add...Command, beside its run... function). */
#ifndef PCIGRAB_TOOLS_COMMAND_LINE_H
#define PCIGRAB_TOOLS_COMMAND_LINE_H

#include <CLI/CLI.hpp>

#include "commands.h"

namespace pcigrab::cli {

/* Numbers are decimal as in scripts, 0x hex aside: "010" is ten, not
 * the octal the parser would make of it. */
extern const CLI::Validator kDecimal;

/* The options of the board every subcommand opens. */
void addBoardOptions(CLI::App &sub, BoardOptions &board);

/* Each subcommand with its options; the returned subcommand was chosen
 * when it is true after parsing. */
CLI::App *addCaptureCommand(CLI::App &app, CaptureOptions &capture);
CLI::App *addRunCommand(CLI::App &app, RunOptions &run);
CLI::App *addInfoCommand(CLI::App &app, InfoOptions &info);
CLI::App *addServeCommand(CLI::App &app, ServeOptions &serve);

} // namespace pcigrab::cli

#endif
