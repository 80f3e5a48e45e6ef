#include "base/memory_reserve.h"

#include <sys/mman.h>

#include <atomic>
#include <new>

namespace lumvane::base::memory_reserve {

namespace {

// A mapping of its own, so that giving it back returns address space to
// every thread's allocations, not to one arena of the allocator.
std::atomic<void*> room{nullptr};
std::atomic<std::size_t> room_size{0};

void* map_room(std::size_t bytes) {
    void* block =
        ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

// Called by operator new when an allocation fails: gives the room back, and
// the allocation is tried again; once the room is spent, the failure stands.
// It allocates nothing.
void give_back() {
    if (void* block = room.exchange(nullptr)) {
        ::munmap(block, room_size.load());
        return;
    }
    throw std::bad_alloc();
}

}  // namespace

void keep(std::size_t bytes) {
    room_size.store(bytes);
    room.store(map_room(bytes));
    std::set_new_handler(give_back);
}

bool spent() {
    const std::size_t bytes = room_size.load();
    if (bytes == 0 || room.load() != nullptr) return false;
    // Taken back only with as much again to spare: right after it was given
    // back, the room is the work under way's, not the reserve's.
    void* block = map_room(2 * bytes);
    if (!block) return true;
    ::munmap(static_cast<char*>(block) + bytes, bytes);
    void* none = nullptr;
    // Another thread may have taken it back meanwhile.
    if (!room.compare_exchange_strong(none, block)) ::munmap(block, bytes);
    return false;
}

}  // namespace lumvane::base::memory_reserve
