// SPDX-License-Identifier: GPL-3.0-or-later
// The window-wide keyboard shortcuts.
#include "app/quillet_app.h"

#include "document/text_area.h"

#include <QApplication>
#include <QKeyEvent>
#include <QShortcut>

#include <functional>

using namespace quillet;

namespace {

// Qt's shortcut matching retries a keypad key without its keypad modifier, so Ctrl with the
// keypad's +, - or 0 would zoom too. Claiming those keys for the focused widget stops that;
// the widget then does nothing with them.
class KeypadZoomBlocker : public QObject
{
public:
    explicit KeypadZoomBlocker(QWidget *window)
        : QObject(window)
        , m_window(window)
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *receiver, QEvent *event) override
    {
        if (event->type() != QEvent::ShortcutOverride || !receiver->isWidgetType())
            return false;
        if (static_cast<QWidget *>(receiver)->window() != m_window)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        const bool zoom_key = key->key() == Qt::Key_Plus || key->key() == Qt::Key_Minus
                              || key->key() == Qt::Key_0;
        if (zoom_key && (key->modifiers() & Qt::KeypadModifier)) {
            key->accept();
            return true;
        }
        return false;
    }

private:
    QWidget *m_window;
};

} // namespace

void QuilletApp::_bind_shortcuts()
{
    const struct {
        QKeySequence keys;
        std::function<void()> command;
    } bindings[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_S), [this] { save_file(); }},
        {QKeySequence(Qt::CTRL | Qt::Key_O), [this] { open_file(); }},
        {QKeySequence(Qt::CTRL | Qt::Key_N), [this] { new_file(); }},
        {QKeySequence(Qt::CTRL | Qt::Key_Plus), [this] { zoom(+1); }},
        {QKeySequence(Qt::CTRL | Qt::Key_Minus), [this] { zoom(-1); }},
        {QKeySequence(Qt::CTRL | Qt::Key_0), [this] { reset_zoom(); }},
    };
    for (const auto &binding : bindings) {
        auto *shortcut = new QShortcut(binding.keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, binding.command);
    }

    new KeypadZoomBlocker(this);
    connect(text, &quillet::TextArea::zoom_requested, this, [this](int steps) { zoom(steps); });
}
