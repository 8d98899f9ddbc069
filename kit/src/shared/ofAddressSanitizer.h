// KIT_ADDRESS_SANITIZER is defined in a build under AddressSanitizer, whose allocator and
// reservations of address space are not the C library's; read by the code of every process.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define KIT_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KIT_ADDRESS_SANITIZER 1
#endif
#endif
