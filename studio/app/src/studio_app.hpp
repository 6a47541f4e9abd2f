#pragma once
// run_studio: wires the studio together and hands the main thread to the
// shell's event loop.
#include <string>

namespace qv {
struct AssetTable;
}

namespace studio {

using AssetTableFunction = const qv::AssetTable& (*)();

struct StudioOptions {
  AssetTableFunction assets = nullptr;
  std::string start_page = "index.html";  // inside the embedded tree
};

// Does not return: ends the process with 0 (normal end, hand-over to a running
// studio) or 101 (fatal start-up failure, told on standard error).
[[noreturn]] void run_studio(int argc, char** argv, const StudioOptions& options);

}  // namespace studio
