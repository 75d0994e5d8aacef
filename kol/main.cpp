/*
 * Passes the command line to kol_main and exits with its result.
 */
#include "resize_command.hpp"

int main(int argc, char** argv) { return kol_main(argc, argv); }
