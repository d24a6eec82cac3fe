// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/quillet_app.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // Arguments other than Qt's own are ignored: the editor always starts untitled.
    QApplication application(argc, argv);
    auto *window = new QuilletApp;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    return application.exec();
}
