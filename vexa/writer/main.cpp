/*
 * Hands the command line to vexa_writer_main, whose result becomes the exit status.
 */
#include "vexa_writer.hpp"

int main(int argc, char** argv) { return vexa_writer_main(argc, argv); }
