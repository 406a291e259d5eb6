// The window under a real X11 window manager (openbox on Xvfb, started by
// window_manager_test.sh): maximized from its title bar's button, and its
// border's drag, as a user meets them. The screen as maximized is saved in
// ORVIK_OUTPUT_DIR for a person to look at.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <algorithm>
#include <memory>
#include <vector>

#include "app/FormLayout.h"
#include "app/qt/QtForm.h"
#include "station/SharedState.h"
#include "tests/support/ShownForm.h"

namespace orvik {
namespace {

// Runs an X11 tool (xprop, xdotool) and gives what it printed. The window
// handles its events meanwhile, as it does while a user drags it: the
// window manager waits for its answer before each new size of a drag.
QString RunTool(const QString& program, const QStringList& arguments) {
  QProcess tool;
  tool.start(program, arguments);
  if (!QTest::qWaitFor([&] { return tool.state() == QProcess::NotRunning; }, 20000) ||
      tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
    return "(" + program + " failed)";
  return QString::fromUtf8(tool.readAllStandardOutput());
}

class WindowManager : public testing::ShownForm {
 protected:
  void SetUp() override {
    ShownForm::SetUp();
    if (HasFatalFailure()) return;
    // The manager has framed the window once it has told the frame's size.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->frameGeometry().top() < form->geometry().top(); }));
  }

  QString Window() const { return QString::number(form->winId()); }

  // The pointer pressed and let go at a point of the screen, through the X
  // server, so that the window manager gets it as it gets a user's.
  static void ClickAt(QPoint point) {
    RunTool("xdotool", {"mousemove", QString::number(point.x()), QString::number(point.y()), "click", "1"});
  }

  void ExpectControlsInTheirPlaces() const {
    const std::pair<QWidget*, layout::Control> controls[] = {
        {form->Memo1, layout::Control::Memo1},         {form->Panel1, layout::Control::Panel1},
        {form->ComboBox1, layout::Control::ComboBox1}, {form->Button1, layout::Control::Button1},
        {form->Button3, layout::Control::Button3},     {form->Button2, layout::Control::Button2},
    };
    for (const auto& [widget, control] : controls) {
      const layout::Place p = layout::PlaceOf(control);
      EXPECT_EQ(widget->geometry(), QRect(p.left, p.top, p.width, p.height)) << widget->metaObject()->className();
    }
  }
  void ExpectTheDesignSize() const {
    EXPECT_EQ(form->centralWidget()->size(), QSize(layout::kClientWidth, layout::kClientHeight));
    EXPECT_EQ(form->StatusBar1->geometry(), QRect(0, layout::kClientHeight - layout::kStatusBarHeight,
                                                  layout::kClientWidth, layout::kStatusBarHeight));
  }
};

// The title bar's maximize button, second from the right in openbox's
// layout, maximizes the window; maximized, the controls keep their places
// and the status bar runs along the screen's bottom; the same button
// restores the design's size.
TEST_F(WindowManager, TheTitleBarsButtonMaximizesAndRestores) {
  const QString allowed = RunTool("xprop", {"-id", Window(), "_NET_WM_ALLOWED_ACTIONS"});
  EXPECT_TRUE(allowed.contains("_NET_WM_ACTION_MAXIMIZE_HORZ")) << allowed.toStdString();
  EXPECT_TRUE(allowed.contains("_NET_WM_ACTION_MAXIMIZE_VERT")) << allowed.toStdString();

  const QRect frame = form->frameGeometry();
  const QPoint maximizeButton(frame.right() - 26, frame.top() + (form->geometry().top() - frame.top()) / 2);
  ClickAt(maximizeButton);
  const QRect screen = form->screen()->availableGeometry();
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->isMaximized() && form->frameGeometry().width() == screen.width(); }))
      << "the window was not maximized";
  QTest::qWait(300);  // the last expose of the screen
  const QString shot = qEnvironmentVariable("ORVIK_OUTPUT_DIR") + "/maximized.png";
  EXPECT_TRUE(form->screen()->grabWindow(0).save(shot)) << shot.toStdString();

  const QWidget* client = form->centralWidget();
  EXPECT_GT(client->height(), layout::kClientHeight);
  EXPECT_EQ(form->StatusBar1->geometry(),
            QRect(0, client->height() - layout::kStatusBarHeight, client->width(), layout::kStatusBarHeight));
  EXPECT_EQ(form->StatusBar1->mapToGlobal(QPoint(0, layout::kStatusBarHeight)).y(), screen.bottom() + 1)
      << "on the screen's bottom edge";
  ExpectControlsInTheirPlaces();

  ClickAt(QPoint(screen.right() - 26,
                 form->frameGeometry().top() + (form->geometry().top() - form->frameGeometry().top()) / 2));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form->isMaximized() && client->width() == layout::kClientWidth; }))
      << "the window was not restored";
  ExpectTheDesignSize();
  ExpectControlsInTheirPlaces();
}

// The sizes a widget was given, as its resize events tell them.
class SizesSeen : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize) sizes.push_back(static_cast<QResizeEvent*>(event)->size());
    return false;
  }
  std::vector<QSize> sizes;
};

// A drag of the border (openbox's Alt and right button, the one drag that
// needs no aim at a 1-pixel edge) resizes the window, which goes back to
// the design's size.
TEST_F(WindowManager, ADragOfTheBorderDoesNotKeep) {
  SizesSeen seen;
  form->installEventFilter(&seen);
  const QSize design = form->size();
  const QRect frame = form->frameGeometry();
  const QPoint from = frame.bottomRight() - QPoint(20, 20);
  // openbox begins a drag once the pointer has moved past its threshold,
  // and resizes from there: the pointer moves on in steps.
  QStringList drag = {"mousemove", QString::number(from.x()), QString::number(from.y()), "keydown", "alt", "mousedown",
                      "3"};
  for (const int step : {10, 60, 120, 150})
    drag += {"sleep", "0.15", "mousemove", QString::number(from.x() + step), QString::number(from.y() + step)};
  drag += {"sleep", "0.3", "mouseup", "3", "keyup", "alt"};
  RunTool("xdotool", drag);
  ASSERT_TRUE(QTest::qWaitFor([&] {
    return std::any_of(seen.sizes.begin(), seen.sizes.end(),
                       [&](QSize s) { return s.width() > design.width() && s.height() > design.height(); });
  })) << "the drag did not reach the window";
  EXPECT_TRUE(QTest::qWaitFor([&] { return form->size() == design; })) << "the dragged size kept";
  QTest::qWait(200);  // and stays
  EXPECT_FALSE(form->isMaximized());
  ExpectTheDesignSize();
  ExpectControlsInTheirPlaces();
}

}  // namespace
}  // namespace orvik
