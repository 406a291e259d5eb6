// The main window on the offscreen platform, driven as a user drives it.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <memory>

#include <sys/resource.h>

#include "app/FormLayout.h"
#include "app/FormTexts.h"
#include "app/qt/QtForm.h"
#include "app/qt/QtText.h"
#include "station/SharedState.h"
#include "tests/support/HostileServer.h"
#include "tests/support/ModalCatcher.h"
#include "tests/support/PortHolder.h"
#include "tests/support/ProcessUsage.h"
#include "tests/support/PtyPair.h"
#include "tests/support/Sanitizer.h"
#include "tests/support/ShownForm.h"
#include "tests/support/Simulator.h"
#include "tests/support/WindowCases.h"

namespace orvik {
namespace {

using testing::ModalCatcher;
using testing::OtherProcessCanLock;
using testing::PtyPair;
using testing::ResidentKiB;
using testing::Simulator;

class Window : public testing::ShownForm {
 protected:
  void SetUp() override {
    ShownForm::SetUp();
    if (HasFatalFailure()) return;
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  }

  QString Panel(int i) const { return form->StatusPanels[i]->text(); }

  // Types a name into the port box and presses "Ok".
  void ChoosePort(const QString& name) {
    form->ComboBox1->setEditText(name);
    form->Button1->click();
  }

  QWidget* WidgetOf(layout::Control control) const {
    switch (control) {
      case layout::Control::Memo1: return form->Memo1;
      case layout::Control::Panel1: return form->Panel1;
      case layout::Control::ComboBox1: return form->ComboBox1;
      case layout::Control::Button1: return form->Button1;
      case layout::Control::Button3: return form->Button3;
      case layout::Control::Button2: return form->Button2;
    }
    return nullptr;
  }
  QString TextOf(layout::Control control) const {
    switch (control) {
      case layout::Control::Memo1: return form->Memo1->toPlainText();
      case layout::Control::ComboBox1: return form->ComboBox1->currentText();
      case layout::Control::Button1: return form->Button1->text();
      case layout::Control::Button3: return form->Button3->text();
      case layout::Control::Button2: return form->Button2->text();
      case layout::Control::Panel1: break;
    }
    return {};
  }
  void ExpectControlsInTheirPlaces() const {
    for (const auto& c : layout::kControls) {
      const layout::Place p = c.place;
      EXPECT_EQ(WidgetOf(c.control)->geometry(), QRect(p.left, p.top, p.width, p.height)) << c.name;
    }
  }
};

TEST_F(Window, StartsWithThePortBoxOpenAndNothingShown) {
  EXPECT_TRUE(form->Panel1->isVisible());
  EXPECT_EQ(Panel(0), "COM?");
  EXPECT_EQ(Panel(1), "");
  EXPECT_EQ(Panel(2), "");
  EXPECT_EQ(form->Memo1->toPlainText(), "");
  EXPECT_EQ(QApplication::focusWidget(), form->Memo1);
  EXPECT_EQ(form->ComboBox1->currentText(), ToQString(texts::kComboBox1Text));
  EXPECT_EQ(form->ComboBox1->currentIndex(), -1) << "no entry selected";
  EXPECT_EQ(ComName, "COM?");
  EXPECT_EQ(ComHandle, NoPortHandle);
}

TEST_F(Window, LayoutAndCaptionsAreThoseOfTheDesign) {
  EXPECT_EQ(form->windowTitle(), ToQString(texts::kFormCaption));
  EXPECT_EQ(form->centralWidget()->size(), QSize(561, 269));
  // Not sizeable: a size given in the normal state does not keep.
  const QSize design = form->size();
  form->resize(design + QSize(120, 80));
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->size() == design; })) << "the design's size again";
  form->resize(design - QSize(100, 50));
  EXPECT_EQ(form->size(), design) << "never smaller";
  EXPECT_TRUE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
  ExpectControlsInTheirPlaces();
  EXPECT_EQ(form->StatusBar1->geometry(), QRect(0, 250, 561, 19));

  for (const testing::ControlShown& c : testing::kControlsShownAtStart) {
    EXPECT_EQ(TextOf(c.control), ToQString(c.text)) << c.text;
    EXPECT_EQ(WidgetOf(c.control)->font().bold(), c.bold) << c.text;
  }
  EXPECT_EQ(form->font().pixelSize(), 11);

  EXPECT_EQ(form->COM1->title(), ToQString(texts::kCOM1Caption));
  ASSERT_EQ(form->COM1->actions().size(), 1);
  EXPECT_EQ(form->COM1->actions()[0], form->SetCOM1);
  EXPECT_EQ(form->SetCOM1->text(), ToQString(texts::kSetCOM1Caption));

  QStringList items, entries;
  for (int i = 0; i < form->ComboBox1->count(); ++i) items << form->ComboBox1->itemText(i);
  for (const char* item : texts::kComboBox1Items) entries << ToQString(item);
  EXPECT_EQ(items, entries);

  EXPECT_EQ(form->StatusPanels[0]->width(), 50);
  EXPECT_EQ(form->StatusPanels[1]->width(), 100);
  EXPECT_GT(form->StatusPanels[2]->width(), 200) << "the last panel takes the rest";
  EXPECT_EQ(form->StatusBar1->height(), 19);
}

