// Test helper: packs a book directory into a book program with the package
// library, for end-to-end tests of the reader stub.
#include <iostream>

#include "zeft/writer.hpp"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: pack_fixture <input-dir> <runner> <output> <title>\n";
    return 2;
  }
  zeft::PackOptions options;
  options.input_dir = argv[1];
  options.runner_path = argv[2];
  options.output_path = argv[3];
  options.title = argv[4];
  options.width = 800;
  options.height = 600;
  const auto summary = zeft::pack_book(options);
  if (!summary) {
    std::cerr << "Error: " << summary.error().message() << "\n";
    return 1;
  }
  return 0;
}
