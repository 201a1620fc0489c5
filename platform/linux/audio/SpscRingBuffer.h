#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <new>

namespace parlo {

// Single-producer, single-consumer ring of samples. The storage is allocated up front, so the
// producer (the capture thread) never allocates, locks or waits: a write that does not fit is
// refused whole and the caller decides what that means.
template <typename T>
class SpscRingBuffer {
public:
    explicit SpscRingBuffer(std::size_t minimumCapacity)
        : capacity_(roundUpToPowerOfTwo(minimumCapacity)),
          mask_(capacity_ - 1),
          storage_(std::make_unique<T[]>(capacity_)) {}

    SpscRingBuffer(const SpscRingBuffer&) = delete;
    SpscRingBuffer& operator=(const SpscRingBuffer&) = delete;

    std::size_t capacity() const { return capacity_; }

    // Producer side. Writes all of `count` items or none.
    bool write(const T* items, std::size_t count) {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        const std::size_t tail = tail_.load(std::memory_order_acquire);
        if (capacity_ - (head - tail) < count) return false;
        const std::size_t start = head & mask_;
        const std::size_t first = count < capacity_ - start ? count : capacity_ - start;
        for (std::size_t i = 0; i < first; ++i) storage_[start + i] = items[i];
        for (std::size_t i = first; i < count; ++i) storage_[i - first] = items[i];
        head_.store(head + count, std::memory_order_release);
        return true;
    }

    // Consumer side. Reads up to `maximum` items and returns how many it read.
    std::size_t read(T* items, std::size_t maximum) {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        const std::size_t head = head_.load(std::memory_order_acquire);
        const std::size_t available = head - tail;
        const std::size_t count = available < maximum ? available : maximum;
        const std::size_t start = tail & mask_;
        const std::size_t first = count < capacity_ - start ? count : capacity_ - start;
        for (std::size_t i = 0; i < first; ++i) items[i] = storage_[start + i];
        for (std::size_t i = first; i < count; ++i) items[i] = storage_[i - first];
        tail_.store(tail + count, std::memory_order_release);
        return count;
    }

    std::size_t size() const {
        return head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_acquire);
    }

private:
    static std::size_t roundUpToPowerOfTwo(std::size_t value) {
        std::size_t result = 1;
        while (result < value) result <<= 1;
        return result;
    }

    const std::size_t capacity_;
    const std::size_t mask_;
    std::unique_ptr<T[]> storage_;
    // Head and tail on their own cache lines so producer and consumer do not share one.
    alignas(64) std::atomic<std::size_t> head_{0};
    alignas(64) std::atomic<std::size_t> tail_{0};
};

}  // namespace parlo
