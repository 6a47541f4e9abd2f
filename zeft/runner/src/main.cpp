/*
 * Passes the arguments to run_runner_main and exits with its result.
 */
#include "runner_app.hpp"

int main(int argc, char** argv) { return zeft::runner::run_runner_main(argc, argv); }
