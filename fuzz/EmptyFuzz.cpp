// SPDX-License-Identifier: MIT
// A target that does nothing with its input: what libFuzzer itself costs a
// run (mutation, bookkeeping), measured beside the real targets so that their
// speed reads as a share of it rather than as a figure the machine decides.
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* /*data*/, std::size_t /*size*/) {
    return 0;
}
