#include <gtest/gtest.h>

#include <QApplication>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator hands freed pages back to the system every five seconds, on whichever
// thread frees memory next: a burst of a thousand page releases that, with the disk busy, holds
// that thread for 100 to 200 ms. The program's own build has no such step, and the tests that time
// the UI thread would measure the sanitizer instead of the program. The pages are kept for reuse.
extern "C" const char* __asan_default_options() {
    return "allocator_release_to_os_interval_ms=-1";
}
#endif

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
