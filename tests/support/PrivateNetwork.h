#pragma once
// A network of a test's own, for looking names up without asking anything
// outside the machine: a child process in new network and mount
// namespaces, with only the loopback interface (127.0.0.1 and
// 127.0.0.2), a resolv.conf of its own
// laid over the system's, and a name server on 127.0.0.1:53 that the child
// plays itself. Nothing sent in there can leave.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/Process.h"

namespace orvik::testing {

// A name the network's name server knows: questions of its IPv4 address
// are answered with the address (questions of any other type, with no
// record), or never answered at all. Any name not listed has, at once, no
// such name. Names are matched whatever their case.
struct KnownName {
  std::string name;
  std::optional<std::string> address;  // dotted IPv4; none: never answered
};
using KnownNames = std::vector<KnownName>;

inline KnownName NameAt(std::string name, std::string address) { return {std::move(name), std::move(address)}; }
inline KnownName NameNeverAnswered(std::string name) { return {std::move(name), std::nullopt}; }

// Runs the body in such a network and returns the text it returned; throws
// when the network cannot be made or the body did not end normally.
std::string InPrivateNetwork(const KnownNames& names, const std::function<std::string()>& body);

// A program run in such a network, with what the test's side of it needs
// (a server of its own there): what run returned, passed out.
ProcessResult ProcessInPrivateNetwork(const KnownNames& names, const std::function<ProcessResult()>& run);

// setorvik-cli run to its end in such a network.
ProcessResult CliInPrivateNetwork(const KnownNames& names, const std::vector<std::string>& arguments);

}  // namespace orvik::testing
