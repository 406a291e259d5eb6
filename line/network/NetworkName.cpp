#include "line/network/NetworkName.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace orvik {

namespace {

constexpr std::string_view kRfc2217Scheme = "rfc2217://";
constexpr std::string_view kRawTcpScheme = "socket://";

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char p, char t) {
           return p == std::tolower(static_cast<unsigned char>(t));
         });
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A decimal number of 1 to `digits` digits, without leading zeros unless it
// is 0 itself, no greater than `largest`.
bool IsDecimal(std::string_view text, std::size_t digits, unsigned long largest) {
  if (text.empty() || text.size() > digits || !std::all_of(text.begin(), text.end(), IsDigit)) return false;
  if (text.size() > 1 && text.front() == '0') return false;
  unsigned long value = 0;
  for (const char c : text) value = value * 10 + static_cast<unsigned long>(c - '0');
  return value <= largest;
}

// Four decimal numbers 0 to 255 between dots. The shorter forms that some
// resolvers take ("127.1") are refused: they are rarely meant.
bool IsIpv4Address(std::string_view text) {
  for (int part = 0; part < 4; ++part) {
    const std::size_t dot = text.find('.');
    if ((dot == std::string_view::npos) != (part == 3)) return false;
    if (!IsDecimal(text.substr(0, dot), 3, 255)) return false;
    text = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  }
  return true;
}

// Eight groups of one to four hexadecimal digits between colons; one run of
// zero groups may be written "::", and the last two groups may be written
// as an IPv4 address. Zone indexes ("%eth0") are refused.
bool IsIpv6Address(std::string_view text) {
  int groups = 0;
  bool compressed = false;
  std::size_t at = 0;
  if (text.substr(0, 2) == "::") {
    compressed = true;
    at = 2;
    if (at == text.size()) return true;
  }
  while (true) {
    const std::size_t colon = text.find(':', at);
    const std::string_view group = text.substr(at, colon == std::string_view::npos ? colon : colon - at);
    if (colon == std::string_view::npos && group.find('.') != std::string_view::npos) {
      if (!IsIpv4Address(group)) return false;
      groups += 2;
      break;
    }
    if (group.empty() || group.size() > 4 || !std::all_of(group.begin(), group.end(), IsHexDigit)) return false;
    ++groups;
    if (colon == std::string_view::npos) break;
    at = colon + 1;
    if (at == text.size()) return false;  // a single colon at the end
    if (text[at] == ':') {
      if (compressed) return false;
      compressed = true;
      if (++at == text.size()) break;
    }
  }
  return compressed ? groups < 8 : groups == 8;
}

// A host name: labels of letters, digits and hyphens, 1 to 63 characters
// each, neither beginning nor ending with a hyphen, between dots; 253
// characters at most.
bool IsHostName(std::string_view text) {
  if (text.empty() || text.size() > 253) return false;
  while (true) {
    const std::size_t dot = text.find('.');
    const std::string_view label = text.substr(0, dot);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    if (!std::all_of(label.begin(), label.end(), [](char c) { return IsLetter(c) || IsDigit(c) || c == '-'; }))
      return false;
    if (dot == std::string_view::npos) return true;
    text = text.substr(dot + 1);
  }
}

}  // namespace

bool IsNetworkPortName(const std::string& name) {
  return StartsWithIgnoringCase(name, kRfc2217Scheme) || StartsWithIgnoringCase(name, kRawTcpScheme);
}

std::optional<NetworkName> ParseNetworkName(const std::string& name) {
  NetworkName result;
  std::string_view rest = name;
  if (StartsWithIgnoringCase(rest, kRfc2217Scheme)) {
    result.Protocol = NetworkProtocol::Rfc2217;
    rest.remove_prefix(kRfc2217Scheme.size());
  } else if (StartsWithIgnoringCase(rest, kRawTcpScheme)) {
    result.Protocol = NetworkProtocol::RawTcp;
    rest.remove_prefix(kRawTcpScheme.size());
  } else {
    return std::nullopt;
  }

  std::string_view host;
  std::string_view port;
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = rest.substr(1, close - 1);
    if (!IsIpv6Address(host)) return std::nullopt;
    result.Numeric = true;
    rest.remove_prefix(close + 1);
    if (rest.empty() || rest.front() != ':') return std::nullopt;
    port = rest.substr(1);
  } else {
    // A host name or an IPv4 address holds no colon, so the first one ends it.
    const std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
    // Digits and dots alone are an address, never a name.
    const bool looksNumeric =
        !host.empty() && std::all_of(host.begin(), host.end(), [](char c) { return IsDigit(c) || c == '.'; });
    if (looksNumeric ? !IsIpv4Address(host) : !IsHostName(host)) return std::nullopt;
    result.Numeric = looksNumeric;
  }

  if (!IsDecimal(port, 5, 65535) || port == "0") return std::nullopt;
  result.Host = std::string(host);
  result.Port = static_cast<std::uint16_t>(std::stoul(std::string(port)));
  return result;
}

}  // namespace orvik
