#pragma once
// Watches for the modal message boxes that the window opens, records each
// one and presses its OK button after holding it open for a while, as a
// user reading it would.

#include <QMessageBox>
#include <QObject>
#include <QTimer>
#include <vector>

namespace orvik::testing {

struct ShownBox {
  QString title;
  QString text;
  QMessageBox::Icon icon;
  int buttonCount;
  Qt::TextFormat format;
};

class ModalCatcher : public QObject {
 public:
  explicit ModalCatcher(int holdMs = 0);
  std::vector<ShownBox> boxes;

 private:
  void Look();
  QTimer poll_;
  QMessageBox* current_ = nullptr;
  qint64 seenAt_ = 0;
  int holdMs_;
};

}  // namespace orvik::testing
