// Program entry: builds the Qt application and its identity, then runs the start-up and the
// main window's restart loop.
#include "chips_editor/views/chips_editor.h"
#include "display/backends/display_engine_cl.h"
#include "display/backends/display_engine_cpu.h"
#ifdef PELORIN_HAVE_CUDA_BACKEND
#include "display/backends/cuda/display_engine_cuda.h"
#endif
#include "display/device_frame_renderer.h"
#include "shell/main_window.h"
#include "shell/settings_files.h"
#include "shell/startup.h"

#include <QApplication>
#include <QPixmap>
#include <QSplashScreen>
#include <QStyleFactory>

#include <memory>

namespace {
constexpr const char* application_version = "3.1.3";
constexpr const char* organisation_name = "Korvel Technologies Inc.";
constexpr const char* organisation_domain = "korvel.example";
} // namespace

int main(int argc, char* argv[]) {
    catch_end_signals();
    guarded_application app(argc, argv);
    // The chips editor's icon and script manual, before any window exists.
    chips_editor::init_window_resources();
    QApplication::setStyle(QStyleFactory::create("Fusion"));

    const QPixmap splash_pixmap(":/res/splash-screen.png");
    auto splash = std::make_unique<QSplashScreen>(splash_pixmap);
    splash->show();

    QCoreApplication::setApplicationName(QString::fromStdString(application_name));
    QCoreApplication::setApplicationVersion(application_version);
    QCoreApplication::setOrganizationName(organisation_name);
    QCoreApplication::setOrganizationDomain(organisation_domain);
    // The installed desktop entry (pelorin.desktop): the desktop matches the windows to its name and icon.
    QGuiApplication::setDesktopFileName("pelorin");
    app.setStyleSheet("QToolTip { background-color: #F6F6F6; }");

    // The host's own back end, which every display falls back to without a GPU device, and the
    // GPU back ends a display uses when its device qualifies.
    const auto renderer = [] { return std::make_unique<device_frame_renderer>(); };
    register_cpu_display_backend(renderer);
    register_opencl_display_backend(renderer);
#ifdef PELORIN_HAVE_CUDA_BACKEND
    register_cuda_display_backend(renderer);
#endif

    return run_startup(splash.get(), [] { return orvane_startup_window(); });
}
