#pragma once
// Whether this build runs under AddressSanitizer, and what that does to the
// bounds a test may hold a program to: the sanitizer's shadow memory and its
// quarantine of freed blocks add a hundred megabytes or more to what a
// program holds, and its checks slow the program several times.

namespace orvik::testing {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kBuiltWithAddressSanitizer = true;
#elif defined(__has_feature)
inline constexpr bool kBuiltWithAddressSanitizer = __has_feature(address_sanitizer);
#else
inline constexpr bool kBuiltWithAddressSanitizer = false;
#endif

// A bound on memory that a plain build keeps to, widened under the
// sanitizer; memory that grows without end still passes either.
constexpr long MemoryBoundKiB(long plainKiB) { return kBuiltWithAddressSanitizer ? 16 * plainKiB : plainKiB; }

// A bound on the time a program takes for work of its own (copying,
// escaping), widened under the sanitizer's checks; a program that hangs
// still fails either.
template <typename Duration>
constexpr Duration WorkTimeBound(Duration plain) {
  return kBuiltWithAddressSanitizer ? 5 * plain : plain;
}

}  // namespace orvik::testing
