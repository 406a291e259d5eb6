#pragma once
// The window's tests: each starts with the shared state as the program
// starts with it and the window built and shown, and ends with the window
// closed and the shared state reset for the test after it.

#include <gtest/gtest.h>

#include <QTest>
#include <memory>

#include "app/qt/QtForm.h"
#include "station/SharedState.h"

namespace orvik::testing {

class ShownForm : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSharedState();
    form = std::make_unique<QtForm>();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  }
  void TearDown() override {
    if (form) form->close();
    form.reset();
    ResetSharedState();
  }

  std::unique_ptr<QtForm> form;
};

}  // namespace orvik::testing
