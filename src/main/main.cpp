#include "src/main/startup.hpp"

int main(int argc, char** argv) { return halvern::main::run_process(argc, argv); }
