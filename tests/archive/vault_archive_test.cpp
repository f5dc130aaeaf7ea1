// The reader in the tool's own process: what it leaves behind in memory.
#include "archive/vault_archive.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tavrin::archive {
namespace {

const std::filesystem::path kCorpus = TAVRIN_ARCHIVE_CORPUS;

std::size_t verifyWith(std::string_view passcode, const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const ReadAt file = [fd](std::uint64_t offset, std::uint8_t* buffer, std::size_t capacity) {
    const ssize_t got = pread(fd, buffer, capacity, static_cast<off_t>(offset));
    return got < 0 ? std::size_t{0} : static_cast<std::size_t>(got);
  };
  std::string prefix(kHeaderPrefixBytes, '\0');
  prefix.resize(file(0, reinterpret_cast<std::uint8_t*>(prefix.data()), prefix.size()));
  const std::size_t items =
      VerifiedArchive::verify(file, readArchiveHeader(prefix), passcode).items().size();
  close(fd);
  return items;
}

// `work` on a thread of its own, whose stack is this memory: once the thread has ended, the
// stack holds what its calls left there.
struct OwnStack {
  std::vector<unsigned char> memory = std::vector<unsigned char>(std::size_t{1} << 20);

  template <class Work>
  void run(Work work) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstack(&attributes, memory.data(), memory.size());
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attributes,
                  [](void* given) -> void* {
                    (*static_cast<Work*>(given))();
                    return nullptr;
                  },
                  &work),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
  }

  bool holds(std::string_view secret) const {
    const std::string_view bytes(reinterpret_cast<const char*>(memory.data()), memory.size());
    return bytes.find(secret) != std::string_view::npos;
  }
};

TEST(VerifiedArchive, KeepsAShortPasscodeNowhereButWhereItWasGiven) {
  // a passcode of up to 15 bytes fits inside a std::string's own bytes: a copy of one made on
  // the way would sit in a stack frame, and stay there after the call has returned
  const std::string_view passcode = "Sh0rt \xe2\x9c\x93";
  OwnStack stack;
  std::size_t items = 0;
  stack.run([&] { items = verifyWith(passcode, (kCorpus / "page-export.tkvault").string()); });
  EXPECT_EQ(items, 3u);
  EXPECT_FALSE(stack.holds(passcode));
}

}  // namespace
}  // namespace tavrin::archive
