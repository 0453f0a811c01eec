#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QCoreApplication::setApplicationVersion(QStringLiteral("0.1.0"));
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
