// The package format library in one include.
#pragma once

#include "zeft/container.hpp"
#include "zeft/crypto.hpp"
#include "zeft/error.hpp"
#include "zeft/manifest.hpp"
#include "zeft/reader.hpp"
#include "zeft/resource_path.hpp"
#include "zeft/secure.hpp"
#include "zeft/writer.hpp"
