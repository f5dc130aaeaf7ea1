/*
 * Hands the command line to run and exits with its code.
 */
#include "lib/run.h"

int main(int argc, char** argv) {
  return tavrin::run(argc, argv);
}
