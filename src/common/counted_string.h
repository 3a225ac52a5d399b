// CountedString: a length byte followed by up to N characters, the text type of every name,
// marker and message of the program. Assigning a longer text keeps its first N characters.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace veldor {

template <std::size_t N>
class CountedString {
  static_assert(N >= 1 && N <= 255, "a counted string holds 1 to 255 characters");

 public:
  static constexpr std::size_t Capacity = N;

  CountedString() = default;
  CountedString(std::string_view text) { assign(text); }  // NOLINT: texts convert implicitly
  CountedString(const char* text) : CountedString(std::string_view(text)) {}         // NOLINT
  CountedString(const std::string& text) : CountedString(std::string_view(text)) {}  // NOLINT
  template <std::size_t M>
  CountedString(const CountedString<M>& other) : CountedString(other.view()) {}  // NOLINT

  CountedString& operator=(std::string_view text) {
    assign(text);
    return *this;
  }
  CountedString& operator=(const std::string& text) {
    assign(text);
    return *this;
  }
  CountedString& operator=(const char* text) {
    assign(text);
    return *this;
  }
  template <std::size_t M>
  CountedString& operator=(const CountedString<M>& other) {
    assign(other.view());
    return *this;
  }

  void assign(std::string_view text) {
    length_ = static_cast<std::uint8_t>(std::min(text.size(), N));
    std::copy_n(text.data(), length_, chars_.data());
  }

  std::size_t length() const { return length_; }
  bool empty() const { return length_ == 0; }
  std::string_view view() const { return {chars_.data(), length_}; }
  std::string str() const { return std::string(view()); }
  operator std::string_view() const { return view(); }  // NOLINT

  // 0-based access to the characters as bytes.
  std::uint8_t operator[](std::size_t i) const { return static_cast<std::uint8_t>(chars_[i]); }
  char* data() { return chars_.data(); }
  const char* data() const { return chars_.data(); }

  // Appends as much of `text` as fits.
  CountedString& append(std::string_view text) {
    std::size_t room = N - length_;
    std::size_t take = std::min(room, text.size());
    std::copy_n(text.data(), take, chars_.data() + length_);
    length_ = static_cast<std::uint8_t>(length_ + take);
    return *this;
  }
  CountedString& push_back(char c) { return append(std::string_view(&c, 1)); }
  // Inserts at a 0-based index if there is room; returns false otherwise.
  bool insert(std::size_t index, char c) {
    if (length_ >= N || index > length_) return false;
    std::copy_backward(chars_.data() + index, chars_.data() + length_, chars_.data() + length_ + 1);
    chars_[index] = c;
    ++length_;
    return true;
  }
  // Deletes `count` characters from a 0-based index.
  void erase(std::size_t index, std::size_t count = 1) {
    if (index >= length_) return;
    count = std::min(count, length_ - index);
    std::copy(chars_.data() + index + count, chars_.data() + length_, chars_.data() + index);
    length_ = static_cast<std::uint8_t>(length_ - count);
  }
  void set(std::size_t index, char c) { chars_[index] = c; }
  void resize(std::size_t length) { length_ = static_cast<std::uint8_t>(std::min(length, N)); }
  void clear() { length_ = 0; }

  friend bool operator==(const CountedString& a, std::string_view b) { return a.view() == b; }
  template <std::size_t M>
  friend bool operator==(const CountedString& a, const CountedString<M>& b) {
    return a.view() == b.view();
  }

 private:
  std::uint8_t length_ = 0;
  std::array<char, N> chars_{};
};

using String255 = CountedString<255>;

}  // namespace veldor
