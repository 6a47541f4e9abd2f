#include <iostream>

#include "platform/process.hpp"
#include "zeft/packer/packer.hpp"

int main(int argc, char** argv) {
  // Chunk buffers come and go file by file; keep them from piling up in the heap.
  platform::return_large_blocks_promptly();
  return zeft::packer::run_packer(argc, argv, std::cout, std::cerr);
}
