// The command tree: "lorvex [opts]" with --config and the subcommands.
#pragma once

namespace lorvex::app {

// Parses the command line and runs the chosen subcommand; returns the exit status.
int RunCommandLine(int argc, char** argv);

}  // namespace lorvex::app
