// vantrel-sweep: the headless sweep. See --help.
#include "cli/SweepCommand.h"

int main(int argc, char** argv) { return vantrel::RunSweepCommand(argc, argv); }
