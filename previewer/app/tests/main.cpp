// The application tests run in one QApplication; each test gets its own configuration folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QStandardPaths>

int main(int argc, char** argv)
{
    qputenv("XDG_RUNTIME_DIR", QByteArray("/tmp"));
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Galvora"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
