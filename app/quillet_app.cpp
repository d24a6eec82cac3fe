// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/quillet_app.h"

#include "document/dialogs.h"
#include "platform/file_io.h"
#include "theme/theme.h"

#include <QAccessible>
#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QScreen>
#include <QSessionManager>
#include <QShowEvent>
#include <QWindow>

#include <utility>

namespace {

constexpr int WINDOW_WIDTH = 1000;
constexpr int WINDOW_HEIGHT = 650;
constexpr int MIN_WINDOW_WIDTH = 640;
constexpr int MIN_WINDOW_HEIGHT = 380;

constexpr auto ABOUT_SENTENCE = "Dark-mode menus and themed scrollbars are enabled.";

// On X11 the window manager's frame is known only once the window is framed, which is before
// it is first exposed: the window is fitted again then, should the frame make it stick out.
class FramedFit : public QObject
{
public:
    FramedFit(QuilletApp *window, QWindow *handle)
        : QObject(window)
        , m_window(window)
    {
        handle->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            deleteLater();
            m_window->_fit_to_screen();
        }
        return false;
    }

private:
    QuilletApp *m_window;
};

} // namespace

QuilletApp::QuilletApp()
    : ThemedWindow(nullptr)
{
    quillet::ignore_file_size_signal();

    setWindowTitle(QLatin1String(APP_NAME));
    resize(WINDOW_WIDTH, WINDOW_HEIGHT);
    setMinimumSize(MIN_WINDOW_WIDTH, MIN_WINDOW_HEIGHT);

    quillet::theme::set_default_color_theme(QLatin1String(quillet::theme::THEME_BLUE));
    quillet::theme::set_appearance_mode(QLatin1String(quillet::theme::MODE_DARK));

    dark_mode = true;
    filepath.clear();
    _modified_since_save = false;
    zoom_size = 11;
    wrap_var = false;

    m_layout = new QGridLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->setColumnStretch(0, 1);
    m_layout->setRowStretch(ROW_TOPBAR, 0);
    m_layout->setRowStretch(ROW_EDITOR, 1);
    m_layout->setRowStretch(ROW_FINDBAR, 0);
    m_layout->setRowStretch(ROW_STATUSBAR, 0);

    // Qt tells assistive technology nothing when a window's title changes; a screen reader
    // reads the window's name, so the "*" of the first change is told as a new name.
    connect(this, &QWidget::windowTitleChanged, this, [this] {
        QAccessibleEvent renamed(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&renamed);
    });

    _create_topbar();
    _create_editor();
    // Between the text and the status line, as on screen, for the keyboard's and a screen
    // reader's order too.
    _create_findbar();
    _create_progress();
    _create_statusbar();
    _build_menus();
    _bind_shortcuts();
    _update_title();

    // Logging out or shutting down must not drop unsaved text either.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &manager) {
        if (!_modified_since_save)
            return;
        const bool may_ask = manager.allowsInteraction();
        if (!_session_may_end(may_ask))
            manager.cancel();
        if (may_ask)
            manager.release();
    });
}

QuilletApp::~QuilletApp() = default;

void QuilletApp::confirm_exit()
{
    // Closing a window that deletes itself on close ends the event loop with it; the close
    // event asks about unsaved changes first.
    setAttribute(Qt::WA_DeleteOnClose);
    close();
}

void QuilletApp::showEvent(QShowEvent *event)
{
    ThemedWindow::showEvent(event);
    // Before the window is mapped, so that it appears at the size it keeps.
    if (std::exchange(m_shown, true) || !windowHandle())
        return;
    _fit_to_screen();
    new FramedFit(this, windowHandle());
}

void QuilletApp::_fit_to_screen()
{
    const QRect available = screen()->availableGeometry();
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    const QSize room = available.size().shrunkBy(frame);
    if (width() <= room.width() && height() <= room.height())
        return;
    setMinimumSize(QSize(MIN_WINDOW_WIDTH, MIN_WINDOW_HEIGHT).boundedTo(room));
    const QSize fitted = size().boundedTo(room);
    resize(fitted);
    // The frame's corner, which is what moving a window places.
    const QSize framed = fitted.grownBy(frame);
    move(available.topLeft()
         + QPoint((available.width() - framed.width()) / 2,
                  (available.height() - framed.height()) / 2));
}

void QuilletApp::closeEvent(QCloseEvent *event)
{
    // A second close request while the question is open waits for its answer; one while an
    // Open or a Save runs, for its end.
    if (m_asking_to_save || _put_off_while_busy(AfterJob::close)
        || (!m_session_discarded && !_ask_to_save()))
        event->ignore();
    else
        event->accept();
}

bool QuilletApp::_session_may_end(bool may_ask)
{
    if (!_modified_since_save)
        return true;
    // An Open or a Save under way would be cut off: the session waits for another try.
    if (m_file_job)
        return false;
    // Without a way to ask, the only answer that keeps the text is to stay.
    if (!may_ask || !_ask_to_save())
        return false;
    // The windows are closed next, and the user has already answered for them.
    m_session_discarded = _modified_since_save;
    return true;
}

void QuilletApp::about()
{
    const QString name = QLatin1String(APP_NAME);
    quillet::dialogs().information(this, name,
                                   name + QLatin1Char('\n') + QLatin1String(ABOUT_SENTENCE));
}
