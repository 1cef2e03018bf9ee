// SPDX-License-Identifier: GPL-3.0-or-later
// A bounded ring of fixed-size records from one producer to one consumer,
// preallocated and lock-free: the consumer (a real-time render thread) never
// waits, allocates or takes a lock. Several producers must be serialised by
// the caller.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>

namespace ondrava {

template <typename T, size_t kCapacity> class CommandRing {
    static_assert((kCapacity & (kCapacity - 1)) == 0, "capacity must be a power of two");

  public:
    // Producer: false when the ring is full (the consumer has stopped taking).
    bool Push(const T& value) {
        const size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - head_.load(std::memory_order_acquire) == kCapacity) return false;
        slots_[tail & (kCapacity - 1)] = value;
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

    // Consumer: the oldest record, or nullptr when there is none.
    const T* Peek() const {
        const size_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire)) return nullptr;
        return &slots_[head & (kCapacity - 1)];
    }
    // Consumer: drops the record Peek returned.
    void Pop() {
        head_.store(head_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }

    // Either side.
    bool Empty() const {
        return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_acquire);
    }

  private:
    std::array<T, kCapacity> slots_{};
    std::atomic<size_t> head_{0}; // next to take; written by the consumer only
    std::atomic<size_t> tail_{0}; // next to fill; written by the producer only
};

} // namespace ondrava