// Maximized, the status bar runs along the screen's bottom edge, full
// width, and nothing else moves or grows; restored, the window is the
// design's size again.
TEST_F(Window, MaximizedTheStatusBarRunsAlongTheBottomAndTheControlsStay) {
  form->showMaximized();
  const QRect screen = form->screen()->availableGeometry();
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->frameGeometry().width() >= screen.width(); }));
  const QWidget* client = form->centralWidget();
  EXPECT_GT(client->height(), 269);
  EXPECT_EQ(form->StatusBar1->geometry(), QRect(0, client->height() - 19, client->width(), 19));
  EXPECT_EQ(form->StatusBar1->mapTo(form.get(), QPoint(0, 19)).y(), form->height()) << "on the bottom edge";
  EXPECT_EQ(form->StatusPanels[0]->width(), 50);
  EXPECT_EQ(form->StatusPanels[1]->width(), 100);
  EXPECT_GT(form->StatusPanels[2]->width(), client->width() - 200) << "the last panel takes the rest";
  ExpectControlsInTheirPlaces();

  form->showNormal();
  ASSERT_TRUE(QTest::qWaitFor([&] { return client->size() == QSize(561, 269); }));
  EXPECT_EQ(form->StatusBar1->geometry(), QRect(0, 250, 561, 19));
  form->resize(form->size() + QSize(120, 80));
  ASSERT_TRUE(QTest::qWaitFor([&] { return client->size() == QSize(561, 269); })) << "not sizeable again";
  ExpectControlsInTheirPlaces();
}

TEST_F(Window, TheReplyAreaIsReadOnlyAquaOnBlackWithoutACaret) {
  QPlainTextEdit* memo = form->Memo1;
  EXPECT_TRUE(memo->isReadOnly());
  EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(memo->palette().color(QPalette::Base), QColor(Qt::black));
  EXPECT_EQ(memo->palette().color(QPalette::Text), QColor(0, 255, 255));
  EXPECT_TRUE(memo->font().bold());
  EXPECT_EQ(memo->cursorWidth(), 0);
  memo->setCursorWidth(1);  // as anything might; the next change of the text hides it again
  form->Form1.AddReplyLine("OK");
  EXPECT_EQ(memo->cursorWidth(), 0);
}

TEST_F(Window, TabGoesFromTheReplyAreaThroughThePortBoxToSetThenRead) {
  std::vector<QWidget*> visited{QApplication::focusWidget()};
  for (int i = 0; i < 4; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    visited.push_back(QApplication::focusWidget());
  }
  std::vector<QWidget*> expected;
  for (const layout::Control control : texts::kTabOrder) expected.push_back(WidgetOf(control));
  ASSERT_EQ(visited.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // The edit field of the list has the focus on the list's behalf.
    QWidget* focused = visited[i];
    if (focused && focused->parentWidget() == form->ComboBox1) focused = form->ComboBox1;
    EXPECT_EQ(focused, expected[i]) << "stop " << i;
  }
}

