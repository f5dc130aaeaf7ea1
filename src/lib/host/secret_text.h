// A secret the host holds for a while (the text it offers on the clipboard): one buffer of its
// own, never copied, overwritten before it is given back. std::string would leave copies behind
// as it grows, and its short strings live inside the object, wherever it is moved from.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace tavrin {

class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(std::string_view text);
  ~SecretText() { wipe(); }
  SecretText(SecretText&& other) noexcept;
  SecretText& operator=(SecretText&& other) noexcept;
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;

  const char* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }
  std::string_view view() const { return {bytes_.get(), size_}; }

  // Overwrites the text and lets the buffer go; the object is empty afterwards.
  void wipe();

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t size_ = 0;
};

// Overwrites `size` bytes at `bytes` in a way the compiler keeps.
void wipeBytes(void* bytes, std::size_t size);

}  // namespace tavrin
