#include "cli/root.h"

int main(int argc, char** argv) { return plivex::cli::Execute(argc, argv); }
