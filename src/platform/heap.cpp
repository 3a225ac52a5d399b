// The emulated heap: first-fit allocation over the DOS-sized range with free neighbours joined,
// and the heap services the program calls (MemAvail, MaxAvail, HeapGet, HeapFree).
#include "platform/heap.h"

#include <algorithm>
#include <iterator>

#include "platform/machine_state.h"

namespace veldor::pc {

void Heap::Reset(std::uint32_t bytes) {
  blocks_.clear();
  free_.clear();
  if (bytes > 0) free_[0] = bytes;
}

std::uint32_t Heap::Free() const {
  std::uint32_t total = 0;
  for (const auto& [offset, size] : free_) total += size;
  return total;
}

std::uint32_t Heap::Largest() const {
  std::uint32_t largest = 0;
  for (const auto& [offset, size] : free_) largest = std::max(largest, size);
  return largest;
}

void* Heap::Get(std::uint32_t size) {
  auto place = free_.end();
  if (size > 0) {
    for (auto it = free_.begin(); it != free_.end(); ++it)
      if (it->second >= size) {
        place = it;
        break;
      }
    if (place == free_.end()) return nullptr;
  }
  Block block;
  block.size = size;
  // A zero-byte request takes no room in the heap but still gets a pointer of its own. The memory
  // is value-initialised, so zero.
  block.memory = std::make_unique<std::uint8_t[]>(size == 0 ? 1 : size);
  if (size > 0) {
    block.offset = place->first;
    std::uint32_t left = place->second - size;
    free_.erase(place);
    if (left > 0) free_[block.offset + size] = left;
  }
  void* pointer = block.memory.get();
  blocks_[pointer] = std::move(block);
  return pointer;
}

void Heap::Release(void* pointer) {
  auto found = blocks_.find(pointer);
  if (found == blocks_.end()) return;
  std::uint32_t offset = found->second.offset, size = found->second.size;
  blocks_.erase(found);
  if (size == 0) return;
  auto after = free_.lower_bound(offset);
  if (after != free_.end() && offset + size == after->first) {
    size += after->second;
    after = free_.erase(after);
  }
  if (after != free_.begin()) {
    auto before = std::prev(after);
    if (before->first + before->second == offset) {
      before->second += size;
      return;
    }
  }
  free_[offset] = size;
}

std::uint32_t MemAvail() {
  return ThePc().heap.Free();
}
std::uint32_t MaxAvail() {
  return ThePc().heap.Largest();
}
void* HeapGet(std::uint32_t size) {
  return ThePc().heap.Get(size);
}
void HeapFree(void* block, std::uint32_t) {
  ThePc().heap.Release(block);
}

}  // namespace veldor::pc
