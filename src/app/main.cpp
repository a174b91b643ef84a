#include <cstdio>

#include "app/command_line.h"

int main(int argc, char** argv) {
  // Lines reach a file or a pipe as they are printed, not when the buffer fills or the process ends.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  return lorvex::app::RunCommandLine(argc, argv);
}
