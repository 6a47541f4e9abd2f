/*
 * Recycles a fixed set of slots for chunks being read, sealed and written. A slot leaves its free
 * list in take, gathers pieces through room and add, and goes back through release once
 * written_back has counted down all of them. A batch is also tracked by open_ until close_batch
 * detaches it.
 */
#include "chunk_slots.hpp"

#include <algorithm>
#include <utility>

#include "zeft/writer.hpp"

namespace zeft::detail {

ChunkSlots::ChunkSlots(std::size_t singles) : slots_(singles + kBatchSlots) {
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    // With singles = 3, slots 0 to 2 hold one chunk each and slots 3 to 6 are batches. slots_ is
    // not resized later, so the pointers in the free lists stay valid.
    slots_[i].batch = i >= singles;
    if (slots_[i].batch) slots_[i].room = slots_[i].plain.take(kBatchLen);
    release(&slots_[i]);
  }
}

Slot* ChunkSlots::open_batch_for(std::size_t want) {
  if (batched(want) && open_ != nullptr && kBatchLen - open_->used >= want) return open_;
  return nullptr;
}

Slot* ChunkSlots::take(std::size_t want) {
  const bool small = batched(want);
  std::vector<Slot*>& from = small ? free_batches_ : free_;
  if (from.empty()) return nullptr;
  Slot* slot = from.back();
  from.pop_back();
  // Overwrites open_, so a batch still being filled has to be closed first or it is no longer
  // tracked here.
  if (small) open_ = slot;
  return slot;
}

Slot* ChunkSlots::close_batch() {
  Slot* slot = std::exchange(open_, nullptr);
  if (slot == nullptr) return nullptr;
  if (slot->pieces.empty()) {
    release(slot);
    return nullptr;
  }
  return slot;
}

std::span<std::uint8_t> ChunkSlots::room(Slot& slot, std::size_t want) {
  return slot.batch ? slot.room.subspan(slot.used, want) : slot.plain.take(want);
}

bool ChunkSlots::add(Slot& slot, Piece piece) {
  const std::size_t length = piece.content.size();
  slot.pieces.push_back(std::move(piece));
  ++slot.unwritten;
  if (!slot.batch) return true;
  slot.used += length;
  return slot.pieces.size() == kBatchPieces || kBatchLen - slot.used < kCompressionThreshold;
}

void ChunkSlots::unused(Slot* slot) {
  if (!slot->batch) release(slot);
}

void ChunkSlots::written_back(Slot* slot) {
  if (--slot->unwritten != 0) return;
  slot->plain.wipe();
  // The sealed room holds only ciphertext once sealing succeeded.
  const bool failed = std::any_of(slot->pieces.begin(), slot->pieces.end(), [](const Piece& p) { return p.error; });
  if (failed) slot->sealed.wipe();
  if (slot->batch) slot->room = slot->plain.take(kBatchLen);
  // Comes last because release clears the pieces whose errors were just checked.
  release(slot);
}

void ChunkSlots::release(Slot* slot) {
  slot->pieces.clear();
  slot->used = 0;
  slot->unwritten = 0;
  (slot->batch ? free_batches_ : free_).push_back(slot);
}

}  // namespace zeft::detail
