// The WinHTTP GET (system/HttpGetWin32.cpp) against a server of the
// test's own on 127.0.0.1, which gives every request the same answer:
// each kind of failure the contract names, the redirect not followed, the
// whole exchange bounded; then status --prometheus through it, end to end.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "system/HttpGet.h"
#include "tests/support/Cli.h"

namespace orvik {
namespace {

using testing::Cli;
using testing::ProcessResult;

// Listens on a free port of 127.0.0.1 and answers each connection with
// `answer` once its request has come (holds it open, silent, when the
// answer is empty).
class CannedServer {
 public:
  explicit CannedServer(std::string answer) : answer_(std::move(answer)) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    bind(listener_, reinterpret_cast<sockaddr*>(&address), size);
    listen(listener_, 8);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    serving_ = std::thread([this] { Serve(); });
  }
  ~CannedServer() {
    closesocket(listener_);  // ends the accept
    serving_.join();
    for (const SOCKET client : held_) closesocket(client);
    WSACleanup();
  }
  CannedServer(const CannedServer&) = delete;
  CannedServer& operator=(const CannedServer&) = delete;

  std::string Address() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  void Serve() {
    for (;;) {
      const SOCKET client = accept(listener_, nullptr, nullptr);
      if (client == INVALID_SOCKET) return;
      std::string request;
      char bytes[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const int got = recv(client, bytes, sizeof bytes, 0);
        if (got <= 0) break;
        request.append(bytes, got);
      }
      if (answer_.empty()) {
        held_.push_back(client);
        continue;
      }
      send(client, answer_.data(), static_cast<int>(answer_.size()), 0);
      shutdown(client, SD_SEND);
      closesocket(client);
    }
  }

  std::string answer_;
  SOCKET listener_ = INVALID_SOCKET;
  unsigned short port_ = 0;
  std::vector<SOCKET> held_;
  std::thread serving_;
};

std::string Answer(const std::string& statusLine, const std::string& body, const std::string& headers = "") {
  return "HTTP/1.1 " + statusLine + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n" +
         headers + "\r\n" + body;
}

struct GetCase {
  const char* name;
  std::string answer;
  HttpFailure failure;
  long status;
  std::string body;
  std::string detail;  // the start of it
};

void PrintTo(const GetCase& c, std::ostream* os) { *os << c.name; }

class WinHttpGet : public ::testing::TestWithParam<GetCase> {};

TEST_P(WinHttpGet, KeepsTheContract) {
  const GetCase& c = GetParam();
  CannedServer server(c.answer);
  const auto started = std::chrono::steady_clock::now();
  const HttpAnswer got = HttpGet(server.Address() + "/api/v1/query?query=up");
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(static_cast<int>(got.failure), static_cast<int>(c.failure)) << got.detail;
  EXPECT_EQ(got.status, c.status);
  EXPECT_EQ(got.body, c.body);
  EXPECT_TRUE(got.detail.starts_with(c.detail)) << got.detail;
  // The whole exchange is bounded by kHttpTotalTimeout (10 s), not each
  // step: a generous margin for wine on a loaded machine.
  if (c.answer.empty()) {
    EXPECT_GE(took.count(), 9.0);
  }
  EXPECT_LT(took.count(), 30.0);
}

INSTANTIATE_TEST_SUITE_P(Http, WinHttpGet,
                         ::testing::Values(GetCase{"Answered", Answer("200 OK", "{\"status\":\"success\"}"),
                                                   HttpFailure::None, 200, "{\"status\":\"success\"}", ""},
                                           GetCase{"ErrorStatus", Answer("400 Bad Request", "{\"status\":\"error\"}"),
                                                   HttpFailure::ErrorStatus, 400, "{\"status\":\"error\"}", ""},
                                           // Were it followed, the port that nothing serves would fail it otherwise.
                                           GetCase{
                                               "RedirectNotFollowed",
                                               Answer("302 Found", "", "Location: http://127.0.0.1:1/elsewhere\r\n"),
                                               HttpFailure::Redirected, 302, "", "http://127.0.0.1:1/elsewhere"},
                                           GetCase{"Silent", "", HttpFailure::TimedOut, 0, "", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WinHttpGetRefuses, OtherSchemesAndAbsentServers) {
  EXPECT_EQ(static_cast<int>(HttpGet("ftp://127.0.0.1/x").failure), static_cast<int>(HttpFailure::UnsupportedScheme));
  EXPECT_EQ(static_cast<int>(HttpGet("file:///C:/windows/win.ini").failure),
            static_cast<int>(HttpFailure::UnsupportedScheme));
  std::string address;
  {
    CannedServer gone(Answer("200 OK", ""));
    address = gone.Address();
  }
  const HttpAnswer absent = HttpGet(address + "/");
  EXPECT_EQ(static_cast<int>(absent.failure), static_cast<int>(HttpFailure::ConnectFailed)) << absent.detail;
  EXPECT_FALSE(absent.detail.empty());
}

// status --prometheus on Windows, from the API's answer to the table.
TEST(WinHttpGetStatus, ShowsTheServersStations) {
  const std::string body =
      R"({"status":"success","data":{"resultType":"vector","result":[)"
      R"({"metric":{"__name__":"setorvik_last_attempt_success","port":"COM3","site":"north"},"value":[1,"0"]},)"
      R"({"metric":{"__name__":"setorvik_last_failure_info","port":"COM3","site":"north","kind":"no_station"},"value":[1,"1"]}]}})";
  CannedServer server(Answer("200 OK", body));
  const ProcessResult shown = Cli({"status", "--prometheus", server.Address()});
  ASSERT_EQ(shown.exitStatus, 0) << shown.err;
  EXPECT_TRUE(std::regex_search(shown.out, std::regex("\nnorth +COM3 +no_station +- +- +- +- +- +-\r?\n")))
      << shown.out;
  CannedServer garbage(Answer("200 OK", "<html></html>"));
  const ProcessResult refused = Cli({"status", "--prometheus", garbage.Address()});
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_NE(refused.err.find(garbage.Address() + ": not Prometheus's query API: the answer is not JSON"),
            std::string::npos)
      << refused.err;
}

}  // namespace
}  // namespace orvik