TEST_F(Window, SetComBeforeAnyOkReportsTheConversionErrorUnderTheProgramTitle) {
  form->Panel1->hide();
  ModalCatcher catcher;
  form->SetCOM1->trigger();
  ASSERT_EQ(catcher.boxes.size(), 1u);
  EXPECT_EQ(catcher.boxes[0].title, "Window_test");  // this program's file name, as the rule makes it
  EXPECT_EQ(catcher.boxes[0].text, "'?' is not a valid integer value.");
  EXPECT_EQ(catcher.boxes[0].icon, QMessageBox::Critical);
  EXPECT_EQ(catcher.boxes[0].buttonCount, 1);
  EXPECT_EQ(ComName, "?") << "the stored name stays shortened";
  EXPECT_FALSE(form->Panel1->isVisible()) << "the box stays as it was";
  EXPECT_EQ(form->ComboBox1->currentIndex(), -1);
}

TEST_F(Window, SetComTwiceInARowSelectsThenFindsNothingLeft) {
  ComName = "COM2";
  form->Panel1->hide();
  ModalCatcher catcher;
  form->SetCOM1->trigger();
  EXPECT_TRUE(catcher.boxes.empty());
  EXPECT_EQ(ComName, "2");
  EXPECT_EQ(form->Form1.PortNumber, 2);
  EXPECT_EQ(form->ComboBox1->currentIndex(), 1);
  EXPECT_EQ(form->ComboBox1->currentText(), "COM2");
  EXPECT_TRUE(form->Panel1->isVisible());

  form->SetCOM1->trigger();
  ASSERT_EQ(catcher.boxes.size(), 1u);
  EXPECT_EQ(catcher.boxes[0].text, "'' is not a valid integer value.");
  EXPECT_EQ(ComName, "");
  EXPECT_EQ(form->ComboBox1->currentIndex(), 1) << "the selection stays";
}

TEST_F(Window, SetComOnANumberOutsideTheListRemovesTheSelection) {
  ModalCatcher catcher;
  for (const testing::SetComCase& c : testing::kSetComOnANumberOutsideTheList) {
    form->ComboBox1->setCurrentIndex(c.selectedBefore);
    form->ComboBox1->setEditText(c.selectedBefore >= 0 ? form->ComboBox1->itemText(c.selectedBefore) : c.name);
    ComName = c.name;
    form->SetCOM1->trigger();
    EXPECT_EQ(form->ComboBox1->currentIndex(), c.selectedAfter) << c.name << " " << c.selectedBefore;
    EXPECT_EQ(form->ComboBox1->currentText(), c.textAfter) << c.name << " " << c.selectedBefore;
    EXPECT_TRUE(form->Panel1->isVisible());
  }
  EXPECT_TRUE(catcher.boxes.empty());
}

// A name that is not "COM" and a number, opened (or not) with "Ok", is
// offered again by every "Set COM..." as it stands, with nothing selected,
// however often the user asks.
TEST_F(Window, SetComAfterANameWithoutAPortNumberOffersItAgain) {
  std::vector<std::string> names(std::begin(testing::kNamesWithoutAPortNumber),
                                 std::end(testing::kNamesWithoutAPortNumber));
  // Spellings of COM5 that would open the port under Windows, and are no
  // port name here.
  names.insert(names.end(), {R"(\\.\COM5)", R"(\\?\COM5)", "COM5:"});
  ModalCatcher catcher;
  for (const std::string& name : names) {
    const QString typed = QString::fromStdString(name);
    ChoosePort(typed);  // each fails to open here, with its own report
    const std::size_t reports = catcher.boxes.size();
    for (const int selectedBefore : {2, -1}) {
      form->ComboBox1->setCurrentIndex(selectedBefore);
      form->SetCOM1->trigger();
      EXPECT_EQ(catcher.boxes.size(), reports) << name << ": no conversion error";
      EXPECT_TRUE(form->Panel1->isVisible()) << name;
      EXPECT_EQ(form->ComboBox1->currentIndex(), -1) << name;
      EXPECT_EQ(form->ComboBox1->currentText(), typed);
      EXPECT_EQ(ComName, name) << "left as it is";
    }
  }
}

TEST_F(Window, OkWithAnEmptyNameReportsABlankThenNeFound) {
  ModalCatcher catcher;
  ChoosePort("");
  ASSERT_EQ(catcher.boxes.size(), 1u);
  EXPECT_EQ(catcher.boxes[0].title, "Error");
  EXPECT_EQ(catcher.boxes[0].text, QString::fromUtf8(" не найден"));
  EXPECT_EQ(catcher.boxes[0].icon, QMessageBox::NoIcon);
  EXPECT_EQ(catcher.boxes[0].buttonCount, 1);
  EXPECT_EQ(ComName, "");
  EXPECT_FALSE(form->Panel1->isVisible());
}

