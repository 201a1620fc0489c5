#include "CommandLine.h"

int main(int argc, char** argv) { return parlo::cli::run(argc, argv); }
