// Fuzzes the Telnet layer with what a server might send. Whatever comes,
// the client's replies are whole refusals or agreements (IAC, a verb, an
// option), and data that the client's own encoding carried through
// arbitrary negotiation comes out exactly as it went in.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "line/network/NetworkTelnet.h"

namespace {

void CheckReplies(const std::string& replies) {
  if (replies.size() % 3 != 0) std::abort();
  for (std::size_t i = 0; i < replies.size(); i += 3) {
    const auto iac = static_cast<std::uint8_t>(replies[i]);
    const auto verb = static_cast<std::uint8_t>(replies[i + 1]);
    if (iac != 255 || verb < 251 || verb > 254) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The server's bytes, taken in pieces whose sizes the first byte sets.
  const std::size_t piece = size > 0 ? data[0] % 7 + 1 : 1;
  orvik::TelnetClient client;
  client.Greeting();
  std::string taken, replies;
  // A subnegotiation past its limit ends what the client can follow.
  for (std::size_t at = 0; at < size; at += piece)
    if (!client.Take(data + at, std::min(piece, size - at), taken, replies)) break;
  CheckReplies(replies);

  // The same bytes as data, encoded by the client's own rule, reach a
  // fresh client unchanged, in the same pieces.
  orvik::TelnetClient fresh;
  fresh.Greeting();
  std::string stream;
  orvik::TelnetClient::AppendData(data, size, stream);
  std::string received, none;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(stream.data());
  for (std::size_t at = 0; at < stream.size(); at += piece)
    if (!fresh.Take(bytes + at, std::min(piece, stream.size() - at), received, none)) std::abort();
  if (received != std::string(reinterpret_cast<const char*>(data), size) || !none.empty()) std::abort();
  return 0;
}
