/*
 * Hands the command line to vexa_writer_main and exits with its result.
 */
#include "writer_dispatch.hpp"

int main(int argc, char** argv) { return vexa_writer_main(argc, argv); }
