#pragma once
// The reader stub's whole run: clean-up mode or a book run with its window.
namespace zeft::runner {

int run_runner_main(int argc, char** argv);

}  // namespace zeft::runner