TEST_F(Window, OkHidesTheBoxWhateverTheOutcome) {
  ModalCatcher catcher;
  PtyPair pty;
  ChoosePort(QString::fromStdString(pty.port()));
  EXPECT_FALSE(form->Panel1->isVisible());
  EXPECT_TRUE(catcher.boxes.empty());
  EXPECT_EQ(Panel(0), QString::fromStdString(pty.port()));
  EXPECT_EQ(Panel(1), "9600");

  form->Panel1->show();
  ChoosePort("/dev/orvik-no-such-port");
  EXPECT_FALSE(form->Panel1->isVisible());
  ASSERT_EQ(catcher.boxes.size(), 1u);
  EXPECT_EQ(catcher.boxes[0].text, QString::fromUtf8("/dev/orvik-no-such-port не найден"));
  EXPECT_EQ(Panel(0), "COM?");
  EXPECT_EQ(Panel(1), "");
}

TEST_F(Window, TypingInThePortBoxCompletesToTheFirstEntry) {
  QLineEdit* edit = form->ComboBox1->lineEdit();
  edit->clear();
  edit->setFocus();
  QTest::keyClicks(edit, "COM");
  EXPECT_EQ(edit->text(), "COM1");
  QTest::keyClick(edit, Qt::Key_End);
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClicks(edit, "7");
  EXPECT_EQ(edit->text(), "COM7");
  edit->clear();
  QTest::keyClicks(edit, "/dev/ttyUSB0");
  EXPECT_EQ(edit->text(), "/dev/ttyUSB0") << "a name no entry begins with stays as typed";
}

TEST_F(Window, ReplyLinesShowUpToAZeroByteAndBreakAtCrLf) {
  for (const testing::ReplyCase& c : testing::kReplyCases) {
    form->Form1.ClearReplyArea();
    for (const std::string& text : c.texts) form->Form1.AddReplyLine(text);
    QStringList lines;
    for (const std::string& line : c.lines) lines << QString::fromStdString(line);
    EXPECT_EQ(form->Memo1->toPlainText(), lines.join('\n')) << lines.join(" | ").toStdString();
  }
}

TEST_F(Window, SettingAndReadingTheStationFromTheButtons) {
  Simulator station;
  ModalCatcher catcher;
  ChoosePort(QString::fromStdString(station.port()));
  ASSERT_TRUE(catcher.boxes.empty());

  form->Memo1->setPlainText("old reply");
  form->Button2->click();  // the real pauses, 3 s each
  EXPECT_EQ(form->Memo1->toPlainText(), "OK");
  form->Button3->click();
  EXPECT_TRUE(form->Memo1->toPlainText().contains(QRegularExpression(R"(^\d\d:\d\d:\d\d \d\d\.\d\d\.\d{4} \w\w$)")))
      << form->Memo1->toPlainText().toStdString();
  EXPECT_TRUE(catcher.boxes.empty());
}

TEST_F(Window, ClosingTheWindowReleasesThePort) {
  PtyPair pty;
  ChoosePort(QString::fromStdString(pty.port()));
  ASSERT_FALSE(OtherProcessCanLock(pty.port()));
  form->close();
  EXPECT_TRUE(OtherProcessCanLock(pty.port()));
}

TEST_F(Window, TheClockPanelStaysEmptyForTheFirstSecondThenShowsTheLine) {
  QElapsedTimer sinceStart;
  sinceStart.start();
  QtForm fresh;
  fresh.show();
  QTest::qWait(200);
  ASSERT_LT(sinceStart.elapsed(), 900) << "the check must fall inside the first second";
  EXPECT_EQ(fresh.StatusPanels[2]->text(), "");
  QTest::qWait(1200);
  const QString shown = fresh.StatusPanels[2]->text();
  const QRegularExpression line("^ Time: \\S.*  Date: \\S+ \\w+$", QRegularExpression::UseUnicodePropertiesOption);
  EXPECT_TRUE(shown.contains(line)) << shown.toStdString();
}

