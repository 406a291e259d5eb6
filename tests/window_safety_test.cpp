// The window on the offscreen platform, given names a user's system can
// hold: markup, letters CP1251 lacks, and device paths for "Set COM...".

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextDocument>
#include <filesystem>
#include <memory>

#include "app/qt/QtForm.h"
#include "station/SharedState.h"
#include "tests/support/ModalCatcher.h"
#include "tests/support/PortHolder.h"
#include "tests/support/PtyPair.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ShownForm.h"
#include "tests/support/Simulator.h"

namespace orvik {
namespace {

using testing::ModalCatcher;
using testing::PtyPair;
using testing::Simulator;
namespace fs = std::filesystem;

class WindowNames : public testing::ShownForm {
 protected:
  void ChoosePort(const QString& name) {
    form->ComboBox1->setEditText(name);
    form->Button1->click();
  }

  QString Link(const std::string& name, const std::string& target) {
    fs::create_symlink(target, scratch / name);
    return QString::fromStdString((scratch / name).string());
  }

  // The text a status panel's tooltip shows, as the tooltip shows it.
  QString ShownToolTip(QLabel* panel) {
    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), panel->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(panel, &help);
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* tip = qobject_cast<QLabel*>(widget);
      if (!tip || widget->objectName() != "qtooltip_label" || !tip->isVisible()) continue;
      if (tip->textFormat() == Qt::PlainText || !Qt::mightBeRichText(tip->text())) return tip->text();
      QTextDocument rendered;
      rendered.setHtml(tip->text());
      return rendered.toPlainText();
    }
    return "(no tooltip)";
  }

  const testing::ScratchFolder scratch{"orvik-window-names"};
};

TEST_F(WindowNames, MarkupInAPortsNameShowsAsTyped) {
  ModalCatcher catcher;
  ChoosePort("<b>COM1</b>");
  ASSERT_EQ(catcher.boxes.size(), 1u);
  EXPECT_EQ(catcher.boxes[0].text, QString::fromUtf8("<b>COM1</b> не найден"));
  EXPECT_EQ(catcher.boxes[0].format, Qt::PlainText);

  PtyPair pty;
  const QString italic = Link("<i>port", pty.port());
  ChoosePort(italic);
  ASSERT_EQ(catcher.boxes.size(), 1u) << "it opens";
  QLabel* panel = form->StatusPanels[0];
  EXPECT_EQ(panel->text(), italic);
  EXPECT_EQ(panel->textFormat(), Qt::PlainText);
  EXPECT_EQ(ShownToolTip(panel), italic);

  // "Set COM..." offers the name again as it stands too.
  form->SetCOM1->trigger();
  EXPECT_EQ(form->ComboBox1->currentText(), italic);
  EXPECT_EQ(catcher.boxes.size(), 1u);
}

// Links whose names differ only in a letter that CP1251 lacks.
TEST_F(WindowNames, ANameThatCp1251CannotHoldOpensNothing) {
  Simulator a({"--log-bytes"});
  Simulator b({"--log-bytes"});
  Link("st?", a.port());
  const QString typed = Link("st\xC3\xA9", b.port());  // "sté"
  ModalCatcher catcher;
  ChoosePort(typed);
  ASSERT_EQ(catcher.boxes.size(), 1u);
  EXPECT_EQ(catcher.boxes[0].text,
            QString::fromStdString((scratch / "st?").string()) + QString::fromUtf8(" не найден"));
  EXPECT_EQ(ComHandle, InvalidPortHandle);
  form->Button3->click();  // with no port open: nothing at all
  for (Simulator* station : {&a, &b}) EXPECT_EQ(station->NextLine(300), "") << "a byte reached a station";
}

TEST_F(WindowNames, SetComAfterADevicePathOffersItAgain) {
  const struct {
    std::string stored;
    int selectedBefore;
  } cases[] = {
      {"/dev/ttyUSB0", 2},
      {"/dev/ttyUSB0", -1},
      {"/dev/serial/by-id/usb-FTDI_FT232R-if00-port0", 0},
      {"/", 7},
  };
  ModalCatcher catcher;
  for (const auto& c : cases) {
    ComName = c.stored;
    form->ComboBox1->setCurrentIndex(c.selectedBefore);
    form->Panel1->hide();
    form->SetCOM1->trigger();
    EXPECT_EQ(ComName, c.stored) << "left as it is";
    EXPECT_EQ(form->ComboBox1->currentText().toStdString(), c.stored);
    EXPECT_EQ(form->ComboBox1->currentIndex(), -1) << c.stored << " " << c.selectedBefore;
    EXPECT_TRUE(form->Panel1->isVisible());
  }
  EXPECT_TRUE(catcher.boxes.empty());
}

TEST_F(WindowNames, ASecondPathIsOpenedAndUsedAfterSetCom) {
  PtyPair first;
  Simulator station;
  ModalCatcher catcher;
  ChoosePort(QString::fromStdString(first.port()));
  ASSERT_EQ(form->StatusPanels[1]->text(), "9600");

  form->SetCOM1->trigger();
  ASSERT_TRUE(form->Panel1->isVisible());
  EXPECT_EQ(form->ComboBox1->currentText().toStdString(), first.port());
  ChoosePort(QString::fromStdString(station.port()));
  EXPECT_EQ(form->StatusPanels[0]->text().toStdString(), station.port());
  EXPECT_EQ(form->StatusPanels[1]->text(), "9600");
  EXPECT_TRUE(testing::OtherProcessCanLock(first.port())) << "the first port let go";

  form->Button3->click();
  EXPECT_TRUE(form->Memo1->toPlainText().contains(QRegularExpression(R"(^\d\d:\d\d:\d\d \d\d\.\d\d\.\d{4} \w\w$)")))
      << form->Memo1->toPlainText().toStdString();
  EXPECT_TRUE(catcher.boxes.empty());
}

}  // namespace
}  // namespace orvik
