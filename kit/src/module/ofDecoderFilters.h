// The decoders' and the zygote's seccomp filters compiled by libseccomp; in the decoders' libraries
// module, run by the zygote before its lock-down.
#pragma once

#include "module/ofDecoderLibraries.h"

#include <cstddef>

#include <linux/filter.h>

// Writes the filter's program to program; the instructions written, or 0 when it does not fit in
// capacity or libseccomp fails.
std::size_t ofCompileDecoderFilter(ofDecoderLibraries::Filter which, sock_filter* program, std::size_t capacity);
