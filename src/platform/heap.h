// Private to platform/: the emulated heap, a DOS-sized address range handed out first fit and
// backed by real C++ memory.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

namespace veldor::pc {

// The free list keeps the emulated heap's layout (so MaxAvail sees fragmentation); each block
// handed out is real memory of its own, so the sanitizers watch every use of it.
class Heap {
 public:
  // All of the heap free again, `bytes` of it.
  void Reset(std::uint32_t bytes);
  std::uint32_t Free() const;
  std::uint32_t Largest() const;
  // A block of `size` zero bytes, or nullptr when no free piece is that large.
  void* Get(std::uint32_t size);
  // Gives a block back, joining it with free neighbours. The size recorded when the block was
  // handed out is what returns to the heap; an unknown pointer is ignored.
  void Release(void* pointer);

 private:
  struct Block {
    std::uint32_t offset = 0, size = 0;
    std::unique_ptr<std::uint8_t[]> memory;
  };
  std::map<void*, Block> blocks_;
  std::map<std::uint32_t, std::uint32_t> free_;  // offset -> size, never adjacent
};

}  // namespace veldor::pc
