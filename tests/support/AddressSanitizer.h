#pragma once

// Whether this build is instrumented with AddressSanitizer, for the few figures (stack sizes,
// memory ceilings, time limits) that must allow for its shadow memory and larger frames. GCC
// defines the first macro, Clang answers the second.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif
