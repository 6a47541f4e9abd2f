// The slots chunks travel in from the writer's reading thread to its sealing
// workers and back: one large chunk a slot, or a batch of small ones (small
// files one after another in the plain buffer), so that trees of many small
// files cost a hand-off per batch rather than per file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "raw_buffer.hpp"
#include "zeft/error.hpp"
#include "zeft/manifest.hpp"

namespace zeft::detail {

// One chunk on its way into the package: its plain content (in a slot's
// plain buffer), and once sealed its record and its sealed payload.
struct Piece {
  std::span<const std::uint8_t> content;
  std::uint64_t file_id = 0;
  std::uint64_t index = 0;
  ChunkRecord chunk;
  std::span<const std::uint8_t> out;  // nonce-sealed payload in the slot's `sealed`
  std::optional<PackageError> error;
};

// A hand-off between the reading thread and a sealing worker: one large
// chunk, or a batch of small ones. Read by the main thread, hashed,
// compressed and sealed by a worker, then written in order by the main
// thread. Its buffers keep their size for the next use and are wiped of
// what they held.
struct Slot {
  RawBuffer plain;
  RawBuffer sealed;
  std::span<std::uint8_t> room;  // a batch's whole plain buffer
  std::size_t used = 0;          // bytes of `room` holding pieces
  std::vector<Piece> pieces;
  std::size_t unwritten = 0;  // pieces not yet written back
  bool done = false;          // set by the worker under the workers' lock
  bool seen_done = false;     // the main thread has waited for it
  bool batch = false;         // holds small chunks only, many at a time
};

// The writer's slots, free or in use, and the batch being filled. Used by the
// main thread only; a slot handed to the workers is theirs until they are done.
class ChunkSlots {
 public:
  // `singles` slots for one chunk of any size each, and a few for batches.
  explicit ChunkSlots(std::size_t singles);
  ChunkSlots(const ChunkSlots&) = delete;
  ChunkSlots& operator=(const ChunkSlots&) = delete;

  // Whether a chunk of up to `want` bytes (read room included) goes into a batch.
  static bool batched(std::size_t want) { return want <= kBatchedUpTo; }

  // The open batch when a chunk of `want` bytes goes into one and fits; else null.
  Slot* open_batch_for(std::size_t want);
  // A free slot for a chunk of `want` bytes, or null while every one of its
  // kind is in use. A batch slot taken becomes the open batch.
  Slot* take(std::size_t want);
  // The open batch, closed: null when there is none, or when it held nothing
  // (it is then free again).
  Slot* close_batch();
  bool is_open(const Slot* slot) const { return slot == open_; }

  // Where a chunk of `want` bytes is read into: after a batch's pieces, or a
  // single slot's own plain buffer.
  static std::span<std::uint8_t> room(Slot& slot, std::size_t want);
  // Keeps a chunk read into the slot's room; true when the slot is to be
  // sealed now (a single chunk, or a batch that is full).
  static bool add(Slot& slot, Piece piece);
  // A slot taken for a chunk that was never read: a single slot is free
  // again, a batch stays open.
  void unused(Slot* slot);
  // One of the slot's pieces is written (or dropped); once all are, what the
  // slot held in the clear goes and it is free again.
  void written_back(Slot* slot);

 private:
  // A few batch slots keep the workers busy while the main thread reads the
  // next files, at little cost in memory.
  static constexpr std::size_t kBatchSlots = 4;
  static constexpr std::size_t kBatchLen = 128 * 1024;
  static constexpr std::size_t kBatchPieces = 64;
  // Chunks up to this length (read room included) go into batches.
  static constexpr std::size_t kBatchedUpTo = kBatchLen / 2;

  void release(Slot* slot);

  std::vector<Slot> slots_;
  std::vector<Slot*> free_;          // slots for one chunk of any size
  std::vector<Slot*> free_batches_;  // slots for batches of small chunks
  Slot* open_ = nullptr;             // the batch being filled
};

}  // namespace zeft::detail
