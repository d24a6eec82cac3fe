// SPDX-License-Identifier: GPL-3.0-or-later
// The window-wide keyboard shortcuts.
#include "app/quillet_app.h"

#include "document/text/text_area.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QShortcut>

#include <functional>
#include <vector>

using namespace quillet;

namespace {

// Qt's shortcut matching retries a keypad key without its keypad modifier, so Ctrl with the
// keypad's +, =, - or 0 would zoom too. Claiming those keys for the focused widget stops that;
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
        const bool zoom_key = key->key() == Qt::Key_Plus || key->key() == Qt::Key_Equal
                              || key->key() == Qt::Key_Minus || key->key() == Qt::Key_0;
        if (zoom_key && (key->modifiers() & Qt::KeypadModifier)) {
            key->accept();
            return true;
        }
        return false;
    }

private:
    QWidget *m_window;
};

// Keys inside an open top-bar menu, where the window's shortcuts do not reach: Left and Right
// move to the neighbouring menu, a menu's own key switches to it (or, pressed again, closes
// it), and Escape closes it; leaving a menu returns the keyboard to the text area.
class MenuKeys : public QObject
{
public:
    explicit MenuKeys(QuilletApp *window)
        : QObject(window)
        , m_window(window)
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto *menu = static_cast<QMenu *>(watched);
        auto *key = static_cast<QKeyEvent *>(event);
        const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (plain && (key->key() == Qt::Key_Left || key->key() == Qt::Key_Right)) {
            m_window->_popup_neighbour(menu, key->key() == Qt::Key_Left ? -1 : +1);
            return true;
        }
        if (plain && key->key() == Qt::Key_Escape) {
            m_window->_leave_menu(menu);
            return true;
        }
        // A menu closes on Alt by itself, which would cut an Alt+letter short.
        if (key->key() == Qt::Key_Alt)
            return true;
        const QKeySequence pressed(key->keyCombination());
        for (const auto &[keys, target] : m_window->_menu_keys()) {
            if (keys != pressed)
                continue;
            if (target == menu) {
                m_window->_leave_menu(menu);
            } else {
                menu->hide();
                m_window->_popup_by_key(target);
            }
            return true;
        }
        return false;
    }

private:
    QuilletApp *m_window;
};

} // namespace

QList<std::pair<QKeySequence, QMenu *>> QuilletApp::_menu_keys() const
{
    return {{QKeySequence(Qt::Key_F10), m_file},
            {QKeySequence(Qt::ALT | Qt::Key_F), m_file},
            {QKeySequence(Qt::ALT | Qt::Key_E), m_edit},
            {QKeySequence(Qt::ALT | Qt::Key_V), m_view},
            {QKeySequence(Qt::ALT | Qt::Key_H), m_help}};
}

void QuilletApp::_bind_shortcuts()
{
    struct Binding {
        QKeySequence keys;
        std::function<void()> command;
    };
    std::vector<Binding> bindings{
        {QKeySequence(Qt::CTRL | Qt::Key_S), [this] { save_file(); }},
        {QKeySequence(Qt::CTRL | Qt::Key_O), [this] { open_file(); }},
        {QKeySequence(Qt::CTRL | Qt::Key_N), [this] { new_file(); }},
        {QKeySequence(Qt::CTRL | Qt::Key_Plus), [this] { zoom(+1); }},
        {QKeySequence(Qt::CTRL | Qt::Key_Minus), [this] { zoom(-1); }},
        {QKeySequence(Qt::CTRL | Qt::Key_0), [this] { reset_zoom(); }},
        // "+" takes Shift on most keyboards, so the key under it zooms in too, as in browsers.
        {QKeySequence(Qt::CTRL | Qt::Key_Equal), [this] { zoom(+1); }},
        {QKeySequence(Qt::CTRL | Qt::Key_F), [this] { find(); }},
        {QKeySequence(Qt::Key_F3), [this] { find_next(); }},
        {QKeySequence(Qt::SHIFT | Qt::Key_F3), [this] { find_previous(); }},
        {QKeySequence(Qt::CTRL | Qt::Key_H), [this] { replace(); }},
        {QKeySequence(Qt::CTRL | Qt::Key_G), [this] { go_to_line(); }},
        // Tab types a tab in the text area, so Ctrl+Tab and Ctrl+Shift+Tab move the focus
        // instead, as in Qt's own text editors: the way to every top-bar button.
        {QKeySequence(Qt::CTRL | Qt::Key_Tab), [this] { focusNextPrevChild(true); }},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
         [this] { focusNextPrevChild(false); }},
        // Some keyboard maps keep the Tab key as it is under Ctrl+Shift.
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), [this] { focusNextPrevChild(false); }},
    };
    // The way to the menus without a mouse; the buttons' labels stay as they are.
    for (const auto &[keys, menu] : _menu_keys())
        bindings.push_back({keys, [this, menu = menu] { _popup_by_key(menu); }});
    for (const Binding &binding : bindings) {
        auto *shortcut = new QShortcut(binding.keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, binding.command);
    }
    auto *menu_keys = new MenuKeys(this);
    for (QMenu *menu : {m_file, m_edit, m_view, m_help})
        menu->installEventFilter(menu_keys);

    new KeypadZoomBlocker(this);
    connect(text, &quillet::TextArea::zoom_requested, this, [this](int steps) { zoom(steps); });
}
