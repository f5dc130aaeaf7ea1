/*
 * Holds a secret in one exactly sized heap buffer that only moves between objects, and overwrites
 * it with explicit_bzero before it is freed by wipe, destruction or move-assignment.
 */
#include "lib/host/secret_text.h"

#include <cstring>
#include <utility>

namespace tavrin {

SecretText::SecretText(std::string_view text) : size_(text.size()) {
  if (text.empty()) return;
  bytes_ = std::make_unique<char[]>(text.size());
  std::memcpy(bytes_.get(), text.data(), text.size());
}

SecretText::SecretText(SecretText&& other) noexcept
    : bytes_(std::move(other.bytes_)), size_(std::exchange(other.size_, 0)) {}

SecretText& SecretText::operator=(SecretText&& other) noexcept {
  if (this != &other) {
    // The old secret is overwritten before the other's buffer replaces it.
    wipe();
    bytes_ = std::move(other.bytes_);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void SecretText::wipe() {
  if (bytes_) wipeBytes(bytes_.get(), size_);
  bytes_.reset();
  size_ = 0;
}

void wipeBytes(void* bytes, std::size_t size) {
  if (bytes && size) explicit_bzero(bytes, size);
}

}  // namespace tavrin
