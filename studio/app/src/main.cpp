/*
 * Hands the page table's accessor to run_studio, which never returns.
 */
#include "studio_app.hpp"

const qv::AssetTable& qv_studio_assets();

int main(int argc, char** argv) {
  studio::StudioOptions options;
  options.assets = &qv_studio_assets;
  studio::run_studio(argc, argv, options);
}
