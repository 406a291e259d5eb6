#include "tests/support/ModalCatcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>

namespace orvik::testing {

ModalCatcher::ModalCatcher(int holdMs) : holdMs_(holdMs) {
  connect(&poll_, &QTimer::timeout, this, &ModalCatcher::Look);
  poll_.start(10);
}

void ModalCatcher::Look() {
  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  if (!box) return;
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  if (box != current_) {
    current_ = box;
    seenAt_ = now;
    boxes.push_back(
        {box->windowTitle(), box->text(), box->icon(), static_cast<int>(box->buttons().size()), box->textFormat()});
  }
  if (now - seenAt_ >= holdMs_) {
    current_ = nullptr;
    box->button(QMessageBox::Ok)->click();
  }
}

}  // namespace orvik::testing
