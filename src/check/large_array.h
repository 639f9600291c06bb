// An array of many trivially copied elements (a fact per record, a window per row) in memory of
// its own, taken from the system in pages of 2 MiB where it gives them: a million elements then
// cost a few dozen page faults instead of thousands, each of which a process of many threads
// pays for dearly. It grows without copying, the system moving its pages to a larger place.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <span>
#include <type_traits>

namespace gridexposure::check {

// Room of `bytes` (at least one page), and the same made larger or given back; throws
// std::bad_alloc when the system refuses.
void* take_large_room(std::size_t bytes);
void* grow_large_room(void* room, std::size_t bytes, std::size_t new_bytes);
void give_back_large_room(void* room, std::size_t bytes) noexcept;

template <class T>
class LargeArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  LargeArray() = default;
  // Room for `count` elements at once, whose values are left to be written.
  explicit LargeArray(std::size_t count) { reserve(count); }
  LargeArray(const LargeArray&) = delete;
  LargeArray& operator=(const LargeArray&) = delete;
  LargeArray(LargeArray&& other) noexcept { take(other); }
  LargeArray& operator=(LargeArray&& other) noexcept {
    if (this != &other) {
      release();
      take(other);
    }
    return *this;
  }
  ~LargeArray() { release(); }

  T* data() { return data_; }
  const T* data() const { return data_; }
  std::size_t size() const { return size_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }

  void reserve(std::size_t count) {
    if (count <= capacity_) return;
    const std::size_t bytes = count * sizeof(T);
    data_ =
        static_cast<T*>(data_ == nullptr ? take_large_room(bytes)
                                         : grow_large_room(data_, capacity_ * sizeof(T), bytes));
    capacity_ = count;
  }
  // `count` elements, those beyond the present ones left to be written.
  void resize_for_overwrite(std::size_t count) {
    reserve(count);
    size_ = count;
  }
  void append(std::span<const T> elements) {
    if (size_ + elements.size() > capacity_) {
      reserve(std::max(size_ + elements.size(), 2 * capacity_ + first_room / sizeof(T)));
    }
    if (!elements.empty()) std::memcpy(data_ + size_, elements.data(), elements.size_bytes());
    size_ += elements.size();
  }
  void release() noexcept {
    if (data_ != nullptr) give_back_large_room(data_, capacity_ * sizeof(T));
    data_ = nullptr;
    size_ = capacity_ = 0;
  }

 private:
  static constexpr std::size_t first_room = std::size_t{2} << 20;

  void take(LargeArray& other) noexcept {
    data_ = other.data_;
    size_ = other.size_;
    capacity_ = other.capacity_;
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace gridexposure::check
