#include "image_app.h"
#include "number_convention.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    zi::shell::UseCNumberConvention();
    QApplication::setApplicationName(QStringLiteral("Vistrel"));
    zi::shell::CImageApp app;
    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    if (!app.InitInstance(arguments))
        return 1;
    // Ctrl+C in the terminal, or a stop by the system, ends the program as File > Exit does.
    app.EndOnTerminationSignals();
    return QApplication::exec();
}
