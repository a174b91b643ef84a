#include "app/command_line.h"

int main(int argc, char** argv) { return lorvex::app::RunCommandLine(argc, argv); }
