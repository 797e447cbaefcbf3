/*
 * Turns a word, a name or an open descriptor into a filled image, each entry point handing on to
 * the next; any failed step gives the same empty result.
 */
#include "console/load_image.hpp"

#include "console/dialogue.hpp"
#include "console/os.hpp"

namespace kestrova::console {

namespace {

std::optional<file_image> load_open_file(int fd) {
    const auto size = os::regular_file_size(fd);
    if (!size || !is_loadable_size(*size)) {
        return std::nullopt;
    }
    // The cast loses nothing: the check above refused negative sizes and those past largest_size.
    auto image = os::image_storage(static_cast<std::size_t>(*size));
    if (!image || !os::fill_image(image->writable(), fd)) {
        return std::nullopt;
    }
    return image;
}

} // namespace

std::optional<file_image> load_and_close(int fd) {
    if (fd < 0) {
        return std::nullopt;
    }
    auto image = load_open_file(fd);
    // load_open_file leaves fd open on every return, so this one close covers success and failure.
    os::close_file(fd);
    return image;
}

bool is_loadable_size(long long size) {
    // Zero passes, so an empty file is not refused here.
    return size >= 0 && size <= largest_size;
}

std::optional<file_image> load_image(const char* name) {
    return load_and_close(os::open_for_reading(name));
}

std::optional<file_image> load_named_by_word(std::FILE* in) {
    const auto name = take_word<char>([in] { return std::getc(in); });
    if (!name) {
        return std::nullopt;
    }
    return load_image(name->c_str());
}

} // namespace kestrova::console
