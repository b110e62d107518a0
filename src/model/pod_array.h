#pragma once

// A growable array of plain values backed by its own memory mapping. The tree's
// columns grow to tens of millions of elements without knowing their final
// length: here growth moves page tables (mremap) instead of copying the
// elements, untouched capacity costs address space but no memory, and trimming
// the spare capacity at the end is free. A std::vector would copy every column
// at each doubling, under the walk's lock, and briefly hold both copies.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <type_traits>
#include <utility>

template <class T>
class PodArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    PodArray() = default;
    PodArray(const PodArray& other) { append(other.data_, other.size_); }
    PodArray(PodArray&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)),
          size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)),
          mapped_(std::exchange(other.mapped_, 0)) {}
    PodArray& operator=(PodArray other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
        std::swap(mapped_, other.mapped_);
        return *this;
    }
    ~PodArray() {
        if (data_) munmap(data_, mapped_);
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Elements the mapping can hold; the mapping is whole pages.
    std::size_t capacity() const { return capacity_; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    operator std::span<const T>() const { return {data_, size_}; }

    void push_back(T value) {
        if (size_ == capacity_) remap(capacity_ ? capacity_ * 2 : std::max<std::size_t>(1, PAGE / sizeof(T)));
        data_[size_++] = value;
    }
    void append(const T* values, std::size_t count) {
        if (count == 0) return;
        if (size_ + count > capacity_) {
            std::size_t want = capacity_ ? capacity_ : std::max<std::size_t>(1, PAGE / sizeof(T));
            while (want < size_ + count) want *= 2;
            remap(want);
        }
        std::memcpy(data_ + size_, values, count * sizeof(T));
        size_ += count;
    }
    void clear() { size_ = 0; }
    // Room for `count` elements without further growth.
    void reserve(std::size_t count) {
        if (count > capacity_) remap(count);
    }
    // Makes `count` elements visible; new ones hold whatever the mapping held
    // (zero for never-used pages). For buffers that are written right after.
    void grow_uninitialized(std::size_t count) {
        reserve(count);
        size_ = std::max(size_, count);
    }
    // Keeps the first `count` elements (no more than there are).
    void truncate(std::size_t count) { size_ = std::min(size_, count); }
    // Gives back every whole page past the last element.
    void shrink_to_fit() {
        if (size_ == 0) {
            *this = PodArray();
            return;
        }
        const std::size_t keep = round_to_pages(size_ * sizeof(T)) / sizeof(T);
        if (keep < capacity_) remap(keep);
    }

private:
    static constexpr std::size_t PAGE = 4096;
    static constexpr std::size_t HUGE_PAGE = 2 << 20;

    static std::size_t round_to_pages(std::size_t bytes) { return (bytes + PAGE - 1) / PAGE * PAGE; }

    void remap(std::size_t elements) {
        const std::size_t bytes = round_to_pages(elements * sizeof(T));
        void* p = data_ ? mremap(data_, mapped_, bytes, MREMAP_MAYMOVE)
                        : mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            // Running out of memory or address space leaves no sound way to go on.
            std::fprintf(stderr, "ombrel: cannot grow an array to %zu bytes\n", bytes);
            std::abort();
        }
        // Large columns fault in 2 MiB at a time instead of 4 KiB where the
        // kernel offers transparent huge pages on request.
        if (bytes >= HUGE_PAGE && bytes > mapped_) madvise(p, bytes, MADV_HUGEPAGE);
        data_ = static_cast<T*>(p);
        mapped_ = bytes;
        capacity_ = bytes / sizeof(T);
    }

    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::size_t mapped_ = 0;  // bytes, whole pages
};
