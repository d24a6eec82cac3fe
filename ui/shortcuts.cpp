// SPDX-License-Identifier: GPL-3.0-or-later
// The window-wide keyboard shortcuts.
#include "app/quillet_app.h"

#include "document/text/text_area.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QShortcut>

#include <algorithm>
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

// A letter typed in an open menu, as desktop menus take it where no letter is underlined:
// the next item whose label starts with it becomes current, and the only item that does is
// chosen at once. The labels stay as they are.
class MenuLetters : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        const Qt::KeyboardModifiers held = key->modifiers() & ~Qt::KeypadModifier;
        if ((held != Qt::NoModifier && held != Qt::ShiftModifier) || key->text().size() != 1
            || !key->text().at(0).isLetterOrNumber())
            return false;
        auto *menu = static_cast<QMenu *>(watched);
        QList<QAction *> starting;
        for (QAction *item : menu->actions()) {
            if (!item->isSeparator() && item->isVisible() && item->isEnabled()
                && item->text().startsWith(key->text(), Qt::CaseInsensitive))
                starting << item;
        }
        if (starting.isEmpty())
            return false;
        if (starting.size() == 1) {
            // Chosen as Return chooses it, so the menu closes and reports it the same way.
            menu->setActiveAction(starting.constFirst());
            QKeyEvent choose(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(menu, &choose);
            return true;
        }
        // The first of them after the current item, round the menu's end to its top.
        const QList<QAction *> items = menu->actions();
        const qsizetype current = items.indexOf(menu->activeAction());
        const auto after = std::find_if(starting.cbegin(), starting.cend(), [&](QAction *item) {
            return items.indexOf(item) > current;
        });
        menu->setActiveAction(after != starting.cend() ? *after : starting.constFirst());
        return true;
    }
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
    auto *letters = new MenuLetters(this);
    for (QMenu *menu : {m_file, m_edit, m_view, m_help, m_context})
        menu->installEventFilter(letters);

    new KeypadZoomBlocker(this);
    connect(text, &quillet::TextArea::zoom_requested, this, [this](int steps) { zoom(steps); });
}
