#pragma once
// An array of plain records (or bytes) that grows in place where it can. Its block is
// enlarged with realloc, which moves a large block (one the C library maps on its own)
// by remapping its pages instead of copying them: a list that grows to tens of
// megabytes never holds its old and its new block at once, as std::vector and
// std::string do while they copy. Internal to the component.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

namespace tavrello::workbook {

// Gives the whole pages within [from, to) back to the system: they read as zeros after.
// (For a text written over itself, the part already passed.)
inline void ReleasePages(const char* from, const char* to)
{
    static const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = (std::uintptr_t(from) + page - 1) & ~(page - 1);
    const std::uintptr_t last = std::uintptr_t(to) & ~(page - 1);
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

template <typename T> class GrowArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    GrowArray() = default;
    ~GrowArray() { std::free(data_); }
    GrowArray(const GrowArray&) = delete;
    GrowArray& operator=(const GrowArray&) = delete;
    GrowArray(GrowArray&& other) noexcept { swap(other); }
    GrowArray& operator=(GrowArray&& other) noexcept
    {
        GrowArray().swap(*this);
        swap(other);
        return *this;
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    T& back() { return data_[size_ - 1]; }

    void push_back(const T& value)
    {
        if (size_ == capacity_)
            Grow(size_ + 1);
        data_[size_++] = value;
    }
    void append(const T* values, std::size_t count)
    {
        if (count == 0)
            return;
        if (capacity_ - size_ < count)
            Grow(size_ + count);
        std::memcpy(static_cast<void*>(data_ + size_), values, count * sizeof(T));
        size_ += count;
    }
    // `count` copies of `value`, in place of what it held.
    void assign(std::size_t count, const T& value)
    {
        size_ = 0;
        if (capacity_ < count)
            Grow(count);
        for (std::size_t i = 0; i < count; ++i)
            data_[i] = value;
        size_ = count;
    }
    void reserve(std::size_t count)
    {
        if (capacity_ < count)
            Resize(count);
    }
    void clear() { size_ = 0; }
    void swap(GrowArray& other) noexcept
    {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }

private:
    void Grow(std::size_t needed)
    {
        std::size_t wanted = capacity_ < 16 ? 16 : capacity_ * 2;
        if (wanted < needed)
            wanted = needed;
        Resize(wanted);
    }
    void Resize(std::size_t count)
    {
        if (count > std::size_t(-1) / sizeof(T))
            throw std::bad_alloc();
        void* grown = std::realloc(data_, count * sizeof(T));
        if (!grown)
            throw std::bad_alloc();
        data_ = static_cast<T*>(grown);
        capacity_ = count;
    }

    T* data_ = nullptr;
    std::size_t size_ = 0, capacity_ = 0;
};

// Bytes, appended as text.
class GrowBytes : public GrowArray<char> {
public:
    void append(std::string_view text) { GrowArray<char>::append(text.data(), text.size()); }
    std::string_view view() const { return std::string_view(data(), size()); }
};

} // namespace tavrello::workbook
