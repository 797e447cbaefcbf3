// The image gives its storage back once, the way it was handed it, however
// it is moved about: the loader's mapping must not reach operator delete[],
// nor heap memory munmap.

#include "common/file_image.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace kestrova;

namespace {

// Every release of the storage below, as "bytes+reserved".
std::vector<std::string> releases;
// Plain static memory, so a release that only takes a note leaves it usable for the next case. Its
// start is also the zero point of the offsets logged.
unsigned char storage[64];

// Frees nothing. The first number is the offset of the pointer handed back, the second the
// reserved length, so "0+64" means the whole array went back from its start.
void note_release(unsigned char* bytes, std::size_t reserved) noexcept {
    releases.push_back(std::to_string(bytes - storage) + "+" + std::to_string(reserved));
}

struct release_case {
    const char* what;
    void (*use)(std::optional<file_image>&);
    std::vector<std::string> expected;
};

} // namespace

TEST(FileImage, GivesItsStorageBackOnceAsItWasHanded) {
    const release_case cases[] = {
        {"destroyed where it was made", [](std::optional<file_image>&) {}, {"0+64"}},
        {"moved into another image first",
         [](std::optional<file_image>& image) {
             const file_image other{std::move(*image)};
             EXPECT_EQ(other.size(), 40U);
             EXPECT_EQ(other.bytes().data(), storage);
             // The moved-from image goes first, while `other` still holds the storage, so the log
             // must stay empty here. The one release follows when `other` ends with the lambda.
             image.reset();
             EXPECT_EQ(releases, std::vector<std::string>{}) << "released by the moved-from image";
         },
         {"0+64"}},
        {"assigned over by an image of no bytes",
         [](std::optional<file_image>& image) {
             *image = file_image{nullptr, 0, 0, note_release};
         },
         {"0+64"}},
    };
    for (const auto& c : cases) {
        releases.clear();
        {
            // Size and reservation differ on purpose: a release given the 40 bytes in use instead
            // of the 64 reserved would log "0+40".
            std::optional<file_image> image{file_image{storage, 40, sizeof storage, note_release}};
            EXPECT_EQ(image->size(), 40U) << c.what;
            c.use(image);
        }
        EXPECT_EQ(releases, c.expected) << c.what << ": the storage given back";
    }
}

TEST(FileImage, ACopyHoldsExactlyItsBytes) {
    const std::vector<unsigned char> content = {0, 'L', 0x80, 0xFF, '\n'};
    const auto image = file_image::copy_of(content);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(std::vector<unsigned char>(image->bytes().begin(), image->bytes().end()), content);
    // No bytes is still a valid image, distinct from the empty optional.
    const auto empty = file_image::copy_of({});
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->size(), 0U);
}
