// Entry point of veldor: hands the command line to the run sequence.
#include "conversion/conversion.h"

int main(int argc, char** argv) {
  return veldor::ProgramMain(argc, argv);
}
