#include <iostream>

#include "zeft/packer/packer.hpp"

int main(int argc, char** argv) { return zeft::packer::run_packer(argc, argv, std::cout, std::cerr); }
