#include "app/qt/QtForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QFrame>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTextDocument>
#include <QTimer>

#include "app/FormLayout.h"
#include "app/FormTexts.h"
#include "app/qt/QtText.h"
#include "app/qt/SignalClose.h"

namespace orvik {

namespace {

using layout::Control;
using layout::kClientHeight;
using layout::kClientWidth;

QRect ToQRect(layout::Place place) { return {place.left, place.top, place.width, place.height}; }

// The window's font was designed as "MS Sans Serif" at 11 pixels. Linux
// has no such font, and asking fontconfig for it only to be given the
// desktop's sans font costs every start a failed search; so the desktop's
// sans font is taken at the same pixel height straight away.
QFont WindowFont() {
  QFont font = QApplication::font();
  font.setPixelSize(11);
  return font;
}

QFont BoldFont() {
  QFont font = WindowFont();
  font.setBold(true);
  return font;
}

}  // namespace

QtForm::QtForm(QWidget* parent) : QMainWindow(parent), Form1(*this) {
  setWindowTitle(ToQString(texts::kFormCaption));
  setFont(WindowFont());

  MainMenu1 = new QMenuBar(this);
  COM1 = MainMenu1->addMenu(ToQString(texts::kCOM1Caption));
  SetCOM1 = COM1->addAction(ToQString(texts::kSetCOM1Caption));
  setMenuBar(MainMenu1);

  auto* client = new QWidget(this);
  setCentralWidget(client);

  Memo1 = new QPlainTextEdit(client);
  Memo1->setReadOnly(true);
  Memo1->setFocusPolicy(Qt::StrongFocus);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setFont(BoldFont());
  QPalette memoColours = Memo1->palette();
  memoColours.setColor(QPalette::Base, Qt::black);
  memoColours.setColor(QPalette::Text, QColor(0, 255, 255));
  Memo1->setPalette(memoColours);

  StatusBar1 = new QStatusBar(client);
  StatusBar1->setSizeGripEnabled(false);
  for (std::size_t i = 0; i < std::size(StatusPanels); ++i) {
    StatusPanels[i] = new QLabel(StatusBar1);
    StatusPanels[i]->setTextFormat(Qt::PlainText);  // a port named <b>COM1</b> shows as typed
    StatusPanels[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    if (i < layout::kStatusPanelWidths.size()) {
      StatusPanels[i]->setFixedWidth(layout::kStatusPanelWidths[i]);
      StatusBar1->addWidget(StatusPanels[i]);
    } else {
      StatusBar1->addWidget(StatusPanels[i], 1);  // the last one takes the rest
    }
  }

  Panel1 = new QFrame(client);
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel1->setAutoFillBackground(true);

  ComboBox1 = new QComboBox(Panel1);
  ComboBox1->setEditable(true);
  ComboBox1->setInsertPolicy(QComboBox::NoInsert);
  for (const char* item : texts::kComboBox1Items) ComboBox1->addItem(ToQString(item));
  ComboBox1->setCurrentIndex(-1);
  ComboBox1->setEditText(ToQString(texts::kComboBox1Text));
  // An editable list completes inline, case-insensitively, to the first
  // entry that begins with the typed text.
  ComboBox1->completer()->setCompletionMode(QCompleter::InlineCompletion);

  Button1 = new QPushButton(ToQString(texts::CaptionOf(Control::Button1)), Panel1);

  Button3 = new QPushButton(ToQString(texts::CaptionOf(Control::Button3)), client);
  Button3->setFont(BoldFont());
  Button2 = new QPushButton(ToQString(texts::CaptionOf(Control::Button2)), client);
  Button2->setFont(BoldFont());

  for (const layout::ControlPlace& c : layout::kControls) WidgetOf(c.control)->setGeometry(ToQRect(c.place));
  StatusBar1->setGeometry(ToQRect(layout::StatusBarPlace(kClientWidth, kClientHeight)));
  Panel1->raise();  // over the middle of the reply area

  for (std::size_t i = 1; i < texts::kTabOrder.size(); ++i)
    setTabOrder(WidgetOf(texts::kTabOrder[i - 1]), WidgetOf(texts::kTabOrder[i]));

  Timer1 = new QTimer(this);
  Timer1->setInterval(texts::kTimer1Interval);

  connect(SetCOM1, &QAction::triggered, this, [this] { Route(&TForm1::SetCOM1Click); });
  connect(Button1, &QPushButton::clicked, this, [this] { Route(&TForm1::Button1Click); });
  connect(Button2, &QPushButton::clicked, this, [this] { Route(&TForm1::Button2Click); });
  connect(Button3, &QPushButton::clicked, this, [this] { Route(&TForm1::Button3Click); });
  connect(Timer1, &QTimer::timeout, this, [this] { Route(&TForm1::Timer1Timer); });
  connect(Memo1, &QPlainTextEdit::textChanged, this, [this] { Route(&TForm1::FormPaint); });

  // A single border: the window is exactly the client area, the menu bar
  // above it; it can be maximized, and its border's drag does not keep.
  // X11 window managers offer maximize only to a window they may resize:
  // size hints of one size, or Motif hints without the resize function,
  // take the maximize button away along with the border's handles. So the
  // window is no smaller than its design, and in its normal state returns
  // to the design's size after whatever size a drag gave it.
  setWindowFlag(Qt::WindowMaximizeButtonHint);
  setMinimumSize(DesignSize());
  resize(DesignSize());
  if (const QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());

  Memo1->setFocus();
  Timer1->start();
  Route(&TForm1::FormCreate);
}

QWidget* QtForm::WidgetOf(layout::Control control) const {
  switch (control) {
    case Control::Memo1: return Memo1;
    case Control::Panel1: return Panel1;
    case Control::ComboBox1: return ComboBox1;
    case Control::Button1: return Button1;
    case Control::Button3: return Button3;
    case Control::Button2: return Button2;
  }
  return nullptr;
}

void QtForm::Route(void (TForm1::*handler)()) {
  HandlerRun running;
  Form1.Run(handler);
}

// Panel 0 is only 50 pixels wide, too narrow for a name such as
// /dev/serial/by-id/...; the whole text shows when the pointer rests on it.
void QtForm::SetPanelText(int panel, const std::string& text) {
  const QString shown = ToQString(text);
  StatusPanels[panel]->setText(shown);
  // A tooltip is taken for rich text whenever it looks like markup, and
  // takes no format; so it gets the markup that shows the text as it is.
  StatusPanels[panel]->setToolTip(shown.isEmpty() ? QString() : Qt::convertFromPlainText(shown, Qt::WhiteSpaceNoWrap));
}

void QtForm::ClearMemo() { Memo1->clear(); }

void QtForm::AppendMemoLine(const std::string& line) { Memo1->appendPlainText(ToQString(line)); }

void QtForm::HideMemoCaret() {
  if (Memo1->cursorWidth() != 0) Memo1->setCursorWidth(0);
}

void QtForm::ShowPanel1() { Panel1->show(); }

void QtForm::HidePanel1() { Panel1->hide(); }

std::string QtForm::ComboBoxText() { return FromQString(ComboBox1->currentText()); }

void QtForm::SetComboBoxText(const std::string& text) { ComboBox1->setEditText(ToQString(text)); }

int QtForm::ComboBoxItemIndex() { return ComboBox1->currentIndex(); }

int QtForm::ComboBoxItemCount() { return ComboBox1->count(); }

void QtForm::SetComboBoxItemIndex(int index) { ComboBox1->setCurrentIndex(index); }

void QtForm::ShowMessageBox(const std::string& caption, const std::string& text, MessageIcon icon) {
  QMessageBox box(icon == MessageIcon::Stop ? QMessageBox::Critical : QMessageBox::NoIcon, ToQString(caption),
                  ToQString(text), QMessageBox::Ok, this);
  box.setTextFormat(Qt::PlainText);
  ModalLoopRun waiting;
  box.exec();
}

std::string QtForm::ProgramPath() { return QCoreApplication::applicationFilePath().toStdString(); }

void QtForm::paintEvent(QPaintEvent* event) {
  QMainWindow::paintEvent(event);
  Route(&TForm1::FormPaint);
}

QSize QtForm::DesignSize() const { return {kClientWidth, kClientHeight + MainMenu1->sizeHint().height()}; }

// Maximized (or full screen) the window takes what the system gives it;
// otherwise it goes back to the design's size once the events at hand are
// handled: a window manager may tell a maximize's new size before its new
// state, and both come together.
void QtForm::KeepDesignSizeWhenNormal() {
  if (isMaximized() || isFullScreen() || size() == DesignSize() || designSizeDue_) return;
  designSizeDue_ = true;
  QTimer::singleShot(0, this, [this] {
    designSizeDue_ = false;
    if (!isMaximized() && !isFullScreen() && size() != DesignSize()) resize(DesignSize());
  });
}

// Restored, the window takes the design's size again.
void QtForm::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange) KeepDesignSizeWhenNormal();
}

// The status bar runs along the bottom edge of the client area, full
// width; the other controls keep their places and sizes.
void QtForm::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  KeepDesignSizeWhenNormal();
  const QWidget* client = centralWidget();
  StatusBar1->setGeometry(ToQRect(layout::StatusBarPlace(client->width(), client->height())));
}

void QtForm::closeEvent(QCloseEvent* event) {
  Route(&TForm1::FormClose);
  QMainWindow::closeEvent(event);
}

}  // namespace orvik