// Seen from outside: the ticks that reach the window, and the line they
// show, over 4.5 s. Once a second gives 4 or so; half a second or two
// seconds would be far outside the margin.
TEST_F(Window, TheClockLineIsRefreshedOnceASecond) {
  int ticks = 0;
  QObject::connect(form->Timer1, &QTimer::timeout, form.get(), [&] { ++ticks; });
  QStringList shown;
  QElapsedTimer watch;
  watch.start();
  while (watch.elapsed() < 4500) {
    QTest::qWait(20);
    if (shown.isEmpty() || shown.back() != Panel(2)) shown << Panel(2);
  }
  EXPECT_GE(ticks, 3);
  EXPECT_LE(ticks, 5);
  EXPECT_GE(shown.size(), 3) << "the seconds shown move on: " << shown.join(" | ").toStdString();
}

TEST_F(Window, TicksGoOnWhileAnErrorReportIsOpen) {
  int ticksWhileOpen = 0;
  QObject::connect(form->Timer1, &QTimer::timeout, form.get(), [&] {
    if (QApplication::activeModalWidget()) ++ticksWhileOpen;
  });
  ModalCatcher catcher(2600);  // the user takes 2.6 s to press OK
  form->SetCOM1->trigger();
  ASSERT_EQ(catcher.boxes.size(), 1u);
  EXPECT_GE(ticksWhileOpen, 2);
  EXPECT_FALSE(Panel(2).isEmpty());
}

TEST_F(Window, NoTickIsHandledDuringAnExchangeAndOneRefreshesTheLineAfter) {
  Simulator station;
  ChoosePort(QString::fromStdString(station.port()));
  QTest::qWait(1200);
  const QString before = Panel(2);
  ASSERT_FALSE(before.isEmpty());
  int ticks = 0;
  QObject::connect(form->Timer1, &QTimer::timeout, form.get(), [&] { ++ticks; });

  form->Button3->click();  // holds the window for the 3 s pause and the read
  EXPECT_EQ(ticks, 0);
  EXPECT_EQ(Panel(2), before) << "the line keeps the time shown before the exchange";

  QTest::qWait(300);
  EXPECT_EQ(ticks, 1) << "missed ticks are not made up";
  EXPECT_NE(Panel(2), before);
}

// The most this program has held at once, in KiB.
long PeakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST_F(Window, AServerThatFloodsTheLineIsShownAndTheWindowAnswersAfter) {
  // It answers the set-time frame, then sends without end and reads no more.
  testing::HostileServer server(testing::ServerForm::Rfc2217, testing::Hostility::DataFloodAfterSetReply);
  ModalCatcher catcher;
  ChoosePort(QString::fromStdString(server.Name()));
  ASSERT_TRUE(catcher.boxes.empty());
  const long residentBefore = ResidentKiB();

  form->Button2->click();
  EXPECT_EQ(form->Memo1->toPlainText(), "OK");
  // The 3 s pause, the 2 s the server has to answer the purge (a flooder
  // never does) and the read: the button gives the window back well
  // within 12 s.
  QElapsedTimer exchange;
  exchange.start();
  form->Button3->click();
  EXPECT_LT(exchange.elapsed(), 12000);
  EXPECT_EQ(form->Memo1->toPlainText(), QString(22, 'x'));
  EXPECT_TRUE(catcher.boxes.empty());

  // The server floods on; the window handles its events at once, the
  // clock line is refreshed every second, and memory stays as it was.
  QElapsedTimer answer;
  answer.start();
  qint64 answeredAfter = -1;
  QTimer::singleShot(0, form.get(), [&] { answeredAfter = answer.elapsed(); });
  int ticks = 0;
  QObject::connect(form->Timer1, &QTimer::timeout, form.get(), [&] { ++ticks; });
  QTest::qWait(2500);
  EXPECT_GE(answeredAfter, 0);
  EXPECT_LT(answeredAfter, 500);
  EXPECT_GE(ticks, 2);
  EXPECT_GT(server.sent(), (testing::kBuiltWithAddressSanitizer ? 16u : 64u) << 20) << "the flood ran";
  // A line that kept the flood would hold its hundreds of MiB.
  EXPECT_LT(PeakResidentKiB() - residentBefore, testing::MemoryBoundKiB(32 * 1024));
}

}  // namespace
}  // namespace orvik
