// A line that does not take 9600 8N1: an RFC 2217 server on 127.0.0.1 that
// answers every setting with the one it keeps, 1200 baud, as a server whose
// port cannot run at the speed asked does. The window shows the refused
// settings' report instead of "9600", and the command line names what the
// line runs at and does not try it again, as the silence of a line at the
// wrong speed would have it believe a station missing.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "app/qt/QtForm.h"
#include "station/SharedState.h"
#include "tests/support/Cli.h"
#include "tests/support/Loopback.h"
#include "tests/support/ModalCatcher.h"
#include "tests/support/TelnetBytes.h"

namespace orvik {
namespace {

using namespace testing::telnet;

// Serves one client at a time on a thread of its own: agrees on the COM
// port option and answers each COM port command, a setting with the value
// it keeps and a question (value 0) with the same.
class ServerKeeping1200Baud {
 public:
  ServerKeeping1200Baud() : listener_(testing::ListenOnLoopback(port_)) {
    serving_ = std::thread([this] {
      while (!stopping_) {
        const int client = accept(listener_, nullptr, nullptr);
        if (client < 0) return;
        Serve(client);
        close(client);
      }
    });
  }
  ~ServerKeeping1200Baud() {
    stopping_ = true;
    shutdown(listener_, SHUT_RDWR);
    serving_.join();
    close(listener_);
  }
  std::string Name() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }

 private:
  static std::string Answer(const std::string& command) {
    const int code = static_cast<unsigned char>(command[0]);
    std::string answer(1, static_cast<char>(code + 100));
    switch (code) {
      case 1: return answer + Bytes({0, 0, 0x04, 0xB0});  // 1200 baud, whatever was asked
      case 2: return answer + Bytes({8});                 // 8 data bits
      case 3:                                             // no parity
      case 4:                                             // one stop bit
      case 5: return answer + Bytes({1});                 // no flow control
      default: return answer + command.substr(1);         // a purge and the rest: done as asked
    }
  }

  void Serve(int client) {
    std::string in;
    char chunk[512];
    for (;;) {
      pollfd p{client, POLLIN, 0};
      if (poll(&p, 1, 100) == 0) {
        if (stopping_) return;
        continue;
      }
      const ssize_t n = read(client, chunk, sizeof chunk);
      if (n <= 0) return;
      in.append(chunk, static_cast<std::size_t>(n));
      std::string out;
      std::size_t at = 0;
      while (at < in.size()) {
        if (in[at] != static_cast<char>(IAC)) {
          ++at;  // data: a line at 1200 baud with no station on it
          continue;
        }
        if (at + 2 >= in.size()) break;  // the rest of the command is still to come
        const int verb = static_cast<unsigned char>(in[at + 1]);
        const int option = static_cast<unsigned char>(in[at + 2]);
        if (verb == WILL || verb == WONT || verb == DO || verb == DONT) {
          if (verb == WILL && option == COMPORT) out += Bytes({IAC, DO, COMPORT});
          at += 3;
          continue;
        }
        if (verb != SB) {
          at += 2;  // a doubled 255, or a command of its own
          continue;
        }
        const std::size_t end = in.find(Bytes({IAC, SE}), at);
        if (end == std::string::npos) break;
        const std::string command = in.substr(at + 3, end - at - 3);
        if (option == COMPORT && !command.empty())
          out += Bytes({IAC, SB, COMPORT}) + Answer(command) + Bytes({IAC, SE});
        at = end + 2;
      }
      in.erase(0, at);
      if (!out.empty() && write(client, out.data(), out.size()) < 0) return;
    }
  }

  std::uint16_t port_ = 0;
  int listener_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread serving_;
};

TEST(SettingsRefused, TheWindowShowsTheRefusedSettingsReportAndNoPort) {
  ServerKeeping1200Baud server;
  ResetSharedState();
  auto form = std::make_unique<QtForm>();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  testing::ModalCatcher catcher;

  const QString name = QString::fromStdString(server.Name());
  form->ComboBox1->setEditText(name);
  form->Button1->click();
  ASSERT_EQ(catcher.boxes.size(), 1u);
  EXPECT_EQ(catcher.boxes[0].title, "Error");
  EXPECT_EQ(catcher.boxes[0].text, name + QString::fromUtf8(" занят или заданы неверные параметры"));
  EXPECT_EQ(form->StatusPanels[0]->text(), "COM?");
  EXPECT_EQ(form->StatusPanels[1]->text(), "");
  EXPECT_EQ(LastLinkOutcome.Failure, LinkFailure::SettingsRefused);
  ASSERT_TRUE(LastLinkOutcome.LineTook);
  EXPECT_EQ(LastLinkOutcome.LineTook->BaudRate, 1200u);
  form->close();
  form.reset();
  ResetSharedState();
}

TEST(SettingsRefused, TheCommandLineSaysWhatTheLineRunsAtAndDoesNotTryAgain) {
  ServerKeeping1200Baud server;
  const testing::ProcessResult run = testing::Cli({"--port", server.Name(), "--retries", "2", "read"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, testing::ErrLine(server.Name(),
                                      "занят или заданы неверные параметры (the line did not take 9600 baud 8N1: it "
                                      "runs at 1200 baud 8N1)"));
  EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace orvik
