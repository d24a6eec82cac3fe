// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/desktop_identity.h"
#include "app/quillet_app.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // The editor takes no arguments: not even Qt's own (-stylesheet, -reverse, ...) reach
    // the application, so a stray argument can neither read a file nor change the look.
    static int qt_argc = 1;
    static char *qt_argv[] = {argc > 0 ? argv[0] : const_cast<char *>("quillet"), nullptr};
    QApplication application(qt_argc, qt_argv);
    quillet::apply_desktop_identity();
    auto *window = new QuilletApp;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    return application.exec();
}
