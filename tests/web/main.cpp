// The web engine test program: Chromium's sandbox (which refuses to run as
// root) and its GPU process stay off unless the caller says otherwise, and
// the shared GL contexts are asked for before the one application object,
// as the program does.
#include <QApplication>
#include <QCoreApplication>
#include <QtGlobal>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer builds: Chromium inside Qt WebEngine frees some of its own
// objects with a sized delete whose size differs from the allocation (both
// frames inside libQt6WebEngineCore, when a page goes). That one check is off
// in this program only; every other check stays on, and ASAN_OPTIONS can
// still turn it back on.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }
#endif

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS")) qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
