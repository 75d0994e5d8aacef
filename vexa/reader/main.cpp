/*
 * Passes the command line to vexa_main and returns its status.
 */
#include "vexa.hpp"

int main(int argc, char** argv) { return vexa_main(argc, argv); }
