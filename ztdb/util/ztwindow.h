#pragma once
// ZTWindow<T>: a contiguous array that grows and shrinks at both ends, each in constant time
// (amortised): a search window's rows, which a walk backward adds at the front and a walk
// forward drops from it. Elements are trivially copyable (pointers); room is kept in front of
// the first element, made again (as much as the array holds) when a push_front finds none, and
// given back when a push_back finds more of it than elements.
#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <vector>

template <class T>
class ZTWindow {
    static_assert(std::is_trivially_copyable_v<T>, "ZTWindow moves its elements byte-wise");

  public:
    size_t size() const { return buffer_.size() - head_; }
    bool empty() const { return size() == 0; }
    T& operator[](size_t i) { return buffer_[head_ + i]; }
    const T& operator[](size_t i) const { return buffer_[head_ + i]; }
    T& front() { return buffer_[head_]; }
    T& back() { return buffer_.back(); }
    T* begin() { return buffer_.data() + head_; }
    T* end() { return buffer_.data() + buffer_.size(); }
    const T* begin() const { return buffer_.data() + head_; }
    const T* end() const { return buffer_.data() + buffer_.size(); }

    void push_back(const T& value) {
        // A window that slides forward leaves room in front as it drops rows: given back once
        // it is more than the rows held, so that the buffer stays within twice the window.
        if (head_ >= 16 && head_ > size()) {
            buffer_.erase(buffer_.begin(), buffer_.begin() + std::ptrdiff_t(head_));
            head_ = 0;
        }
        buffer_.push_back(value);
    }
    void pop_back() { buffer_.pop_back(); }
    void pop_front() {
        if (++head_ == buffer_.size()) clear();
    }
    void push_front(const T& value) {
        if (head_ == 0) {
            // Room in front for as many elements as the window holds (at least 16).
            const size_t room = std::max<size_t>(size(), 16);
            buffer_.insert(buffer_.begin(), room, T());
            head_ = room;
        }
        buffer_[--head_] = value;
    }
    // Empty; the memory stays for the next rows.
    void clear() {
        buffer_.clear();
        head_ = 0;
    }
    void assign(size_t n, const T& value) {
        buffer_.assign(n, value);
        head_ = 0;
    }

  private:
    std::vector<T> buffer_;
    size_t head_ = 0;  // the first element's place in buffer_
};
