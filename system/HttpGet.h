#pragma once
// One HTTP GET of a small answer, as a command line asks a server for
// data: HttpGetPosix.cpp with libcurl, HttpGetWin32.cpp with WinHTTP.
//
// The contract, the same on both systems:
// - Only http:// and https:// addresses are fetched; any other scheme is
//   refused (UnsupportedScheme) before anything is sent.
// - The connection must stand within kHttpConnectTimeout and the whole
//   exchange end within kHttpTotalTimeout, both on the monotonic clock;
//   past either, TimedOut.
// - A redirect is never followed: it comes back as Redirected with the
//   address it names, for the caller to say.
// - An answer with a status other than 200 is ErrorStatus, with the body
//   it came with (a server's error is often in it).
// - The body is held in memory, at most kMostHttpBodyBytes of it.
// - Nothing is printed: a failure is a kind with the system's own words
//   beside it, for the command line to say.

#include <chrono>
#include <cstddef>
#include <string>

namespace orvik {

inline constexpr std::chrono::seconds kHttpConnectTimeout{5};
inline constexpr std::chrono::seconds kHttpTotalTimeout{10};
// A Prometheus answer for 100 000 stations is about 30 MB.
inline constexpr std::size_t kMostHttpBodyBytes = 256 * 1024 * 1024;

enum class HttpFailure {
  None,
  UnsupportedScheme,  // not http:// or https://
  BadAddress,         // the address cannot be read as one
  NameNotFound,       // the host name could not be looked up
  ConnectFailed,      // nobody answers at that host and port
  TimedOut,
  SecureChannel,  // TLS: the handshake or the server's certificate failed
  Redirected,     // detail: the address the answer names
  ErrorStatus,    // status and body: the server's answer
  TooLarge,       // the body is larger than kMostHttpBodyBytes
  Other,          // detail: the system's words
};

struct HttpAnswer {
  HttpFailure failure = HttpFailure::None;
  // The system's words for the failure (its library's message), or the
  // redirect's address; empty after a success.
  std::string detail;
  long status = 0;  // the HTTP status, once an answer came
  std::string body;
};

// GETs the address (UTF-8, percent-encoded where it must be).
HttpAnswer HttpGet(const std::string& url);

}  // namespace orvik
