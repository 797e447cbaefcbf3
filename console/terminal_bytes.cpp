/*
 * Builds both masks as bitsets indexed by byte value, the wider one by extending the narrower.
 */
#include "console/terminal_bytes.hpp"

namespace kestrova::console {

hotlap::masked_bytes c0_controls() {
    hotlap::masked_bytes controls;
    for (unsigned byte = 0x01; byte < 0x20; ++byte) {
        controls.set(byte);
    }
    controls.set(0x7F);
    return controls;
}

hotlap::masked_bytes c0_and_c1_controls() {
    auto controls = c0_controls();
    // Stops at 0xA0, having added 32 bytes.
    for (unsigned byte = 0x80; is_c1(byte); ++byte) {
        controls.set(byte);
    }
    return controls;
}

} // namespace kestrova::console
