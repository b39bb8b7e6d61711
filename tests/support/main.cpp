#include <QCoreApplication>
#include <gmock/gmock.h>

// Async tests run their coroutines on this application's event loop.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
