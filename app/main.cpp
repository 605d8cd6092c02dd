// Program entry: builds the Qt application, binds the board API and runs the program.
#include "board/qvxapi_binding.h"
#include "platform/ui/dialogs.h"

#include <QApplication>
#include <QObject>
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
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create("Fusion"));

    const QPixmap splash_pixmap(":/res/splash-screen.png");
    auto splash = std::make_unique<QSplashScreen>(splash_pixmap);
    splash->show();

    QCoreApplication::setApplicationName("Pelorin");
    QCoreApplication::setApplicationVersion(application_version);
    QCoreApplication::setOrganizationName(organisation_name);
    QCoreApplication::setOrganizationDomain(organisation_domain);
    app.setStyleSheet("QToolTip { background-color: #F6F6F6; }");

    if (RTQVXApi() == -1) {
        ui::message(nullptr, ui::message_kind::critical, QObject::tr("Run-Time error"),
                    QObject::tr("Failed to load QVXApi library"), QMessageBox::Ok);
        return -1;
    }
    return 0;
}
