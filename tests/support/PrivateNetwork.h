#pragma once
// A network of a test's own, for looking names up without asking anything
// outside the machine: a child process in new network and mount
// namespaces, with only the loopback interface, and a name server on
// 127.0.0.1 that the child plays itself. Nothing sent in there can leave.

#include <functional>
#include <string>

namespace orvik::testing {

enum class NameServer {
  SaysNoSuchName,  // answers every question at once: no such name
  NeverAnswers,    // takes the questions and says nothing
};

// Runs the body in such a network and returns the text it returned; throws
// when the network cannot be made or the body did not end normally.
std::string InPrivateNetwork(NameServer server, const std::function<std::string()>& body);

}  // namespace orvik::testing
